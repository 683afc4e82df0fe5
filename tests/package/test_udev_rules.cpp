// The package's udev rule (debian/firmware-flasher.udev, installed as 60-firmware-flasher.rules)
// applied by udev itself to simulated USB-serial bridges, with no board and no udev daemon:
// umockdev builds each bridge (its USB device, the interface and the tty above them) in a sysfs
// of its own, and `udevadm test --action=add` runs the rules on the tty and on the USB device.
// Every run is made through udev_sandbox.sh: as root, in a private mount namespace where udev
// reads only this rule and writes its database and links into a /run and a /dev of their own.
// Where no such namespace can be made the whole test is skipped and says why.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString sandbox_script = QStringLiteral(UDEV_SANDBOX_PATH);
const QString rule_source = QStringLiteral(UDEV_RULE_PATH);
const QString rule_name = QStringLiteral("60-firmware-flasher.rules");
// Where udev finds the rule inside the sandbox, and the prefix of every report about its lines.
const QString rule_in_sandbox = QStringLiteral("/etc/udev/rules.d/") + rule_name;

// What udevadm test does not owe to the rules: the event itself and its bookkeeping.
const QStringList event_keys{QStringLiteral("ACTION"), QStringLiteral("DEVPATH"),
                             QStringLiteral("USEC_INITIALIZED"), QStringLiteral("CURRENT_TAGS")};

// A simulated bridge on USB port 1-2: its USB device, the interface its driver binds, and the
// tty: /dev/ttyUSB0 under a usb-serial port for the USB-serial drivers, /dev/ttyACM0 directly
// under the interface for cdc_acm.
struct Bridge {
    QString vendor;
    QString product;
    QString driver;

