// What the window says when a job ends: exit-code reports and failure-text reports.
#include "core/result_wording.h"

#include <QTest>

Q_DECLARE_METATYPE(JobKind)
Q_DECLARE_METATYPE(JobReport)

// A report whole, for a failed comparison.
char* toString(const JobReport& report) {
    const auto change = [](LogChange value) {
        switch (value) {
        case LogChange::Unchanged:
            return "unchanged";
        case LogChange::Replace:
            return "replace";
        case LogChange::Append:
            return "append";
        }
        return "?";
    };
    const QString text =
        QStringLiteral("status: %1 | log: %2 %3 | box: %4 %5: %6")
            .arg(report.status, QString::fromLatin1(change(report.log_change)), report.log_text,
                 report.box_kind == BoxKind::Error ? QStringLiteral("error")
                                                   : QStringLiteral("information"),
                 report.box_title, report.box_text);
    return qstrdup(text.toUtf8().constData()); // as written, not escaped: the texts are Chinese
}

class TestResultWording : public QObject {
    Q_OBJECT

private slots:
    void fixed_texts();
    void exit_code_report_data();
    void exit_code_report();
    void failure_report_data();
    void failure_report();
};

namespace {

const QString hint = QStringLiteral("请确认芯片类型选择是否正确，请检查设备连接是否正常");

// The two lines that replace the log pane when the device cannot be reached.
QString hint_log(const QString& chip_name) {
    return "错误: 无法连接到设备 " + chip_name + "\n" + hint + "\n";
}

// A success: its status, the pane as it is, and an information box titled 成功.
JobReport success(const QString& status, const QString& box_text) {
    return {status, LogChange::Unchanged, QString(), BoxKind::Information, "成功", box_text};
}

// A failure: its status, what becomes of the pane, and an error box titled 错误.
JobReport failure(const QString& status, LogChange log_change, const QString& log_text,
                  const QString& box_text) {
    return {status, log_change, log_text, BoxKind::Error, "错误", box_text};
}

} // namespace

void TestResultWording::fixed_texts() {
    // The comma of the program's Chinese texts is the full-width one.
    const QStringList texts{connection_hint(),
                            ::exit_code_report(JobKind::Flash, 1, QString(), "esp32c5").status,
                            ::exit_code_report(JobKind::Erase, 1, QString(), "esp32c5").box_text};
    for (const QString& text : texts) {
        QVERIFY2(text.contains(u'，'), qPrintable(text));
        QVERIFY2(!text.contains(u','), qPrintable(text));
    }
    QCOMPARE(chip_display_name("esp32c5"), "ESP32C5");
    QCOMPARE(chip_display_name("esp8266"), "ESP8266");
    QCOMPARE(hint_lines("esp32s3"), "错误: 无法连接到设备 ESP32S3\n" + hint + "\n");
}

