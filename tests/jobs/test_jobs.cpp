// Flash and erase jobs from end to end: start guards, busy state, the stand-in tool run as a
// real child process, its output in the log pane and the reported result.
#include "jobs/job_bench.h"

#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace job_test;

namespace {

using Shown = ScriptedDialogs::Shown;

// What the window looked like when a box was shown.
struct Snapshot {
    bool taken = false;
    bool flashing = true;
    bool flash_enabled = false;
    bool erase_enabled = false;
    int progress_maximum = 0;
    QString status;
};

void snapshot_on_show(Bench& bench, Snapshot& snapshot) {
    bench.dialogs().on_show = [&bench, &snapshot] {
        FlasherApp& app = bench.app();
        snapshot = {true,
                    app.flashing,
                    app.flash_button->isEnabled(),
                    app.erase_button->isEnabled(),
                    app.progress->maximum(),
                    app.status_var.get()};
    };
}

// "1|path|addr" per row: ticked or not, file path, address. A path that begins with {dir}, the
// resource directory, is typed in the system's own form.
void set_rows(Bench& bench, const QStringList& rows) {
    FlasherApp& app = bench.app();
    while (app.firmware_files().size() < size_t(rows.size()))
        app.add_firmware_row();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(u'|');
        QString path = fields[1];
        if (path.startsWith(QStringLiteral("{dir}")))
            path = QDir::toNativeSeparators(
                path.replace(QStringLiteral("{dir}"), bench.resources.path()));
        app.firmware_files()[size_t(i)].use_var.set(fields[0] == u"1");
        app.firmware_files()[size_t(i)].file_path.set(path);
        app.firmware_files()[size_t(i)].flash_addr.set(fields[2]);
    }
}

// Image files of `size` bytes in the resource directory.
bool make_images(const Bench& bench, const QStringList& names, qsizetype size = 16) {
    for (const QString& name : names) {
        QFile file(bench.resources.file(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, '\x5a')) != size)
            return false;
    }
    return true;
}

QStringList split_lines(const QString& text) {
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return normal.split(u'\n', Qt::SkipEmptyParts);
}

Shown start_question(JobKind kind) {
    return kind == JobKind::Flash ? box::flash_builtin : box::erase;
}

} // namespace

class TestJobs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void exit_code_results_data();
    void exit_code_results();
    void transcripts_data();
    void transcripts();
    void ten_megabyte_line();
    void failure_texts_data();
    void failure_texts();
    void missing_tool_keeps_last_process();
    void failed_starts_leave_no_descriptor();
    void unreadable_output_lets_the_tool_finish_data();
    void unreadable_output_lets_the_tool_finish();
    void flood_is_held_back_by_the_pane_data();
    void flood_is_held_back_by_the_pane();
    void builtin_image_gone_after_start_up();
    void packaged_builtin_image_is_written_from_a_temporary_copy();
    void command_lines_data();
    void command_lines();
    void selection_changed_during_a_job();
    void tool_writes_plain_lines_at_once();
    void start_guards_data();
    void start_guards();
    void answering_no_keeps_the_last_job();
    void busy_state_data();
    void busy_state();

private:
    PrivateTemp temp_;
};

void TestJobs::initTestCase() {
    QCOMPARE(QDir::tempPath(), temp_.path());
}

void TestJobs::cleanupTestCase() {
    QTRY_COMPARE(stand_ins_under(temp_.path()), QStringList());
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList());
}