    bool acm() const { return driver == u"cdc_acm"; }
    QString usb_path() const { return QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-2"); }
    QString interface_path() const { return usb_path() + QStringLiteral("/1-2:1.0"); }
    QString tty_name() const {
        return acm() ? QStringLiteral("ttyACM0") : QStringLiteral("ttyUSB0");
    }
    QString tty_path() const {
        return acm() ? interface_path() + QStringLiteral("/tty/ttyACM0")
                     : interface_path() + QStringLiteral("/ttyUSB0/tty/ttyUSB0");
    }

    // The uevent properties of the USB device and of the tty, as the kernel sends them.
    QStringList usb_uevent() const {
        return {QStringLiteral("DEVNAME=/dev/bus/usb/001/005"),
                QStringLiteral("DEVTYPE=usb_device"),
                QStringLiteral("DRIVER=usb"),
                QStringLiteral("PRODUCT=%1/%2/100").arg(vendor, product),
                QStringLiteral("TYPE=0/0/0"),
                QStringLiteral("BUSNUM=001"),
                QStringLiteral("DEVNUM=005"),
                QStringLiteral("MAJOR=189"),
                QStringLiteral("MINOR=4"),
                QStringLiteral("SUBSYSTEM=usb")};
    }
    QStringList tty_uevent() const {
        return {QStringLiteral("DEVNAME=/dev/") + tty_name(),
                acm() ? QStringLiteral("MAJOR=166") : QStringLiteral("MAJOR=188"),
                QStringLiteral("MINOR=0"), QStringLiteral("SUBSYSTEM=tty")};
    }

    // The bridge in umockdev-record's format.
    QString umockdev_description() const {
        auto properties = [](const QStringList& list) {
            QString text;
            for (const QString& property : list)
                text += QStringLiteral("E: ") + property + u'\n';
            return text;
        };
        QString text = QStringLiteral("P: ") + usb_path() +
                       QStringLiteral("\nN: bus/usb/001/005\n") + properties(usb_uevent()) +
                       QStringLiteral("A: idVendor=%1\nA: idProduct=%2\nA: bDeviceClass=00\n"
                                      "A: busnum=1\nA: devnum=5\n\n")
                           .arg(vendor, product);
        text +=
            QStringLiteral("P: ") + interface_path() + u'\n' +
            properties(
                {QStringLiteral("DEVTYPE=usb_interface"), QStringLiteral("DRIVER=") + driver,
                 QStringLiteral("PRODUCT=%1/%2/100").arg(vendor, product),
                 acm() ? QStringLiteral("INTERFACE=2/2/1") : QStringLiteral("INTERFACE=255/0/0"),
                 QStringLiteral("SUBSYSTEM=usb")}) +
            QStringLiteral("A: bInterfaceClass=%1\nA: bInterfaceNumber=00\n\n")
                .arg(acm() ? QStringLiteral("02") : QStringLiteral("ff"));
        if (!acm())
            text += QStringLiteral("P: ") + interface_path() + QStringLiteral("/ttyUSB0\n") +
                    properties({QStringLiteral("DRIVER=") + driver,
                                QStringLiteral("SUBSYSTEM=usb-serial")}) +
                    QStringLiteral("A: port_number=0\n\n");
        text += QStringLiteral("P: ") + tty_path() + QStringLiteral("\nN: ") + tty_name() + u'\n' +
                properties(tty_uevent());
        return text;
    }
};

// What one `udevadm test --action=add` reported.
struct UdevRun {
    int exit_code = -1;
    QString errors;      // its standard error: the log of what it read and did
    QStringList added;   // KEY=VALUE of every property the rules added, sorted (TAGS included)
    QStringList reports; // the lines about a line of the rule file: syntax errors and warnings
};

// Runs udevadm test on the device at `syspath` of the simulated `description`, with the rule
// files in `rules_dir` alone, inside the sandbox. `uevent` lists the properties the event
// brought with it, which are not the rules' doing.
UdevRun udevadm_test(const QString& rules_dir, const QString& description_file,
                     const QString& syspath, const QStringList& uevent) {
    UdevRun run;
    QProcess udevadm;
    udevadm.start(QStringLiteral("sh"),
                  {sandbox_script, rules_dir, QStringLiteral("umockdev-run"),
                   QStringLiteral("--device"), description_file, QStringLiteral("--"),
                   QStringLiteral("udevadm"), QStringLiteral("test"),
                   QStringLiteral("--action=add"), QStringLiteral("/sys") + syspath});
    if (!udevadm.waitForFinished(60000)) {
        udevadm.kill();
        udevadm.waitForFinished();
        run.errors = QStringLiteral("udevadm test did not end within a minute");
        return run;
    }
    run.exit_code = udevadm.exitStatus() == QProcess::NormalExit ? udevadm.exitCode() : -1;
    run.errors = QString::fromUtf8(udevadm.readAllStandardError());

    QStringList uevent_keys = event_keys;
    for (const QString& property : uevent)
        uevent_keys.append(property.section(u'=', 0, 0));
    // Its standard output: a notice, an empty line, then the device's properties.
    static const QRegularExpression property_line(QStringLiteral("^([A-Z_.][A-Z0-9_.]*)=(.*)$"));
    for (const QString& line : QString::fromUtf8(udevadm.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = property_line.match(line);
        if (match.hasMatch() && !uevent_keys.contains(match.captured(1)))
            run.added.append(line);
    }
    run.added.sort();

    // udevadm reports a line it cannot parse as "<file>:<line> <what>" and still exits 0.
    static const QRegularExpression report_line(QStringLiteral("^/etc/udev/rules\\.d/\\S+:\\d+ "));
    for (const QString& line : run.errors.split(u'\n')) {
        if (report_line.match(line).hasMatch())
            run.reports.append(line);
    }
    return run;
}

// What udevadm test writes for the simulated devices if it reaches the host: their database
// files, the uaccess tag's index and the /dev/char links (c188:0 ttyUSB0, c166:0 ttyACM0,
// c189:4 the USB device), each with its link target and time, or "none".
QStringList host_udev_state() {
    QStringList state;
    for (const char* device : {"188:0", "166:0", "189:4"}) {
        const QString number = QString::fromLatin1(device);
        for (const QString& path : {QStringLiteral("/run/udev/data/c") + number,
                                    QStringLiteral("/run/udev/tags/uaccess/c") + number,
                                    QStringLiteral("/dev/char/") + number}) {
            const QFileInfo entry(path);
            state.append(entry.exists() || entry.isSymLink()
                             ? QStringLiteral("%1 -> %2, %3")
                                   .arg(path, entry.symLinkTarget(),
                                        entry.lastModified().toString(Qt::ISODateWithMs))
                             : path + QStringLiteral(": none"));
        }
    }
    return state;
}

// Writes the umockdev description of `bridge` into `folder`; returns its path, or an empty
// string when it cannot be written.
QString write_description(const QTemporaryDir& folder, const Bridge& bridge) {
    const QString path = folder.filePath(QStringLiteral("bridge.umockdev"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bridge.umockdev_description().toUtf8()) < 0 || !file.flush())
        return {};
    return path;
}

} // namespace

class TestUdevRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bridge_data();
    void bridge();
    void syntax_error_is_reported();

private:
    QTemporaryDir work_;
    QString rules_dir_; // holds the package's rule file, as 60-firmware-flasher.rules
    QStringList host_state_;
    bool ran_ = false;
};

