// What the window says when a job ends: exit-code reports and failure-text reports.
#include "core/result_wording.h"

#include <QTest>

// Checks the report built when a flash or erase job ends, either from an exit code and the log so
// far or from a failure text. Each report carries a status line, an instruction for the log pane
// with its text, and a message box. Both kinds of report are table-driven: Qt Test runs the slot
// ending in _data first, then runs its partner once per row, which fetches the columns by name and
// compares the report field by field. The enum declarations let those values travel through the
// tables as typed columns. One slot outside the tables pins the short texts on which the expected
// values rest.
Q_DECLARE_METATYPE(JobKind)
Q_DECLARE_METATYPE(LogChange)
Q_DECLARE_METATYPE(BoxKind)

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

// Spelled out here instead of being taken from connection_hint(), so the first check in
// fixed_texts compares two independent texts. The expected log and box texts in both tables are
// built from this copy.
const QString hint = QStringLiteral("请确认芯片类型选择是否正确，请检查设备连接是否正常");

} // namespace

void TestResultWording::fixed_texts() {
    QCOMPARE(connection_hint(), hint);
    // The comma of the program's Chinese texts is the full-width one.
    const QStringList texts{connection_hint(),
                            ::exit_code_report(JobKind::Flash, 1, QString(), "esp32c5").status,
                            ::exit_code_report(JobKind::Erase, 1, QString(), "esp32c5").box_text};
    // Each sample must hold a comma for the first check to pass. That is why the reports above use
    // exit code 1 with an empty log: they give "烧录失败，错误代码: 1" and its erase counterpart, while
    // code 2 would give a connection text whose status has no comma.
    for (const QString& text : texts) {
        QVERIFY2(text.contains(u'，'), qPrintable(text));
        QVERIFY2(!text.contains(u','), qPrintable(text));
    }
    // The lower-case chip id is what callers pass; the upper-case form is what the user reads.
    QCOMPARE(chip_display_name("esp32c5"), "ESP32C5");
    QCOMPARE(chip_display_name("esp8266"), "ESP8266");
    // hint_lines takes the lower-case id too and ends with a newline, so the result is two
    // complete lines for the pane.
    QCOMPARE(hint_lines("esp32s3"), "错误: 无法连接到设备 ESP32S3\n" + hint + "\n");
}