// One row per road from the tool's end to what the window shows: the two result handlers,
// the chip read for a connection line, the pane read for the verdict, a crash, and the line
// reader's ends. Every wording of the results is the core's (tests/core/test_result_wording).
void TestJobs::exit_code_results_data() {
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("log");
    QTest::addColumn<Shown>("result");

    const QString progress = QStringLiteral("Writing at 0x00002000... (50 %)\n");
    const QString hint_log = QStringLiteral("错误: 无法连接到设备 ESP32C5\n") + hint + u'\n';
    const Shown flashed = box::success(QStringLiteral("固件烧录完成"));

    QTest::newRow("flash, exit 0") << JobKind::Flash << "line " + progress.trimmed() + "\nexit 0"
                                   << "烧录成功完成" << progress << flashed;
    QTest::newRow("erase, silent tool, exit 0")
        << JobKind::Erase << "exit 0"
        << "擦除成功完成" << QString() << box::success(QStringLiteral("Flash擦除完成"));
    QTest::newRow("connection line, then exit 0")
        << JobKind::Flash << "line " + no_device_line + "\nexit 0"
        << "烧录成功完成" << hint_log << flashed;
    QTest::newRow("flash, exit 2: the hint replaces the tool's lines")
        << JobKind::Flash << "line " + progress.trimmed() + "\nexit 2"
        << "烧录失败: 无法连接到设备 ESP32C5" << hint_log
        << box::error("烧录失败: 无法连接到设备 ESP32C5\n" + hint);
    QTest::newRow("erase, exit 2") << JobKind::Erase << "line " + no_device_line + "\nexit 2"
                                   << "擦除失败: 无法连接到设备 ESP32C5" << hint_log
                                   << box::error("擦除失败: 无法连接到设备 ESP32C5");
    const QString refused = QStringLiteral("A fatal error occurred: Failed to write to target "
                                           "flash after seq 3 (result was C400: Failed SPI "
                                           "operation)\n");
    QTest::newRow("flash, exit 2 after a line naming another cause: the lines stay")
        << JobKind::Flash
        << "line " + progress.trimmed() + "\nline " + refused.trimmed() + "\nexit 2"
        << "烧录失败，错误代码: 2" << progress + refused << box::error("烧录失败，错误代码: 2");
    QTest::newRow("exit 1 after the connection line: the pane decides")
        << JobKind::Flash << "line " + progress.trimmed() + "\nline " + no_device_line + "\nexit 1"
        << "烧录失败: 无法连接到设备 ESP32C5" << hint_log
        << box::error("烧录失败: 无法连接到设备 ESP32C5\n" + hint);
    QTest::newRow("flash, exit 1")
        << JobKind::Flash << "line " + progress.trimmed() + "\nexit 1"
        << "烧录失败，错误代码: 1" << progress << box::error("烧录失败，错误代码: 1");
#ifndef Q_OS_WIN
    // A tool killed by a signal has no exit code of its own; it must never count as success.
    // (Windows has no signals; its statuses are tested in tests/windows.)
    QTest::newRow("killed by a signal")
        << JobKind::Flash << "line " + progress.trimmed() + "\nsignal 9"
        << "烧录失败，错误代码: -9" << progress << box::error("烧录失败，错误代码: -9");
#endif
    QTest::newRow("lone CR progress lines")
        << JobKind::Flash
        << "out \\rWriting at 0x00002000 [   ]   0.7% 16384/2249312 bytes... "
           "\\rWriting at 0x00006000 [=> ]  50.0% 1124656/2249312 bytes... "
           "\\rWriting at 0x0000a000 [===] 100.0% 2249312/2249312 bytes... \\r\\n"
           "Hard resetting via RTS pin...\\r\\n"
        << "烧录成功完成"
        << "Writing at 0x00002000 [   ]   0.7% 16384/2249312 bytes... \n"
           "Writing at 0x00006000 [=> ]  50.0% 1124656/2249312 bytes... \n"
           "Writing at 0x0000a000 [===] 100.0% 2249312/2249312 bytes... \n"
           "Hard resetting via RTS pin...\n"
        << flashed;
    QTest::newRow("last line without a line end")
        << JobKind::Flash << "line Chip is ESP32-C5\nout Writing at 0x00002000... (100 %)"
        << "烧录成功完成"
        << "Chip is ESP32-C5\nWriting at 0x00002000... (100 %)" << flashed;
}

void TestJobs::exit_code_results() {
    QFETCH(JobKind, job);
    QFETCH(QString, script);
    QFETCH(QString, status);
    QFETCH(QString, log);
    QFETCH(Shown, result);

    Bench bench(Run::Plain, true, script);
    Snapshot at_box;
    bench.start(job);
    snapshot_on_show(bench, at_box);
    QVERIFY(bench.wait_until_idle());

    QCOMPARE(bench.seen(), (Seen{{start_question(job), result}, status, log}));
    // The window was idle, with its final status, when the box came up.
    QVERIFY(at_box.taken);
    QVERIFY(!at_box.flashing);
    QVERIFY(at_box.flash_enabled);
    QVERIFY(at_box.erase_enabled);
    QVERIFY(at_box.progress_maximum != 0);
    QCOMPARE(at_box.status, status);
}

void TestJobs::transcripts_data() {
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");
    QTest::addColumn<Shown>("result");

    const Shown flashed = box::success(QStringLiteral("固件烧录完成"));
    const Shown erased = box::success(QStringLiteral("Flash擦除完成"));
    const Shown no_device = box::error("烧录失败: 无法连接到设备 ESP32C5\n" + hint);
    QTest::newRow("v4 write") << JobKind::Flash << "v4-write-ok"
                              << "烧录成功完成" << flashed;
    QTest::newRow("v5 write") << JobKind::Flash << "v5-write-ok"
                              << "烧录成功完成" << flashed;
    QTest::newRow("v4 write, no device") << JobKind::Flash << "v4-write-nodevice"
                                         << "烧录失败: 无法连接到设备 ESP32C5" << no_device;
    QTest::newRow("v5 write, no device") << JobKind::Flash << "v5-write-nodevice"
                                         << "烧录失败: 无法连接到设备 ESP32C5" << no_device;
    QTest::newRow("v4 erase") << JobKind::Erase << "v4-erase-ok"
                              << "擦除成功完成" << erased;
    QTest::newRow("v5 erase") << JobKind::Erase << "v5-erase-ok"
                              << "擦除成功完成" << erased;
    // esptool's 2 for a cause that is not the device's reach: its lines stay, the cause among
    // them.
    const QString failed_2 = QStringLiteral("烧录失败，错误代码: 2");
    QTest::newRow("v4 write, image too large")
        << JobKind::Flash << "v4-write-nofit" << failed_2 << box::error(failed_2);
    QTest::newRow("v5 write, overlapping images")
        << JobKind::Flash << "v5-write-overlap-cp936" << failed_2 << box::error(failed_2);
    QTest::newRow("v5 write, refused")
        << JobKind::Flash << "v5-write-failwrite" << failed_2 << box::error(failed_2);
    QTest::newRow("v5 erase, no such port")
        << JobKind::Erase << "v5-erase-noport"
        << "擦除失败: 无法连接到设备 ESP32C5" << box::error("擦除失败: 无法连接到设备 ESP32C5");
}