void TestUdevRules::initTestCase() {
    for (const char* tool : {"udevadm", "umockdev-run", "unshare"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is not installed: scripts/install-deps.sh "
                                           "installs it (Debian packages udev and umockdev)")
                                .arg(QString::fromLatin1(tool))));
    }

    // The sandbox exits with 77, saying why, where it cannot be made.
    QProcess probe;
    probe.start(QStringLiteral("sh"),
                {sandbox_script, QStringLiteral("/"), QStringLiteral("true")});
    QVERIFY(probe.waitForFinished(60000));
    const QString reason = QString::fromUtf8(probe.readAllStandardError()).trimmed();
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 77)
        QSKIP(qPrintable(reason));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             qPrintable(reason));

    QVERIFY(work_.isValid());
    rules_dir_ = work_.filePath(QStringLiteral("rules"));
    QVERIFY(QDir().mkpath(rules_dir_));
    QVERIFY(QFile::copy(rule_source, QDir(rules_dir_).filePath(rule_name)));
    host_state_ = host_udev_state();
    ran_ = true;
}

void TestUdevRules::cleanupTestCase() {
    // The host's udev database and links are as they were before the first run.
    if (ran_)
        QCOMPARE(host_udev_state(), host_state_);
}

void TestUdevRules::bridge_data() {
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QStringList>("tty_added"); // what the rule adds to the tty
    QTest::addColumn<QStringList>("usb_added"); // and to the USB device above it

    const QStringList port_for_desktop_user{QStringLiteral("ID_MM_DEVICE_IGNORE=1"),
                                            QStringLiteral("ID_MM_PORT_IGNORE=1"),
                                            QStringLiteral("TAGS=:uaccess:")};
    const QStringList device_ignored_by_modem_manager{QStringLiteral("ID_MM_DEVICE_IGNORE=1")};
    const QStringList nothing;

    struct Row {
        const char* name;
        const char* vendor;
        const char* product;
        const char* driver;
        bool listed;
    };
    const Row rows[] = {
        {"Espressif USB-Serial/JTAG", "303a", "1001", "cdc_acm", true},
        {"Espressif ESP32-S2 ROM USB-OTG", "303a", "0002", "cdc_acm", true},
        {"Espressif ESP32-S3 ROM USB-OTG", "303a", "0009", "cdc_acm", true},
        {"Espressif, a board's own TinyUSB product", "303a", "4001", "cdc_acm", true},
        {"Silicon Labs CP210x ea60", "10c4", "ea60", "cp210x", true},
        {"Silicon Labs CP210x ea61", "10c4", "ea61", "cp210x", true},
        {"Silicon Labs CP210x ea63", "10c4", "ea63", "cp210x", true},
        {"Silicon Labs CP2105 ea70", "10c4", "ea70", "cp210x", true},
        {"Silicon Labs CP2108 ea71", "10c4", "ea71", "cp210x", true},
        {"Silicon Labs CP2105 ea7a", "10c4", "ea7a", "cp210x", true},
        {"Silicon Labs CP2108 ea7b", "10c4", "ea7b", "cp210x", true},
        {"WCH CH340 7523", "1a86", "7523", "ch341", true},
        {"WCH 7522", "1a86", "7522", "ch341", true},
        {"WCH CH341 5523", "1a86", "5523", "ch341", true},
        {"WCH CH343 55d3", "1a86", "55d3", "cdc_acm", true},
        {"WCH CH9102 55d4", "1a86", "55d4", "cdc_acm", true},
        {"FTDI FT232R 6001", "0403", "6001", "ftdi_sio", true},
        {"FTDI FT2232 6010", "0403", "6010", "ftdi_sio", true},
        {"FTDI FT4232H 6011", "0403", "6011", "ftdi_sio", true},
        {"FTDI FT232H 6014", "0403", "6014", "ftdi_sio", true},
        {"FTDI FT-X 6015", "0403", "6015", "ftdi_sio", true},
        {"Prolific PL2303 067b:2303, not listed", "067b", "2303", "pl2303", false},
        {"WCH 1a86:55d2, not listed", "1a86", "55d2", "cdc_acm", false},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << QString::fromLatin1(row.vendor)
                                << QString::fromLatin1(row.product)
                                << QString::fromLatin1(row.driver)
                                << (row.listed ? port_for_desktop_user : nothing)
                                << (row.listed ? device_ignored_by_modem_manager : nothing);
    }
}