// Values in a row are matched to columns by position and must have exactly the column's type. This
// is why the codes are wrapped in qint64(): a bare 2 would be an int and be rejected by Qt Test.
void TestResultWording::exit_code_report_data() {
    QTest::addColumn<JobKind>("kind");
    // Wide enough for both ends of the table: -15 and 4294967295 do not fit together in any 32-bit
    // type.
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("status");
    QTest::addColumn<LogChange>("log_change");
    QTest::addColumn<BoxKind>("box_kind");
    QTest::addColumn<QString>("box_title");
    QTest::addColumn<QString>("box_text");

    // Ordinary progress output with neither the connection phrase nor a fatal error, so rows using
    // it are decided by the exit code.
    const QString tool_lines = "Writing at 0x00002000... (1 %)\n";
    // Same two lines that hint_lines("esp32c5") is expected to return. The chip name in it is
    // fixed, even in rows that run with another chip.
    const QString cannot_connect_log = "错误: 无法连接到设备 ESP32C5\n" + hint + "\n";

    QTest::newRow("flash success")
        << JobKind::Flash << qint64(0) << tool_lines << "esp32c5"
        << "烧录成功完成" << LogChange::Unchanged << BoxKind::Information << "成功"
        << "固件烧录完成";
    QTest::newRow("erase success")
        << JobKind::Erase << qint64(0) << tool_lines << "esp32c5"
        << "擦除成功完成" << LogChange::Unchanged << BoxKind::Information << "成功"
        << "Flash擦除完成";
    // Exit code 0 wins over the log: the connection phrase is looked at for failed jobs, not for
    // successful ones.
    QTest::newRow("flash success despite the connection words")
        << JobKind::Flash << qint64(0) << cannot_connect_log << "esp32c5"
        << "烧录成功完成" << LogChange::Unchanged << BoxKind::Information << "成功"
        << "固件烧录完成";
    QTest::newRow("erase success despite the connection words")
        << JobKind::Erase << qint64(0) << cannot_connect_log << "esp32"
        << "擦除成功完成" << LogChange::Unchanged << BoxKind::Information << "成功"
        << "Flash擦除完成";

    // With code 2 and no other cause in the log, the device is taken to be unreachable. An empty
    // log is enough for that.
    QTest::newRow("flash exit 2 with an empty log")
        << JobKind::Flash << qint64(2) << ""
        << "esp32c5"
        << "烧录失败: 无法连接到设备 ESP32C5" << LogChange::Replace << BoxKind::Error << "错误"
        << "烧录失败: 无法连接到设备 ESP32C5\n" + hint;
    // The erase box stops after the first line, while the flash box adds the hint below it. The
    // replacement text for the pane holds the hint in both cases.
    QTest::newRow("erase exit 2: one-line box")
        << JobKind::Erase << qint64(2) << tool_lines << "esp32c3"
        << "擦除失败: 无法连接到设备 ESP32C3" << LogChange::Replace << BoxKind::Error << "错误"
        << "擦除失败: 无法连接到设备 ESP32C3";
    // Code 1 alone gives the numeric text, so here the phrase in the log makes the difference. The
    // log names ESP32C5 but the expected text says ESP32: the name comes from the chip argument,
    // not from the log.
    QTest::newRow("flash exit 1 with the connection text")
        << JobKind::Flash << qint64(1) << tool_lines + cannot_connect_log << "esp32"
        << "烧录失败: 无法连接到设备 ESP32" << LogChange::Replace << BoxKind::Error << "错误"
        << "烧录失败: 无法连接到设备 ESP32\n" + hint;
    // The phrase is matched as a plain substring, with no need for a line start, a space or a chip
    // name around it.
    QTest::newRow("erase exit 1 with the words inside other text")
        << JobKind::Erase << qint64(1) << "xx无法连接到设备yy"
        << "esp8266"
        << "擦除失败: 无法连接到设备 ESP8266" << LogChange::Replace << BoxKind::Error << "错误"
        << "擦除失败: 无法连接到设备 ESP8266";

    // esptool's exit code 2 for a cause that is not the device's reach: the code, and the
    // tool's lines stay (tests/core/test_fatal_causes has the causes themselves).
    const QString too_large = "A fatal error occurred: File 'a.bin' (length 300000) at offset "
                              "0x003f0000 will not fit in 4194304 bytes of flash.\n";
    // A recognised cause in the log turns code 2 back into the numeric text and leaves the pane
    // alone, so the user can still read the tool's explanation.
    QTest::newRow("flash exit 2, image too large")
        << JobKind::Flash << qint64(2) << tool_lines + too_large << "esp32c5"
        << "烧录失败，错误代码: 2" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "烧录失败，错误代码: 2";
    QTest::newRow("erase exit 2, erase refused")
        << JobKind::Erase << qint64(2)
        << "A fatal error occurred: Failed to erase flash (result was C400: Failed SPI "
           "operation)\n"
        << "esp32c5"
        << "擦除失败，错误代码: 2" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "擦除失败，错误代码: 2";
    // Both signs are present here, with the cause first in the log. The pane is replaced and the
    // cause goes with it.
    QTest::newRow("exit 2, a cause, and the connection text: the connection text decides")
        << JobKind::Flash << qint64(2) << too_large + cannot_connect_log << "esp32s3"
        << "烧录失败: 无法连接到设备 ESP32S3" << LogChange::Replace << BoxKind::Error << "错误"
        << "烧录失败: 无法连接到设备 ESP32S3\n" + hint;
    // A fatal line in the log does not turn exit code 0 into a failure.
    QTest::newRow("flash exit 0 with a cause in the pane")
        << JobKind::Flash << qint64(0) << too_large << "esp32c5"
        << "烧录成功完成" << LogChange::Unchanged << BoxKind::Information << "成功"
        << "固件烧录完成";
    QTest::newRow("flash exit 1 with a cause in the pane")
        << JobKind::Flash << qint64(1) << too_large << "esp32c5"
        << "烧录失败，错误代码: 1" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "烧录失败，错误代码: 1";
    // A fatal error line is not enough to count as another cause: this one says that the chip did
    // not answer, so code 2 keeps its connection meaning although the Chinese phrase is absent.
    QTest::newRow("erase exit 2 after a silent chip")
        << JobKind::Erase << qint64(2)
        << "A fatal error occurred: Failed to connect to ESP32-C5: No serial data received.\n"
        << "esp32c5"
        << "擦除失败: 无法连接到设备 ESP32C5" << LogChange::Replace << BoxKind::Error << "错误"
        << "擦除失败: 无法连接到设备 ESP32C5";

    QTest::newRow("flash exit 1") << JobKind::Flash << qint64(1) << tool_lines << "esp32c5"
                                  << "烧录失败，错误代码: 1" << LogChange::Unchanged
                                  << BoxKind::Error << "错误"
                                  << "烧录失败，错误代码: 1";
    QTest::newRow("erase exit 1") << JobKind::Erase << qint64(1) << tool_lines << "esp32c5"
                                  << "擦除失败，错误代码: 1" << LogChange::Unchanged
                                  << BoxKind::Error << "错误"
                                  << "擦除失败，错误代码: 1";
    // The text ends before 设备, so the phrase is incomplete and code 1 falls through to the numeric
    // text.
    QTest::newRow("half the connection words are not enough")
        << JobKind::Flash << qint64(1) << "无法连接到"
        << "esp32c5"
        << "烧录失败，错误代码: 1" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "烧录失败，错误代码: 1";
    QTest::newRow("flash negative code")
        << JobKind::Flash << qint64(-1) << ""
        << "esp32c5"
        << "烧录失败，错误代码: -1" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "烧录失败，错误代码: -1";
    QTest::newRow("erase signal-like code")
        << JobKind::Erase << qint64(-15) << ""
        << "esp32c5"
        << "擦除失败，错误代码: -15" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "擦除失败，错误代码: -15";
    QTest::newRow("flash large code")
        << JobKind::Flash << qint64(255) << ""
        << "esp32c5"
        << "烧录失败，错误代码: 255" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "烧录失败，错误代码: 255";
    // Windows statuses are unsigned 32-bit values, written in decimal as they are.
    QTest::newRow("flash 0x80000000")
        << JobKind::Flash << qint64(2147483648) << ""
        << "esp32c5"
        << "烧录失败，错误代码: 2147483648" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "烧录失败，错误代码: 2147483648";
    // As a signed 32-bit number this would read -1073741819. The expected text keeps 3221225477,
    // so the code must not be narrowed on its way into the message.
    QTest::newRow("erase 0xC0000005")
        << JobKind::Erase << qint64(3221225477) << ""
        << "esp32c5"
        << "擦除失败，错误代码: 3221225477" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "擦除失败，错误代码: 3221225477";
    // Must stay distinct from the -1 row above, which has the same low 32 bits.
    QTest::newRow("flash 0xFFFFFFFF")
        << JobKind::Flash << qint64(4294967295) << ""
        << "esp32c5"
        << "烧录失败，错误代码: 4294967295" << LogChange::Unchanged << BoxKind::Error << "错误"
        << "烧录失败，错误代码: 4294967295";
}