// A recorded run of the real tool, played by the stand-in: the pane shows exactly the lines the
// operator is meant to see of it (tests/core/expected, which the filter test checks too), or
// the hint lines when the device could not be reached.
void TestJobs::transcripts() {
    QFETCH(JobKind, job);
    QFETCH(QString, name);
    QFETCH(QString, status);
    QFETCH(Shown, result);

    const Transcript transcript = load_transcript(name);
    QVERIFY(transcript.loaded);
    QVERIFY(transcript.exit_code >= 0);
    QVERIFY(!transcript.expected_log.isEmpty());
    Bench bench(Run::Plain, true, transcript.script());
    bench.start(job);
    QVERIFY(bench.wait_until_idle());
    // A failure to reach the device leaves the hint lines alone in the pane.
    const QString log = status.contains(QStringLiteral("无法连接到设备"))
                            ? "错误: 无法连接到设备 ESP32C5\n" + hint + u'\n'
                            : transcript.expected_log;
    QCOMPARE(bench.seen(), (Seen{{start_question(job), result}, status, log}));
    if (transcript.exit_code != 0)
        return;

    // What the operator saw: no banner, no deprecation notice, nothing the tool did not
    // print, and every progress step on a line of its own.
    const QStringList shown_lines = split_lines(bench.log());
    const QStringList tool_lines = split_lines(QString::fromUtf8(transcript.output));
    QVERIFY(!shown_lines.isEmpty());
    for (const QString& line : shown_lines) {
        QVERIFY2(!line.startsWith(QStringLiteral("esptool")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("Deprecated")), qPrintable(line));
        QVERIFY2(tool_lines.contains(line), qPrintable(line));
    }
    const auto progress = [](const QStringList& lines) {
        QStringList steps;
        for (const QString& line : lines) {
            if (line.contains(u'%'))
                steps << line;
        }
        return steps;
    };
    QCOMPARE(progress(shown_lines), progress(tool_lines));
    if (job == JobKind::Flash)
        QVERIFY(progress(shown_lines).size() > 50);
    QVERIFY(shown_lines.last().startsWith(QStringLiteral("Hard resetting")));
}

void TestJobs::ten_megabyte_line() {
    Bench bench(Run::Plain, true, QStringLiteral("repeat 1048576 0123456789\nline %\nexit 0"));
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle(120000));
    QCOMPARE(bench.status(), QStringLiteral("烧录成功完成"));
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, box::success("固件烧录完成")}));
    const QString log = bench.log();
    QCOMPARE(log.size(), 10485760 + 2);
    QVERIFY(log.startsWith(QStringLiteral("0123456789")));
    QVERIFY(log.endsWith(QStringLiteral("%\n")));
}

void TestJobs::failure_texts_data() {
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("reason");

#ifdef Q_OS_WIN
    // The system's own words, in the language of the system (Chinese here).
    QTest::newRow("tool missing") << "missing" << qt_error_string(ERROR_FILE_NOT_FOUND);
    QTest::newRow("tool not a program") << "not a program" << qt_error_string(ERROR_BAD_EXE_FORMAT);
#else
    QTest::newRow("tool missing") << "missing"
                                  << "No such file or directory";
    QTest::newRow("tool not executable") << "not executable"
                                         << "Permission denied";
#endif
}

// A tool that cannot be started is reported with the system's own words.
void TestJobs::failure_texts() {
    QFETCH(QString, breakage);
    QFETCH(QString, reason);

    Bench bench(Run::Plain, false);
    const QString tool = bench.resources.file(QStringLiteral("esptool.exe"));
    if (breakage == u"missing") {
        QVERIFY(QFile::remove(tool));
    } else if (breakage == u"not a program") {
        QFile text(tool);
        QVERIFY(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        text.write("esptool is not here\r\n");
    } else {
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner));
    }
    Snapshot at_box;
    bench.start(JobKind::Erase);
    snapshot_on_show(bench, at_box);
    QVERIFY(bench.wait_until_idle());
    QVERIFY(at_box.taken);
    QVERIFY(!at_box.flashing && at_box.flash_enabled && at_box.erase_enabled);
    QVERIFY(at_box.progress_maximum != 0);

    // The text names the tool that would not start, with its folder, then the system's reason.
    const QString status = bench.status();
    const QString named = QStringLiteral("错误: 无法启动 ") + QDir::toNativeSeparators(tool) + ": ";
    QVERIFY2(status.startsWith(named) && status.contains(reason), qPrintable(status));
    const QString text = status.mid(4);
    QCOMPARE(bench.seen(), (Seen{{box::erase, box::failure(text)}, status, status + u'\n'}));
    QVERIFY(!bench.app().process.get());
}