void TestResultWording::exit_code_report_data() {
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<JobReport>("report");

    const QString tool_lines = "Writing at 0x00002000... (1 %)\n";
    const QString cannot_connect_log = hint_log("ESP32C5");
    const JobReport flashed = success("烧录成功完成", "固件烧录完成");
    const JobReport erased = success("擦除成功完成", "Flash擦除完成");

    QTest::newRow("flash success")
        << JobKind::Flash << qint64(0) << tool_lines << "esp32c5" << flashed;
    QTest::newRow("erase success")
        << JobKind::Erase << qint64(0) << tool_lines << "esp32c5" << erased;
    QTest::newRow("flash success despite the connection words")
        << JobKind::Flash << qint64(0) << cannot_connect_log << "esp32c5" << flashed;
    QTest::newRow("erase success despite the connection words")
        << JobKind::Erase << qint64(0) << cannot_connect_log << "esp32" << erased;

    QTest::newRow("flash exit 2 with an empty log")
        << JobKind::Flash << qint64(2) << ""
        << "esp32c5"
        << failure("烧录失败: 无法连接到设备 ESP32C5", LogChange::Replace, hint_log("ESP32C5"),
                   "烧录失败: 无法连接到设备 ESP32C5\n" + hint);
    QTest::newRow("erase exit 2: one-line box")
        << JobKind::Erase << qint64(2) << tool_lines << "esp32c3"
        << failure("擦除失败: 无法连接到设备 ESP32C3", LogChange::Replace, hint_log("ESP32C3"),
                   "擦除失败: 无法连接到设备 ESP32C3");
    QTest::newRow("flash exit 1 with the connection text")
        << JobKind::Flash << qint64(1) << tool_lines + cannot_connect_log << "esp32"
        << failure("烧录失败: 无法连接到设备 ESP32", LogChange::Replace, hint_log("ESP32"),
                   "烧录失败: 无法连接到设备 ESP32\n" + hint);
    QTest::newRow("erase exit 1 with the words inside other text")
        << JobKind::Erase << qint64(1) << "xx无法连接到设备yy"
        << "esp8266"
        << failure("擦除失败: 无法连接到设备 ESP8266", LogChange::Replace, hint_log("ESP8266"),
                   "擦除失败: 无法连接到设备 ESP8266");

    // esptool's exit code 2 for a cause that is not the device's reach: the code, and the
    // tool's lines stay (tests/core/test_fatal_causes has the causes themselves).
    const QString too_large = "A fatal error occurred: File 'a.bin' (length 300000) at offset "
                              "0x003f0000 will not fit in 4194304 bytes of flash.\n";
    QTest::newRow("flash exit 2, image too large")
        << JobKind::Flash << qint64(2) << tool_lines + too_large << "esp32c5"
        << failure("烧录失败，错误代码: 2", LogChange::Unchanged, "", "烧录失败，错误代码: 2");
    QTest::newRow("erase exit 2, erase refused")
        << JobKind::Erase << qint64(2)
        << "A fatal error occurred: Failed to erase flash (result was C400: Failed SPI "
           "operation)\n"
        << "esp32c5"
        << failure("擦除失败，错误代码: 2", LogChange::Unchanged, "", "擦除失败，错误代码: 2");
    QTest::newRow("exit 2, a cause, and the connection text: the connection text decides")
        << JobKind::Flash << qint64(2) << too_large + cannot_connect_log << "esp32s3"
        << failure("烧录失败: 无法连接到设备 ESP32S3", LogChange::Replace, hint_log("ESP32S3"),
                   "烧录失败: 无法连接到设备 ESP32S3\n" + hint);
    QTest::newRow("flash exit 0 with a cause in the pane")
        << JobKind::Flash << qint64(0) << too_large << "esp32c5" << flashed;
    QTest::newRow("flash exit 1 with a cause in the pane")
        << JobKind::Flash << qint64(1) << too_large << "esp32c5"
        << failure("烧录失败，错误代码: 1", LogChange::Unchanged, "", "烧录失败，错误代码: 1");
    QTest::newRow("erase exit 2 after a silent chip")
        << JobKind::Erase << qint64(2)
        << "A fatal error occurred: Failed to connect to ESP32-C5: No serial data received.\n"
        << "esp32c5"
        << failure("擦除失败: 无法连接到设备 ESP32C5", LogChange::Replace, hint_log("ESP32C5"),
                   "擦除失败: 无法连接到设备 ESP32C5");

    QTest::newRow("flash exit 1") << JobKind::Flash << qint64(1) << tool_lines << "esp32c5"
                                  << failure("烧录失败，错误代码: 1", LogChange::Unchanged, "",
                                             "烧录失败，错误代码: 1");
    QTest::newRow("erase exit 1") << JobKind::Erase << qint64(1) << tool_lines << "esp32c5"
                                  << failure("擦除失败，错误代码: 1", LogChange::Unchanged, "",
                                             "擦除失败，错误代码: 1");
    QTest::newRow("half the connection words are not enough")
        << JobKind::Flash << qint64(1) << "无法连接到"
        << "esp32c5"
        << failure("烧录失败，错误代码: 1", LogChange::Unchanged, "", "烧录失败，错误代码: 1");
    QTest::newRow("flash negative code")
        << JobKind::Flash << qint64(-1) << ""
        << "esp32c5"
        << failure("烧录失败，错误代码: -1", LogChange::Unchanged, "", "烧录失败，错误代码: -1");
    QTest::newRow("erase signal-like code")
        << JobKind::Erase << qint64(-15) << ""
        << "esp32c5"
        << failure("擦除失败，错误代码: -15", LogChange::Unchanged, "", "擦除失败，错误代码: -15");
    QTest::newRow("flash large code")
        << JobKind::Flash << qint64(255) << ""
        << "esp32c5"
        << failure("烧录失败，错误代码: 255", LogChange::Unchanged, "", "烧录失败，错误代码: 255");
    // Windows statuses are unsigned 32-bit values, written in decimal as they are.
    QTest::newRow("flash 0x80000000")
        << JobKind::Flash << qint64(2147483648) << ""
        << "esp32c5"
        << failure("烧录失败，错误代码: 2147483648", LogChange::Unchanged, "",
                   "烧录失败，错误代码: 2147483648");
    QTest::newRow("erase 0xC0000005")
        << JobKind::Erase << qint64(3221225477) << ""
        << "esp32c5"
        << failure("擦除失败，错误代码: 3221225477", LogChange::Unchanged, "",
                   "擦除失败，错误代码: 3221225477");
    QTest::newRow("flash 0xFFFFFFFF")
        << JobKind::Flash << qint64(4294967295) << ""
        << "esp32c5"
        << failure("烧录失败，错误代码: 4294967295", LogChange::Unchanged, "",
                   "烧录失败，错误代码: 4294967295");
}