void TestResultWording::exit_code_report() {
    QFETCH(JobKind, kind);
    QFETCH(qint64, code);
    QFETCH(QString, log);
    QFETCH(QString, chip);
    QFETCH(QString, status);
    QFETCH(LogChange, log_change);
    QFETCH(BoxKind, box_kind);
    QFETCH(QString, box_title);
    QFETCH(QString, box_text);

    // The leading :: is required. Inside this class the plain name finds the test slot, which
    // takes no arguments and hides the free function.
    const JobReport report = ::exit_code_report(kind, code, log, chip);
    QCOMPARE(report.status, status);
    QCOMPARE(report.log_change, log_change);
    // The pane is replaced by the two hint lines, the first naming the chip as the box does.
    if (log_change == LogChange::Replace) {
        // Takes the chip name from the expected box: the first line, then its last space-separated
        // piece. "烧录失败: 无法连接到设备 ESP32C5" gives "ESP32C5". The one-line erase box works the same
        // way, since its first line is the whole text.
        const QString named = box_text.section(u'\n', 0, 0).section(u' ', -1);
        QCOMPARE(report.log_text, "错误: 无法连接到设备 " + named + "\n" + hint + "\n");
    } else {
        // An unchanged pane must come with no text, so a caller has nothing to write by mistake.
        QCOMPARE(report.log_text, QString());
    }
    QCOMPARE(report.box_kind, box_kind);
    QCOMPARE(report.box_title, box_title);
    QCOMPARE(report.box_text, box_text);
}