void TestJobs::missing_tool_keeps_last_process() {
    Bench bench(Run::Plain, true, QStringLiteral("exit 0"));
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle());
    const auto first_tool = bench.app().process.get();
    QVERIFY(first_tool);
    QVERIFY(first_tool->ended());

    QVERIFY(QFile::remove(bench.resources.file(QStringLiteral("esptool.exe"))));
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle());
    const QString status = bench.status();
    QVERIFY2(status.startsWith(QStringLiteral("错误: ")), qPrintable(status));
    QCOMPARE(bench.seen(), (Seen{{box::flash_builtin, box::success("固件烧录完成"),
                                  box::flash_builtin, box::failure(status.mid(4))},
                                 status,
                                 status + u'\n'}));
    QCOMPARE(bench.app().process.get(), first_tool);
}

// Jobs whose tool cannot be started (esptool not installed: the launcher is missing, or not
// executable) leave the program's descriptors as they were, however many fail (Qt 6.4's
// QProcess leaks one per failed start unless worked around; at the usual limit of 1024 the
// program could start no tool at all after about a thousand), and a tool that is back starts
// again.
void TestJobs::failed_starts_leave_no_descriptor() {
#ifndef Q_OS_LINUX
    QSKIP("The descriptors are counted in /proc/self/fd");
#else
    Bench bench(Run::Plain, true, QStringLiteral("exit 0"));
    const QString tool = bench.resources.file(QStringLiteral("esptool.exe"));
    const QString kept = bench.resources.file(QStringLiteral("esptool.kept"));
    const auto open_descriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size();
    };
    // One job that runs first: what a first job opens for the rest of the run is not counted.
    bench.app().start_erasing();
    QVERIFY(bench.window->wait_until_idle());
    QCOMPARE(bench.status(), QStringLiteral("擦除成功完成"));

    // Half of the jobs find no tool, half one that is not executable; flash and erase jobs
    // take turns.
    QVERIFY(QFile::rename(tool, kept));
    const qsizetype before = open_descriptors();
    for (int job = 0; job < 500; ++job) {
        if (job == 250) {
            QVERIFY(QFile::copy(kept, tool));
            QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner));
        }
        if (job % 2 == 0)
            bench.app().start_flashing();
        else
            bench.app().start_erasing();
        QVERIFY(bench.window->wait_until_idle());
        const QString reason = job < 250 ? QStringLiteral("No such file or directory")
                                         : QStringLiteral("Permission denied");
        QVERIFY2(bench.status().startsWith(QStringLiteral("错误: ")) &&
                     bench.status().contains(reason),
                 qPrintable(bench.status()));
    }
    QCOMPARE(open_descriptors(), before);

    QVERIFY(QFile::remove(tool));
    QVERIFY(QFile::rename(kept, tool));
    bench.app().start_flashing();
    QVERIFY(bench.window->wait_until_idle());
    QCOMPARE(bench.status(), QStringLiteral("烧录成功完成"));
#endif
}

void TestJobs::unreadable_output_lets_the_tool_finish_data() {
    QTest::addColumn<QString>("script"); // after the line "Chip is ESP32-C5"
    QTest::addColumn<QString>("failure");

    // The tool goes on after what cannot be shown, and marks its own end.
    const QString rest = QStringLiteral("line Writing at 0x00002000... (50 %)\nsleep 300\n"
                                        "stamp end\n");
#ifdef Q_OS_WIN
    // Windows tests run under code page 936 (GBK), where a lead byte needs a second byte.
    const QString undecodable =
        QStringLiteral("Invalid CP936 byte sequence in the tool's output, line 2");
    const QString truncated = QStringLiteral("\\xd6");
#else
    const QString undecodable =
        QStringLiteral("Invalid UTF-8 byte sequence in the tool's output, line 2");
    const QString truncated = QStringLiteral("\\xe4\\xb8");
#endif
    const QString too_long = QStringLiteral("Line 2 of the tool's output is longer than 64 MiB");

    QTest::newRow("undecodable byte, exit 0") << "out \\xff\\n\n" + rest + "exit 0" << undecodable;
    QTest::newRow("undecodable byte, exit 3") << "out \\xff\\n\n" + rest + "exit 3" << undecodable;
    QTest::newRow("truncated sequence, then a flood")
        << "out Writing " + truncated +
               " (5 %)\\n\n"
               "repeat 300000 Writing at 0x{i}... (50 %)\\n\n" +
               rest + "exit 0"
        << undecodable;
    QTest::newRow("line past 64 MiB")
        << "repeat 6710887 0123456789\n" + rest + "exit 0" << too_long;
#ifndef Q_OS_WIN
    QTest::newRow("line past 64 MiB, killed by a signal at its end")
        << "repeat 6710887 0123456789\n" + rest + "signal 15" << too_long;
#endif
}

