// The installed program with the esptool it brings, where no serial port is visible (CTest runs
// this program through without_serial_ports.sh): an erase reaches no board and the operator
// sees the connection-failure report, in the status line, the box and the log pane.
#include "support/test_support.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestNoSerialPort : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void erase_reports_connection_failure();

private:
    QTemporaryDir prefix_;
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

    QVERIFY(prefix_.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND_PATH),
                  {QStringLiteral("--install"), QStringLiteral(BUILD_DIR),
                   QStringLiteral("--prefix"), prefix_.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

void TestNoSerialPort::erase_reports_connection_failure() {
    // Only the bundled esptool: no other one chosen, none on PATH.
    qunsetenv("FIRMWARE_FLASHER_ESPTOOL");
    qunsetenv("ESPTOOL_PORT");
    qputenv("PATH", "/usr/bin:/bin");

    AppUnderTest under_test(RunLocation::from_executable_dir(
        QDir(prefix_.path()).filePath(QStringLiteral("lib/firmware-flasher"))));
    FlasherApp& app = *under_test.app;
    QVERIFY(app.run_location().packaged());
    app.start_erasing();
    QVERIFY(under_test.wait_until_idle(120000));

    const QString hint = QStringLiteral("请确认芯片类型选择是否正确，请检查设备连接是否正常");
    QCOMPARE(app.status_var.get(), QStringLiteral("擦除失败: 无法连接到设备 ESP32C5"));
    QCOMPARE(app.output_text->toPlainText(),
             QStringLiteral("错误: 无法连接到设备 ESP32C5\n") + hint + u'\n');
    using Shown = ScriptedDialogs::Shown;
    const QList<Shown> expected{{QStringLiteral("yes_no"), QStringLiteral("确认"),
                                 QStringLiteral("确定要擦除Flash吗？此操作将删除所有数据！")},
                                {QStringLiteral("error"), QStringLiteral("错误"),
                                 QStringLiteral("擦除失败: 无法连接到设备 ESP32C5")}};
    QCOMPARE(under_test.dialogs->shown, expected);
}

QTEST_MAIN(TestNoSerialPort)
#include "test_no_serial_port.moc"