void TestUdevRules::bridge() {
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    QFETCH(QString, driver);
    QFETCH(QStringList, tty_added);
    QFETCH(QStringList, usb_added);

    const Bridge bridge{vendor, product, driver};
    QTemporaryDir testbed;
    const QString description = write_description(testbed, bridge);
    QVERIFY(!description.isEmpty());

    const struct {
        QString syspath;
        QStringList uevent;
        QStringList expected;
    } devices[] = {{bridge.tty_path(), bridge.tty_uevent(), tty_added},
                   {bridge.usb_path(), bridge.usb_uevent(), usb_added}};
    for (const auto& device : devices) {
        const UdevRun run = udevadm_test(rules_dir_, description, device.syspath, device.uevent);
        QVERIFY2(run.exit_code == 0, qPrintable(run.errors));
        // The rule was read, from the sandbox's rules folder, and parsed without a report.
        QVERIFY2(run.errors.contains(QStringLiteral("Reading rules file: ") + rule_in_sandbox),
                 qPrintable(run.errors));
        QCOMPARE(run.reports.join(u'\n'), QString());
        // Named by the device, so that a difference says whether the tty or the USB device.
        QCOMPARE(device.syspath + QStringLiteral(": ") + run.added.join(u' '),
                 device.syspath + QStringLiteral(": ") + device.expected.join(u' '));
    }
}

// udevadm still exits with 0 on a line it cannot parse: the report is what shows it.
void TestUdevRules::syntax_error_is_reported() {
    QFile good(rule_source);
    QVERIFY(good.open(QIODevice::ReadOnly));
    QTemporaryDir broken_rules;
    QVERIFY(broken_rules.isValid());
    QFile broken(broken_rules.filePath(rule_name));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("SUBSYSTEM==\"tty\", FIRMWARE_FLASHER=\"1\"\n" + good.readAll());
    broken.close();

    const Bridge bridge{QStringLiteral("10c4"), QStringLiteral("ea60"), QStringLiteral("cp210x")};
    QTemporaryDir testbed;
    const QString description = write_description(testbed, bridge);
    QVERIFY(!description.isEmpty());

    const UdevRun run =
        udevadm_test(broken_rules.path(), description, bridge.tty_path(), bridge.tty_uevent());
    QCOMPARE(run.exit_code, 0);
    // One report, about line 1 (udev's wording of it differs between versions).
    QStringList reported_lines;
    for (const QString& report : run.reports)
        reported_lines.append(report.section(u' ', 0, 0));
    QCOMPARE(reported_lines, QStringList{rule_in_sandbox + QStringLiteral(":1")});
}

QTEST_GUILESS_MAIN(TestUdevRules)
#include "test_udev_rules.moc"