// Output that cannot be shown (an undecodable byte, a line past the cap) stops the lines, but
// the tool runs to its end, its output drained, and then the one failure is reported.
void TestJobs::unreadable_output_lets_the_tool_finish() {
    QFETCH(QString, script);
    QFETCH(QString, failure);

    Bench bench(Run::Packaged, true, QStringLiteral("line Chip is ESP32-C5\n") + script);
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle(60000));

    QVERIFY(QFileInfo::exists(bench.resources.file(QStringLiteral("end"))));
    const auto tool = bench.app().process.get();
    QVERIFY(tool);
    QVERIFY(tool->ended());
    QVERIFY(process_gone(tool->pid()));

    // The question, then the single failure.
    const QString status = QStringLiteral("错误: ") + failure;
    QCOMPARE(bench.seen(), (Seen{{box::flash_builtin, box::failure(failure)},
                                 status,
                                 QStringLiteral("Chip is ESP32-C5\n") + status + u'\n'}));
    QVERIFY(bench.app().temp_firmware_path.get().isEmpty());
    QVERIFY(bench.app().flash_button->isEnabled());
}

void TestJobs::flood_is_held_back_by_the_pane_data() {
    QTest::addColumn<QString>("text"); // one line; {i} is its number
    QTest::addColumn<bool>("bytes_bind");

    QTest::newRow("progress lines: the count binds")
        << QStringLiteral("Writing at 0x{i}... (50 %)") << false;
    QTest::newRow("100 KB lines: the bytes or the time bind")
        << QStringLiteral("Writing {i} ") + QStringLiteral("0123456 ").repeated(12500) << true;
}

// A tool that prints kept lines as fast as it can, into a shown window: what waits for the
// pane stays within the UI link's bound (the tool is held back instead), and the pane gets
// every line, in order.
void TestJobs::flood_is_held_back_by_the_pane() {
    QFETCH(QString, text);
    QFETCH(bool, bytes_bind);
#ifdef Q_OS_WIN
    // Qt 6.4's pipe reader on Windows reads ahead of the job into a buffer without a bound, so
    // the tool is never held back: 1.5 s of short lines then take minutes to show under Wine.
    if (!bytes_bind)
        QSKIP("Windows: QProcess reads the tool's output ahead without a bound");
#endif

    Bench bench(Run::Plain, true,
                QStringLiteral("for 1500 %1\\n\nline Writing done (100 %)\nexit 0").arg(text));
    QVERIFY(bench.show());
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle(120000));
    QCOMPARE(bench.status(), QStringLiteral("烧录成功完成"));
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, box::success("固件烧录完成")}));

    const QStringList lines = bench.log().split(u'\n');
    QVERIFY(lines.size() > 3);
    QCOMPARE(lines.last(), QString());
    QCOMPARE(lines[lines.size() - 2], QStringLiteral("Writing done (100 %)"));
    for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i] != QString(text).replace(QStringLiteral("{i}"), QString::number(i)))
            QFAIL(qPrintable(QStringLiteral("line %1 is not the tool's line %1").arg(i)));
    }

    const auto& link = bench.app().jobs()->link();
    const UiLink::Limits limits = link->limits();
    QVERIFY(link->peak_waiting_calls() <= limits.calls);
    QVERIFY(link->peak_waiting_bytes() <= limits.bytes);
    // The flood did fill the queue to one of its bounds: the count, the bytes, or the time the
    // waiting lines will take to show, which may bind first on a slow build or a busy machine.
    if (bytes_bind)
        QVERIFY(link->peak_waiting_bytes() > limits.bytes - (text.size() + 8) * 2 ||
                link->peak_foretold_time() >= limits.time / 2);
    else
        QVERIFY(link->peak_waiting_calls() == limits.calls ||
                link->peak_foretold_time() >= limits.time / 2);
}

// A packaged run copies the built-in image before it starts the tool; without the image
// nothing starts.
void TestJobs::builtin_image_gone_after_start_up() {
    Bench bench(Run::Packaged, true, QStringLiteral("exit 0"));
    QVERIFY(QFile::remove(bench.app().default_firmware_path));
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle());

    const QString status = bench.status();
    QVERIFY2(status.startsWith(QStringLiteral("错误: 无法准备固件文件: ")) && status.size() > 15,
             qPrintable(status));
    QCOMPARE(bench.seen(),
             (Seen{{box::flash_builtin, box::failure(status.mid(4))}, status, status + u'\n'}));
    QVERIFY(!bench.tool_started());
    QVERIFY(!bench.app().process.get());
    QVERIFY(bench.app().temp_firmware_path.get().isEmpty());
    QCOMPARE(temporary_copies_under(QDir::tempPath()), QStringList());
}

