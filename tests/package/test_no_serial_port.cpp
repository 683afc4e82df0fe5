// The installed program with the esptool it brings, where no serial port is visible (CTest runs
// this program through without_serial_ports.sh, after installing the build: the fixture
// "package"): an erase reaches no board and the operator sees the connection-failure report,
// in the status line, the box and the log pane.
#include "support/window_bench.h"

#include <QDir>
#include <QTest>

using fixture::Bench;
using fixture::Seen;
namespace box = fixture::box;

class TestNoSerialPort : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void erase_reports_connection_failure();
};

void TestNoSerialPort::initTestCase() {
    // esptool would probe every serial port it finds, the machine's console among them.
    const QStringList ports =
        QDir(QStringLiteral("/dev"))
            .entryList({QStringLiteral("tty*"), QStringLiteral("rfcomm*")}, QDir::System);
    if (!ports.isEmpty())
        QFAIL(qPrintable(QStringLiteral("serial ports are visible (%1): run this test through "
                                        "tests/package/without_serial_ports.sh")
                             .arg(ports.join(u' '))));
}

void TestNoSerialPort::erase_reports_connection_failure() {
    // Only the bundled esptool: no other one chosen, none on PATH.
    qunsetenv("FIRMWARE_FLASHER_ESPTOOL");
    qunsetenv("ESPTOOL_PORT");
    qputenv("PATH", "/usr/bin:/bin");

    const QString package_dir =
        QDir(QStringLiteral(PACKAGE_PREFIX)).filePath(QStringLiteral("lib/firmware-flasher"));
    QVERIFY2(QFileInfo::exists(QDir(package_dir).filePath(QStringLiteral("esptool.exe"))),
             "no installed folder: run this test through ctest, which installs it first");
    Bench bench(RunLocation::from_executable_dir(package_dir));
    QVERIFY(bench.app().run_location().packaged());
    bench.start(JobKind::Erase);
    QVERIFY(bench.wait_until_idle(120000));

    QCOMPARE(bench.seen(), (Seen{{box::erase, box::error("擦除失败: 无法连接到设备 ESP32C5")},
                                 "擦除失败: 无法连接到设备 ESP32C5",
                                 "错误: 无法连接到设备 ESP32C5\n" + fixture::hint + u'\n'}));
}

QTEST_MAIN(TestNoSerialPort)
#include "test_no_serial_port.moc"
