// The launcher that stands for esptool on Linux and macOS (resources/esptool.exe): it finds
// an installed esptool, becomes it (exec) with our arguments unchanged and NO_COLOR=1, or
// says in one line how to install esptool and exits with 3.
#include "support/resource_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString launcher_path = QStringLiteral(LAUNCHER_PATH);

// The flash form as the program passes it, with the items that break a careless launcher:
// spaces, an empty item, a glob, non-ASCII text.
const QStringList our_arguments{QStringLiteral("--chip"),
                                QStringLiteral("esp32c5"),
                                QStringLiteral("-b"),
                                QStringLiteral("460800"),
                                QStringLiteral("--before"),
                                QStringLiteral("default_reset"),
                                QStringLiteral("--after"),
                                QStringLiteral("hard_reset"),
                                QStringLiteral("write_flash"),
                                QStringLiteral(" 0x2000 "),
                                QStringLiteral("/home/op/my images/固件 v1.bin"),
                                QString(),
                                QStringLiteral("*")};

void write_script(const QString& path, const QString& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("#!/bin/sh\n" + body).toUtf8());
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                QFileDevice::ExeOther));
}

// A stand-in that records its name, its PID, NO_COLOR, ESPTOOL_PORT, TERM and its
// arguments into `record`, each ended by a NUL byte. Only shell built-ins: PATH is bare.
QString recording_body(const QString& record) {
    return QStringLiteral("{ printf '%s\\0' \"${0##*/}\" \"$$\" \"$NO_COLOR\" \"$ESPTOOL_PORT\" "
                          "\"$TERM\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '%1'\n")
        .arg(record);
}

QProcessEnvironment launcher_environment(const QStringList& path_dirs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), path_dirs.join(u':'));
    env.insert(QStringLiteral("ESPTOOL_PORT"), QStringLiteral("/dev/ttyUSB7"));
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.remove(QStringLiteral("NO_COLOR"));
    return env;
}

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT

private slots:
    void becomes_installed_esptool_data();
    void becomes_installed_esptool();
    void says_how_to_install_esptool_data();
    void says_how_to_install_esptool();
};

void TestLauncher::becomes_installed_esptool_data() {
    QTest::addColumn<QStringList>("installed");      // stand-ins on PATH, by name
    QTest::addColumn<bool>("decoy_beside_launcher"); // an "esptool" in the launcher's folder
    QTest::addColumn<QString>("expected_tool");
    QTest::addColumn<QStringList>("expected_prefix"); // arguments before ours

    QTest::newRow("esptool") << QStringList{"esptool"} << false << "esptool" << QStringList{};
    QTest::newRow("esptool.py") << QStringList{"esptool.py"} << false << "esptool.py"
                                << QStringList{};
    QTest::newRow("esptool before esptool.py")
        << QStringList{"esptool.py", "esptool"} << false << "esptool" << QStringList{};
    QTest::newRow("esptool before the python module")
        << QStringList{"python3", "esptool"} << false << "esptool" << QStringList{};
    QTest::newRow("python module")
        << QStringList{"python3"} << false << "python3" << QStringList{"-m", "esptool"};
    QTest::newRow("own folder on PATH is skipped")
        << QStringList{"esptool"} << true << "esptool" << QStringList{};
}

void TestLauncher::becomes_installed_esptool() {
    QFETCH(QStringList, installed);
    QFETCH(bool, decoy_beside_launcher);
    QFETCH(QString, expected_tool);
    QFETCH(QStringList, expected_prefix);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir root(scratch.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    QVERIFY(root.mkpath(QStringLiteral("package")));
    const QString record = root.filePath(QStringLiteral("record"));
    for (const QString& name : installed) {
        const QString path = root.filePath(QStringLiteral("bin/") + name);
        if (name == u"python3") // answers the module test, then records the module's run
            write_script(path,
                         QStringLiteral("[ \"$1\" = -c ] && exit 0\n") + recording_body(record));
        else
            write_script(path, recording_body(record));
    }

    // The launcher runs from a folder of its own, as in the package.
    const QString launcher = root.filePath(QStringLiteral("package/esptool.exe"));
    QVERIFY(QFile::copy(launcher_path, launcher));
    QStringList path_dirs{root.filePath(QStringLiteral("bin"))};
    if (decoy_beside_launcher) {
        write_script(root.filePath(QStringLiteral("package/esptool")),
                     QStringLiteral("echo decoy; exit 99\n"));
        path_dirs.prepend(root.filePath(QStringLiteral("package")));
    }

    QProcess process;
    process.setProcessEnvironment(launcher_environment(path_dirs));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(launcher, our_arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    const qint64 launcher_pid = process.processId();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAll(), QByteArray());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QStringList recorded = read_nul_separated(record);
    QCOMPARE(recorded.size(), 5 + expected_prefix.size() + our_arguments.size());
    QCOMPARE(recorded[0], expected_tool);
    QCOMPARE(recorded[1].toLongLong(), launcher_pid); // exec: the launcher became the tool
    QCOMPARE(recorded[2], QStringLiteral("1"));       // NO_COLOR
    QCOMPARE(recorded[3], QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(recorded[4], QStringLiteral("xterm-256color"));
    QCOMPARE(recorded.mid(5), expected_prefix + our_arguments);
}

void TestLauncher::says_how_to_install_esptool_data() {
    QTest::addColumn<bool>("python_without_module");

    QTest::newRow("nothing on PATH") << false;
    QTest::newRow("python3 without the module") << true;
}

void TestLauncher::says_how_to_install_esptool() {
    QFETCH(bool, python_without_module);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QStringList path_dirs;
    if (python_without_module) {
        write_script(QDir(scratch.path()).filePath(QStringLiteral("python3")),
                     QStringLiteral("[ \"$1\" = -c ] && exit 1\necho ran; exit 0\n"));
        path_dirs.append(scratch.path());
    }

    QProcess process;
    process.setProcessEnvironment(launcher_environment(path_dirs));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(launcher_path, our_arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QVERIFY(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAll());

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 3); // neither success (0) nor "no device" (2)
    QCOMPARE(output.count(u'\n'), 1);
    QVERIFY(output.endsWith(u'\n'));
    QVERIFY2(output.startsWith(QStringLiteral("Error: esptool not found.")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("pipx install esptool")), qPrintable(output));
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "test_launcher.moc"