void TestJobs::packaged_builtin_image_is_written_from_a_temporary_copy() {
    Bench bench(Run::Packaged, true,
                QStringLiteral("line Writing at 0x00002000... (1 %)\nawait go\nexit 0"));
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.log().contains(u'%'));

    const QString copy_dir = bench.app().temp_firmware_path.get();
    QVERIFY(!copy_dir.isEmpty());
    QVERIFY(QFileInfo(copy_dir).isDir());
    QVERIFY(QFileInfo(copy_dir).fileName().startsWith(QStringLiteral("firmware-flasher-")));
    const QString copy = copy_dir + QStringLiteral("/ESP32-C5_mpy.bin");
    QCOMPARE(QFileInfo(copy).size(), 4096);
    const QStringList recorded = bench.resources.recorded();
    QCOMPARE(recorded.first(), bench.resources.path());
    QCOMPARE(recorded.mid(recorded.size() - 2), (QStringList{"0x2000", copy}));

    bench.resources.release();
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.seen(), (Seen{{box::flash_builtin, box::success("固件烧录完成")},
                                 "烧录成功完成",
                                 "Writing at 0x00002000... (1 %)\n"}));
    QVERIFY(!QFileInfo::exists(copy_dir));
    QVERIFY(bench.app().temp_firmware_path.get().isEmpty());
}

void TestJobs::command_lines_data() {
    QTest::addColumn<Run>("run");
    QTest::addColumn<bool>("builtin_image");
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("tail");
    QTest::addColumn<QString>("dir_name");

    const QStringList write = {"--chip",        "esp32c5", "-b",         "460800",     "--before",
                               "default_reset", "--after", "hard_reset", "write_flash"};
    const QStringList erase = {"--chip",   "esp32c5",       "-b",         "460800",
                               "--before", "default_reset", "erase_flash"};
    // {dir} stands for the resource directory.
    QTest::newRow("plain, built-in image")
        << Run::Plain << true << JobKind::Flash << QStringList()
        << write + QStringList{"0x2000", "{dir}/ESP32-C5_mpy.bin"} << QString();
    QTest::newRow("plain, resource directory with blanks and Chinese")
        << Run::Plain << true << JobKind::Flash << QStringList()
        << write + QStringList{"0x2000", "{dir}/ESP32-C5_mpy.bin"} << "固件 资源 ";
    QTest::newRow("plain, erase") << Run::Plain << true << JobKind::Erase << QStringList() << erase
                                  << QString();
    QTest::newRow("packaged, erase")
        << Run::Packaged << false << JobKind::Erase << QStringList() << erase << "烧录 包 ";
    QTest::newRow("external, second row not ticked")
        << Run::Plain << false << JobKind::Flash
        << QStringList{"1|{dir}/固件 一.bin|0x1000", "0|{dir}/b.bin|0x8000",
                       "1|{dir}/c.bin|0x10000"}
        << write + QStringList{"0x1000", "{dir}/固件 一.bin", "0x10000", "{dir}/c.bin"}
        << QString();
    // An address goes as typed; a relative path goes as the path the tool would have looked
    // at, in the resource directory, where the program is not started from in a packaged run.
    QTest::newRow("external, relative path, packaged")
        << Run::Packaged << true << JobKind::Flash
        << QStringList{"1| spaced name .bin|0x2000  ", "1||0x3000"}
        << write + QStringList{"0x2000  ", "{dir}/ spaced name .bin"} << QString();
    QTest::newRow("external, relative path, plain")
        << Run::Plain << false << JobKind::Flash << QStringList{"1|c.bin|0x10000"}
        << write + QStringList{"0x10000", "{dir}/c.bin"} << QString();
}

void TestJobs::command_lines() {
    QFETCH(Run, run);
    QFETCH(bool, builtin_image);
    QFETCH(JobKind, job);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, tail);
    QFETCH(QString, dir_name);

    Bench bench(run, builtin_image, QStringLiteral("exit 0"), dir_name);
    QVERIFY(bench.resources.path().contains(dir_name));
    QVERIFY(make_images(bench, {"固件 一.bin", "b.bin", "c.bin", " spaced name .bin"}));
    if (!rows.isEmpty()) {
        set_rows(bench, rows);
        bench.app().firmware_mode.set(QStringLiteral("external"));
    }
    bench.start(job);
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.status().right(4), QStringLiteral("成功完成"));

    const QString dir = bench.resources.path();
    QStringList expected{dir, bench.app().esptool_path};
    for (const QString& item : tail) {
        // The program names the files it finds itself in the system's own form.
        expected << (item.contains(QStringLiteral("{dir}"))
                         ? QDir::toNativeSeparators(
                               QString(item).replace(QStringLiteral("{dir}"), dir))
                         : item);
    }
    QStringList recorded = bench.resources.recorded();
    QCOMPARE(recorded.first(), dir); // the working directory
    recorded.insert(1, bench.app().esptool_path);
    QCOMPARE(recorded, expected);
}