// There are no columns for the box's kind and title, because a failure report is expected to be an
// error box titled 错误 in every row.
void TestResultWording::failure_report_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tool"); // the tool's path, as the window knows it
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("status");
    QTest::addColumn<LogChange>("log_change");
    QTest::addColumn<QString>("log_text");
    QTest::addColumn<QString>("box_text");

    // Returns the status line first and the box text second. It expects the name already in upper
    // case, unlike the chip column, which holds the lower-case id.
    const auto connection = [](const QString& chip_upper) {
        return QStringList{"错误: 无法连接到设备 " + chip_upper,
                           "无法连接到设备 " + chip_upper + "\n" + hint};
    };
    // Anywhere in the text, also after the prefix of a failed copy when that is not at the start.
    for (const QString& text :
         {QStringLiteral("无法打开串口"), QStringLiteral("连接中断"),
          QStringLiteral("No such file: 设备"), QStringLiteral(" 无法准备固件文件: 设备上没有空间"),
          QStringLiteral("错误 无法准备固件文件: 连接")}) {
        const QStringList expected = connection("ESP32S3");
        // Each of these texts holds 设备, 连接 or 串口. The last two also contain the failed-copy
        // prefix, but one has a space and the other a word in front of it; that is enough to lose
        // the exemption tested below.
        QTest::addRow("connection word in \"%s\"", qPrintable(text))
            << text << QString() << "esp32s3" << expected[0] << LogChange::Replace
            << expected[0] + "\n" + hint + "\n"
            << expected[1];
    }
    // A failed copy of the built-in image touched no device: its reason is shown, whatever
    // words the system's (translated) text holds.
    for (const QString& reason :
         {QStringLiteral("No such file or directory"), QStringLiteral("设备上没有空间"),
          QStringLiteral("无法打开串口"), QStringLiteral("连接被拒绝"), QString()}) {
        const QString prepare = prepare_failure_text(reason);
        // These reasons reuse words from the loop above, yet the expected result is one appended
        // line with the reason intact. An empty reason follows the same path.
        QTest::addRow("temporary copy failed: \"%s\"", qPrintable(reason))
            << prepare << QString() << "esp32c5"
            << "错误: " + prepare << LogChange::Append << "错误: " + prepare + "\n"
            << "执行命令时发生错误: " + prepare;
    }
    // The loop above builds its expectations with prepare_failure_text itself and would accept any
    // prefix. This row writes the prefix out and so fixes its wording.
    QTest::newRow("the prefix is the copy's own")
        << prepare_failure_text("x") << QString() << "esp32"
        << QStringLiteral("错误: 无法准备固件文件: x") << LogChange::Append
        << QStringLiteral("错误: 无法准备固件文件: x\n")
        << QStringLiteral("执行命令时发生错误: 无法准备固件文件: x");
    QTest::newRow("process start failed")
        << "execve: No such file or directory" << QString() << "esp32"
        << "错误: execve: No such file or directory" << LogChange::Append
        << "错误: execve: No such file or directory\n"
        << "执行命令时发生错误: execve: No such file or directory";
    // A tool that would not start: the text names it with its folder, and only the system's
    // reason decides whether it is a connection failure.
#ifdef Q_OS_WIN
    const QString tool = QStringLiteral("C:/ESP设备工具/esptool.exe");
    // The message shows the path with native separators, whereas the tool is passed with forward
    // slashes.
    const QString shown = QStringLiteral("C:\\ESP设备工具\\esptool.exe");
#else
    const QString tool = QStringLiteral("/opt/ESP设备工具/esptool.exe");
    const QString shown = tool;
#endif
    // Written out by hand to pin the layout of start_failure_text: the shown path, a colon and a
    // space, then the system's reason.
    const QString not_started = "无法启动 " + shown + ": execve: Permission denied";
    QTest::newRow("tool would not start, in a folder named 设备")
        << start_failure_text(tool, "execve: Permission denied") << tool << "esp32"
        << "错误: " + not_started << LogChange::Append << "错误: " + not_started + "\n"
        << "执行命令时发生错误: " + not_started;
    const QStringList expected = connection("ESP32");
    QTest::newRow("tool would not start for a reason that names the device")
        << start_failure_text(tool, "设备未就绪。") << tool << "esp32" << expected[0]
        << LogChange::Replace << expected[0] + "\n" + hint + "\n"
        << expected[1];
    // The tool argument names a different path, so the path in the text is not recognised as the
    // tool's own and its 设备 makes this a connection failure.
    QTest::newRow("a folder named 设备 in another failure text still counts")
        << "无法启动 " + shown + ": x" << QStringLiteral("/elsewhere/esptool.exe") << "esp32"
        << expected[0] << LogChange::Replace << expected[0] + "\n" + hint + "\n"
        << expected[1];

    // The labels stand alone, each keeping its trailing space, and the pane still gets a complete
    // line.
    QTest::newRow("empty failure text") << "" << QString() << "esp32"
                                        << "错误: " << LogChange::Append << "错误: \n"
                                        << "执行命令时发生错误: ";
}

void TestResultWording::failure_report() {
    QFETCH(QString, text);
    QFETCH(QString, tool);
    QFETCH(QString, chip);
    QFETCH(QString, status);
    QFETCH(LogChange, log_change);
    QFETCH(QString, log_text);
    QFETCH(QString, box_text);

    // The order here is text, chip, tool, while the table lists tool before chip. All three are
    // QString, so swapping them would still compile.
    const JobReport report = ::failure_report(text, chip, tool);
    QCOMPARE(report.status, status);
    QCOMPARE(report.log_change, log_change);
    QCOMPARE(report.log_text, log_text);
    QCOMPARE(report.box_kind, BoxKind::Error);
    QCOMPARE(report.box_title, "错误");
    QCOMPARE(report.box_text, box_text);
    // In the connection case the failure text itself is shown nowhere.
    if (log_change == LogChange::Replace && !text.isEmpty()) {
        // An empty string is contained in every string, hence the isEmpty() test in the condition.
        QVERIFY(!report.status.contains(text));
        QVERIFY(!report.box_text.contains(text));
    }
}

// Runs the slots under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestResultWording)
#include "test_result_wording.moc"