void TestResultWording::exit_code_report() {
    QFETCH(JobKind, kind);
    QFETCH(qint64, code);
    QFETCH(QString, log);
    QFETCH(QString, chip);
    QFETCH(JobReport, report);

    QCOMPARE(::exit_code_report(kind, code, log, chip), report);
}

void TestResultWording::failure_report_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tool"); // the tool's path, as the window knows it
    QTest::addColumn<QString>("chip");
    QTest::addColumn<JobReport>("report");

    // Anywhere in the text, also after the prefix of a failed copy when that is not at the
    // start; the text itself is then shown nowhere.
    for (const QString& text :
         {QStringLiteral("无法打开串口"), QStringLiteral("连接中断"),
          QStringLiteral("No such file: 设备"), QStringLiteral(" 无法准备固件文件: 设备上没有空间"),
          QStringLiteral("错误 无法准备固件文件: 连接")}) {
        QTest::addRow("connection word in \"%s\"", qPrintable(text))
            << text << QString() << "esp32s3"
            << failure("错误: 无法连接到设备 ESP32S3", LogChange::Replace, hint_log("ESP32S3"),
                       "无法连接到设备 ESP32S3\n" + hint);
    }
    // A failed copy of the built-in image touched no device: its reason is shown, whatever
    // words the system's (translated) text holds.
    for (const QString& reason :
         {QStringLiteral("No such file or directory"), QStringLiteral("设备上没有空间"),
          QStringLiteral("无法打开串口"), QStringLiteral("连接被拒绝"), QString()}) {
        QTest::addRow("temporary copy failed: \"%s\"", qPrintable(reason))
            << "无法准备固件文件: " + reason << QString() << "esp32c5"
            << failure("错误: 无法准备固件文件: " + reason, LogChange::Append,
                       "错误: 无法准备固件文件: " + reason + "\n",
                       "执行命令时发生错误: 无法准备固件文件: " + reason);
    }
    QTest::newRow("the prefix is the copy's own")
        << prepare_failure_text("x") << QString() << "esp32"
        << failure("错误: 无法准备固件文件: x", LogChange::Append, "错误: 无法准备固件文件: x\n",
                   "执行命令时发生错误: 无法准备固件文件: x");
    QTest::newRow("process start failed")
        << "execve: No such file or directory" << QString() << "esp32"
        << failure("错误: execve: No such file or directory", LogChange::Append,
                   "错误: execve: No such file or directory\n",
                   "执行命令时发生错误: execve: No such file or directory");
    // A tool that would not start: the text names it with its folder, and only the system's
    // reason decides whether it is a connection failure.
#ifdef Q_OS_WIN
    const QString tool = QStringLiteral("C:/ESP设备工具/esptool.exe");
    const QString shown = QStringLiteral("C:\\ESP设备工具\\esptool.exe");
#else
    const QString tool = QStringLiteral("/opt/ESP设备工具/esptool.exe");
    const QString shown = tool;
#endif
    const QString not_started = "无法启动 " + shown + ": execve: Permission denied";
    QTest::newRow("tool would not start, in a folder named 设备")
        << start_failure_text(tool, "execve: Permission denied") << tool << "esp32"
        << failure("错误: " + not_started, LogChange::Append, "错误: " + not_started + "\n",
                   "执行命令时发生错误: " + not_started);
    const JobReport esp32_unreachable = failure("错误: 无法连接到设备 ESP32", LogChange::Replace,
                                                hint_log("ESP32"), "无法连接到设备 ESP32\n" + hint);
    QTest::newRow("tool would not start for a reason that names the device")
        << start_failure_text(tool, "设备未就绪。") << tool << "esp32" << esp32_unreachable;
    QTest::newRow("a folder named 设备 in another failure text still counts")
        << "无法启动 " + shown + ": x" << QStringLiteral("/elsewhere/esptool.exe") << "esp32"
        << esp32_unreachable;

    QTest::newRow("empty failure text")
        << "" << QString() << "esp32"
        << failure("错误: ", LogChange::Append, "错误: \n", "执行命令时发生错误: ");
}

void TestResultWording::failure_report() {
    QFETCH(QString, text);
    QFETCH(QString, tool);
    QFETCH(QString, chip);
    QFETCH(JobReport, report);

    QCOMPARE(::failure_report(text, chip, tool), report);
}

QTEST_GUILESS_MAIN(TestResultWording)
#include "test_result_wording.moc"