// The command line keeps the chip it was built with; the connection text names the chip
// selected when the line arrives.
void TestJobs::selection_changed_during_a_job() {
    Bench bench(Run::Plain, true, QStringLiteral("await go\nline %1\nexit 0").arg(no_device_line));
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.tool_started());
    QVERIFY(bench.pick_chip(QStringLiteral("esp32s3")));
    bench.resources.release();
    QVERIFY(bench.wait_until_idle());

    QCOMPARE(bench.resources.recorded().at(2), QStringLiteral("esp32c5"));
    QCOMPARE(bench.resources.recorded().mid(10),
             (QStringList{"0x2000", bench.app().default_firmware_path}));
    const Shown flashed = box::success(QStringLiteral("固件烧录完成"));
    QCOMPARE(bench.seen(), (Seen{{box::flash_builtin, flashed},
                                 "烧录成功完成",
                                 "错误: 无法连接到设备 ESP32S3\n" + hint + u'\n'}));

    // And a result names the chip selected when it is reported.
    bench.resources.set_script(QStringLiteral("await go2\nexit 2"));
    QVERIFY(QFile::remove(bench.resources.file(QStringLiteral("esptool.record"))));
    QVERIFY(bench.pick_chip(QStringLiteral("esp32c5")));
    bench.app().firmware_mode.set(QStringLiteral("default"));
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.resources.recorded().contains(QStringLiteral("esp32c5")));
    QVERIFY(bench.pick_chip(QStringLiteral("esp32")));
    bench.resources.release(QStringLiteral("go2"));
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.seen(), (Seen{{box::flash_builtin, flashed, box::flash_builtin,
                                  box::error("烧录失败: 无法连接到设备 ESP32\n" + hint)},
                                 "烧录失败: 无法连接到设备 ESP32",
                                 "错误: 无法连接到设备 ESP32\n" + hint + u'\n'}));
}

// Started from a terminal, the program must still get plain lines from the tool, and each
// line as soon as it is written, whatever the operator's own environment says.
void TestJobs::tool_writes_plain_lines_at_once() {
    const QByteArray old_term = qgetenv("TERM");
    const QByteArray old_unbuffered = qgetenv("PYTHONUNBUFFERED");
    qputenv("TERM", "xterm");
    qunsetenv("PYTHONUNBUFFERED");
    Bench bench(Run::Plain, false, QStringLiteral("env NO_COLOR\nenv PYTHONUNBUFFERED"));
    bench.start(JobKind::Erase);
    QVERIFY(bench.wait_until_idle());
    qputenv("TERM", old_term);
    if (!old_unbuffered.isNull())
        qputenv("PYTHONUNBUFFERED", old_unbuffered);

    QFile recorded(bench.resources.file(QStringLiteral("esptool.env")));
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(recorded.readAll(), QByteArray("NO_COLOR=1\nPYTHONUNBUFFERED=1\n"));
}

void TestJobs::start_guards_data() {
    QTest::addColumn<bool>("builtin_image");
    QTest::addColumn<QStringList>("rows"); // "remove all" empties the list
    QTest::addColumn<Shown>("box");

    const auto error = box::error;
    // In the resource directory: a.bin and b.bin (16 bytes), empty.bin (none), the folder fw.
    QTest::newRow("built-in source ignores the rows")
        << true << QStringList{"1|/data/a.bin|0X2000", "1|   |bad"} << box::flash_builtin;
    QTest::newRow("first row as created")
        << false << QStringList() << error("请至少选择一个固件文件");
    QTest::newRow("every row removed")
        << false << QStringList{"remove all"} << error("请至少选择一个固件文件");
    QTest::newRow("upper-case prefix")
        << false << QStringList{"1|{dir}/a.bin|0X2000"} << error("烧录地址格式不正确: 0X2000");
    QTest::newRow("two bad rows: the first is named")
        << false << QStringList{"1|{dir}/a.bin|0x2000", "1|{dir}/b.bin|2000", "1|{dir}/c.bin|0x"}
        << error("烧录地址格式不正确: 2000");
    QTest::newRow("bad row not ticked")
        << false << QStringList{"0|{dir}/a.bin|nonsense", "1|{dir}/b.bin|0x2000"}
        << box::flash_external;
    QTest::newRow("ticked row without a file is not in use")
        << false << QStringList{"1||nonsense", "1|{dir}/b.bin|0x10000"} << box::flash_external;
    QTest::newRow("empty address")
        << false << QStringList{"1|{dir}/a.bin|"} << error("烧录地址格式不正确: ");

    // The files, after every address: each named as typed.
    QTest::newRow("missing file") << false
                                  << QStringList{"1|{dir}/a.bin|0x1000", "1|/data/gone.bin|0x8000"}
                                  << error("固件文件不存在: /data/gone.bin");
    QTest::newRow("a missing file before a bad address: the address first")
        << false << QStringList{"1|/data/gone.bin|0x1000", "1|{dir}/b.bin|0x8000h"}
        << error("烧录地址格式不正确: 0x8000h");
    QTest::newRow("two bad files: the first is named")
        << false << QStringList{"1|empty.bin|0x1000", "1|fw|0x8000"}
        << error("固件文件为空: empty.bin");
    QTest::newRow("a folder") << false << QStringList{"1|fw|0x1000"}
                              << error("固件文件不是普通文件: fw");
    QTest::newRow("a path of blanks")
        << false << QStringList{"1|  |0x1000"} << error("固件文件路径为空:   ");
    QTest::newRow("an option as the path")
        << false << QStringList{"1|--help|0x1000"} << error("固件文件不存在: --help");
    QTest::newRow("a bad file not ticked")
        << false << QStringList{"0|/data/gone.bin|0x1000", "1|a.bin|0x8000"} << box::flash_external;
}

void TestJobs::start_guards() {
    QFETCH(bool, builtin_image);
    QFETCH(QStringList, rows);
    QFETCH(Shown, box);

    Bench bench(Run::Plain, builtin_image, QStringLiteral("exit 0"));
    QVERIFY(make_images(bench, {"a.bin", "b.bin"}));
    QVERIFY(make_images(bench, {"empty.bin"}, 0));
    QVERIFY(QDir(bench.resources.path()).mkdir(QStringLiteral("fw")));
    if (rows == QStringList{"remove all"}) {
        while (!bench.app().firmware_files().empty())
            bench.app().remove_firmware_row(0);
    } else {
        set_rows(bench, rows);
    }
    bench.dialogs().answers = {false};
    bench.start(JobKind::Flash);

    QCOMPARE(bench.seen(), (Seen{{box}, "就绪", ""}));
    QVERIFY(!bench.app().flashing);
    QVERIFY(bench.app().flash_button->isEnabled());
    QTest::qWait(0);
    QCOMPARE(JobController::running_workers(), 0);
    QVERIFY(!bench.tool_started());
}

void TestJobs::answering_no_keeps_the_last_job() {
    Bench bench(Run::Plain, true, QStringLiteral("line Writing at 0x0... (100 %)\nexit 1"));
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle());
    const Seen last_job{{box::flash_builtin, box::error("烧录失败，错误代码: 1")},
                        "烧录失败，错误代码: 1",
                        "Writing at 0x0... (100 %)\n"};
    QCOMPARE(bench.seen(), last_job);

    bench.dialogs().answers = {false, false};
    bench.start(JobKind::Flash);
    bench.start(JobKind::Erase);
    QCOMPARE(bench.seen(), (Seen{last_job.boxes + QList<Shown>{box::flash_builtin, box::erase},
                                 last_job.status, last_job.log}));
    QVERIFY(!bench.app().flashing);
    QVERIFY(bench.app().flash_button->isEnabled());
    QVERIFY(bench.app().erase_button->isEnabled());
    QVERIFY(bench.app().progress->maximum() != 0);
}

void TestJobs::busy_state_data() {
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<QString>("status");
    QTest::newRow("flash") << JobKind::Flash << "烧录中...";
    QTest::newRow("erase") << JobKind::Erase << "擦除中...";
}

void TestJobs::busy_state() {
    QFETCH(JobKind, job);
    QFETCH(QString, status);

    Bench bench(Run::Plain, true, QStringLiteral("await go\nexit 0"));
    bench.app().append_output(QStringLiteral("an earlier job's line\n"));
    bench.start(job);

    FlasherApp& app = bench.app();
    QVERIFY(app.flashing);
    QVERIFY(!app.flash_button->isEnabled());
    QVERIFY(!app.erase_button->isEnabled());
    QCOMPARE(app.progress->maximum(), 0);
    QCOMPARE(bench.seen(), (Seen{{start_question(job)}, status, ""}));
    QVERIFY(bench.chip_combo()->isEnabled());
    const auto radios = bench.window->root->findChildren<QRadioButton*>();
    QCOMPARE(radios.size(), 2);
    for (auto* radio : radios)
        QVERIFY(radio->isEnabled());
    for (auto* button : app.file_frame->findChildren<QPushButton*>())
        QVERIFY(button->isEnabled());

    // Still busy while the tool runs.
    QTRY_VERIFY(bench.tool_started());
    QTest::qWait(0);
    QVERIFY(app.flashing);
    QVERIFY(!app.flash_button->isEnabled());

    bench.resources.release();
    QVERIFY(bench.wait_until_idle());
    QVERIFY(app.flash_button->isEnabled());
    QVERIFY(app.erase_button->isEnabled());
    QVERIFY(app.progress->maximum() != 0);
}

QTEST_MAIN(TestJobs)
#include "test_jobs.moc"
