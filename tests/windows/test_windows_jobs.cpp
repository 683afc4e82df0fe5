// What a job does on Windows alone, each shown through the stand-in tool built for Windows and
// run as a real child process: the hidden console window, output in the active code page
// (936 here, as on a Chinese Windows), the built-in copy with its attributes, exit statuses
// in decimal, closing during a job, command-line quoting and the image paths the tool gets.
#include "jobs/job_bench.h"
#include "jobs/tool_process.h"

#include <QProcess>
#include <QScopeGuard>

#include <windows.h>

using namespace job_test;

namespace {

using Shown = ScriptedDialogs::Shown;

// GBK bytes of Chinese texts, written as the stand-in's \xHH escapes.
QString gbk_escapes(const QString& text) {
    QString escaped;
    const QByteArray bytes = text.toLocal8Bit(); // the active code page, 936
    for (const char byte : bytes) {
        if (uchar(byte) < 0x80)
            escaped += QChar::fromLatin1(byte);
        else
            escaped += QStringLiteral("\\x%1").arg(uchar(byte), 2, 16, QChar(u'0'));
    }
    return escaped;
}

DWORD attributes_of(const QString& path) {
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()));
}

const DWORD kept_attributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

} // namespace

class TestWindowsJobs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void tool_starts_hidden_data();
    void tool_starts_hidden();
    void output_in_the_active_code_page_data();
    void output_in_the_active_code_page();
    void builtin_copy_keeps_times_and_attributes_data();
    void builtin_copy_keeps_times_and_attributes();
    void exit_statuses_in_decimal_data();
    void exit_statuses_in_decimal();
    void closing_during_a_job_leaves_no_tool_data();
    void closing_during_a_job_leaves_no_tool();
    void arguments_reach_the_tool_unchanged_data();
    void arguments_reach_the_tool_unchanged();
    void image_paths_reach_the_tool_data();
    void image_paths_reach_the_tool();

private:
    PrivateTemp temp_;
};

void TestWindowsJobs::initTestCase() {
    QCOMPARE(QDir::tempPath(), temp_.path());
    // The ctest entry runs the program under Chinese code page 936 (GBK).
    QCOMPARE(GetACP(), 936u);
}

void TestWindowsJobs::cleanupTestCase() {
    QTRY_COMPARE(stand_ins_under(temp_.path()), QStringList());
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList());
}

void TestWindowsJobs::tool_starts_hidden_data() {
    QTest::addColumn<Run>("run");
    QTest::addColumn<JobKind>("job");
    QTest::newRow("plain, flash") << Run::Plain << JobKind::Flash;
    QTest::newRow("packaged, flash") << Run::Packaged << JobKind::Flash;
    QTest::newRow("packaged, erase") << Run::Packaged << JobKind::Erase;
}

// A console program started by a window program would open a console window of its own;
// the tool is told to keep it hidden.
void TestWindowsJobs::tool_starts_hidden() {
    QFETCH(Run, run);
    QFETCH(JobKind, job);

    Bench bench(run, true, QStringLiteral("exit 0"));
    bench.start(job);
    QVERIFY(bench.wait_until_idle());
    QVERIFY(bench.status().endsWith(QStringLiteral("成功完成")));

    const QStringList startup =
        read_nul_separated(bench.resources.file(QStringLiteral("esptool.startup")));
    QCOMPARE(startup.size(), 2);
    const uint flags = startup[0].toUInt();
    QVERIFY2(flags & STARTF_USESHOWWINDOW, qPrintable(startup[0]));
    QCOMPARE(startup[1].toUInt(), uint(SW_HIDE));
}

void TestWindowsJobs::output_in_the_active_code_page_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("status");

    const QString progress = QStringLiteral("Writing at 0x00002000... (50 %) 固件.bin");
    const QString error = QStringLiteral("A fatal error occurred: 无法打开串口 COM3，拒绝访问。");
    QTest::newRow("Chinese file name in a progress line")
        << "line " + gbk_escapes(progress) + "\nexit 0" << progress + u'\n' << "烧录成功完成";
    QTest::newRow("Chinese error text, CR LF") << "out " + gbk_escapes(error) + "\\r\\n\nexit 1"
                                               << error + u'\n' << "烧录失败，错误代码: 1";
    QTest::newRow("characters of the GBK extension")
        << "line " + gbk_escapes(QStringLiteral("Writing 丂亐 (1 %)")) + "\nexit 0"
        << "Writing 丂亐 (1 %)\n"
        << "烧录成功完成";
    // Bytes that are not GBK fail the job as undecodable UTF-8 does on Linux: nothing after
    // them is shown, the tool runs to its end, and then the failure is reported.
    const QString invalid = QStringLiteral("Invalid CP936 byte sequence in the tool's output, ");
    const QString rest = QStringLiteral("line Writing at 0x00002000... (50 %)\nexit 0");
    QTest::newRow("byte 0xff") << "line Chip is ESP32-C5\nout \\xff\\n\n" + rest
                               << "Chip is ESP32-C5\n错误: " + invalid + "line 2\n"
                               << "错误: " + invalid + "line 2";
    QTest::newRow("lead byte cut off by the line end")
        << "out Chip is ESP32-C5 \\xd6\\r\\n\n" + rest << "错误: " + invalid + "line 1\n"
        << "错误: " + invalid + "line 1";
    QTest::newRow("invalid trail byte")
        << "line " + gbk_escapes(progress) + "\nout Writing \\x81\\x7f\\n\n" + rest
        << progress + "\n错误: " + invalid + "line 2\n"
        << "错误: " + invalid + "line 2";
}

void TestWindowsJobs::output_in_the_active_code_page() {
    QFETCH(QString, script);
    QFETCH(QString, log);
    QFETCH(QString, status);

    Bench bench(Run::Packaged, true, script);
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.log(), log);
    QCOMPARE(bench.status(), status);
    const auto tool = bench.app().process.get();
    QVERIFY(tool);
    QVERIFY(tool->ended());
    QVERIFY(process_gone(tool->pid()));
}

void TestWindowsJobs::builtin_copy_keeps_times_and_attributes_data() {
    QTest::addColumn<uint>("attributes");
    QTest::newRow("none") << uint(FILE_ATTRIBUTE_NORMAL);
    QTest::newRow("read-only") << uint(FILE_ATTRIBUTE_READONLY);
    QTest::newRow("hidden") << uint(FILE_ATTRIBUTE_HIDDEN);
    QTest::newRow("read-only, hidden and system")
        << uint(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

// A packaged run flashes the built-in image from a copy in the temporary folder: the copy is
// the image as installed, and it is gone when the job ends.
void TestWindowsJobs::builtin_copy_keeps_times_and_attributes() {
    QFETCH(uint, attributes);

    Bench bench(Run::Packaged, true, QStringLiteral("await go\nexit 0"));
    const QString image = bench.app().default_firmware_path;
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000).addMSecs(250);
    const QDateTime accessed = QDateTime::fromSecsSinceEpoch(1'650'000'000);
    QByteArray contents;
    for (int i = 0; i < 5000; ++i)
        contents.append(char(i * 7 % 253));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(contents), contents.size());
        QVERIFY(file.flush()); // or closing would write, and move the time again
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        QVERIFY(file.setFileTime(accessed, QFileDevice::FileAccessTime));
    }
    QVERIFY(SetFileAttributesW(reinterpret_cast<const wchar_t*>(image.utf16()), attributes));
    const auto writable_again = qScopeGuard([&] {
        SetFileAttributesW(reinterpret_cast<const wchar_t*>(image.utf16()), FILE_ATTRIBUTE_NORMAL);
    });

    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.tool_started());
    const QString copy = bench.resources.recorded().last();
    QCOMPARE(QFileInfo(copy).dir().absolutePath(), bench.app().temp_firmware_path.get());
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("ESP32-C5_mpy.bin"));
    const QFileInfo info(copy);
    QCOMPARE(info.lastModified(), modified);
    QCOMPARE(info.lastRead(), accessed);
    QCOMPARE(attributes_of(copy) & kept_attributes, attributes & kept_attributes);
    QFile copied(copy);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), contents);
    copied.close();

    bench.resources.release();
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.status(), QStringLiteral("烧录成功完成"));
    QVERIFY(!QFileInfo::exists(QFileInfo(copy).absolutePath()));
    QVERIFY(bench.app().temp_firmware_path.get().isEmpty());
    QCOMPARE(attributes_of(image) & kept_attributes, attributes & kept_attributes);
}

// The exit status as Windows hands it over, through the process handle to the report. One row
// per way QProcess passes a status on: a normal exit, and the ones it calls a crash. The
// wordings themselves are the core's (tests/core/test_result_wording).
void TestWindowsJobs::exit_statuses_in_decimal_data() {
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<QString>("status_word");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("log");
    QTest::addColumn<Shown>("result");

    QTest::newRow("flash 0") << JobKind::Flash << "0"
                             << "烧录成功完成" << QString() << box::success("固件烧录完成");
    QTest::newRow("erase 2") << JobKind::Erase << "2"
                             << "擦除失败: 无法连接到设备 ESP32C5"
                             << "错误: 无法连接到设备 ESP32C5\n" + hint + u'\n'
                             << box::error("擦除失败: 无法连接到设备 ESP32C5");
    // Windows calls 0x80000000 and above a crash: here the lowest of them, an access
    // violation, and the highest status there is.
    QTest::newRow("flash 0x80000000") << JobKind::Flash << "2147483648"
                                      << "烧录失败，错误代码: 2147483648" << QString()
                                      << box::error("烧录失败，错误代码: 2147483648");
    QTest::newRow("erase 0xC0000005") << JobKind::Erase << "3221225477"
                                      << "擦除失败，错误代码: 3221225477" << QString()
                                      << box::error("擦除失败，错误代码: 3221225477");
    QTest::newRow("flash 0xFFFFFFFF") << JobKind::Flash << "4294967295"
                                      << "烧录失败，错误代码: 4294967295" << QString()
                                      << box::error("烧录失败，错误代码: 4294967295");
}

void TestWindowsJobs::exit_statuses_in_decimal() {
    QFETCH(JobKind, job);
    QFETCH(QString, status_word);
    QFETCH(QString, status);
    QFETCH(QString, log);
    QFETCH(Shown, result);

    Bench bench(Run::Plain, true, QStringLiteral("exit ") + status_word);
    bench.start(job);
    QVERIFY(bench.wait_until_idle());
    const Shown question = job == JobKind::Flash ? box::flash_builtin : box::erase;
    QCOMPARE(bench.seen(), (Seen{{question, result}, status, log}));
}

void TestWindowsJobs::closing_during_a_job_leaves_no_tool_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("silent tool") << "line Chip is ESP32-C5\nhang";
    QTest::newRow("tool flooding its output")
        << "line Chip is ESP32-C5\nrepeat 2000000 Writing at 0x{i}... (5 %)\\n\nhang";
    QTest::newRow("tool that closed its output") << "line Chip is ESP32-C5\nclose\nhang";
}

// The close handler stops the tool through the process handle taken when it started.
void TestWindowsJobs::closing_during_a_job_leaves_no_tool() {
    QFETCH(QString, script);

    Bench bench(Run::Packaged, true, script);
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.log().contains(QStringLiteral("Chip")));
    const auto tool = bench.app().process.get();
    QVERIFY(tool);
    QCOMPARE(stand_ins_under(temp_.path()), QStringList{QString::number(tool->pid())});
    const QString copy_dir = bench.app().temp_firmware_path.get();
    QVERIFY(QFileInfo(copy_dir).isDir());

    bench.dialogs().answers = {true};
    bench.window->root->close();
    QTRY_VERIFY(bench.window->root.isNull());
    QTRY_VERIFY(tool->ended());
    QVERIFY(process_gone(tool->pid()));
    QCOMPARE(stand_ins_under(temp_.path()), QStringList());
    QTRY_COMPARE(JobController::running_workers(), 0);
    QVERIFY(!QFileInfo::exists(copy_dir));
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, box::close_during_job}));
}

void TestWindowsJobs::arguments_reach_the_tool_unchanged_data() {
    QTest::addColumn<QString>("file");

    QTest::newRow("spaces") << R"(C:\Users\操作员\my images\esp32 c5.bin)";
    QTest::newRow("double quotes") << R"(C:\images\the "new" one.bin)";
    QTest::newRow("trailing backslash") << R"(C:\images\)";
    QTest::newRow("trailing backslash after a space") << R"(C:\my images\)";
    QTest::newRow("backslashes before a quote") << R"(a\\"b\"c.bin)";
    QTest::newRow("Chinese") << R"(D:\固件\烧录 测试.bin)";
    QTest::newRow("what cmd would expand") << R"(C:\100% ^&|<>!done%PATH%.bin)";
    QTest::newRow("spaces only") << "   ";
}

// Each argument is quoted for CreateProcess so that the tool's C runtime splits the command
// line back into the same arguments, whatever text it holds: the tool started as every job
// starts it (an image path the window passes is an existing file's, which cannot hold a quote
// or end in a backslash; image_paths_reach_the_tool has those).
void TestWindowsJobs::arguments_reach_the_tool_unchanged() {
    QFETCH(QString, file);

    ResourceDir resources;
    resources.set_script(QStringLiteral("exit 0"));
    const QStringList argv{resources.file(QStringLiteral("esptool.exe")),
                           "--chip",
                           "esp32c5",
                           "-b",
                           "460800",
                           "--before",
                           "default_reset",
                           "--after",
                           "hard_reset",
                           "write_flash",
                           "0x10000",
                           file};
    QProcess tool;
    QCOMPARE(start_tool(tool, argv, resources.path()), std::optional<QString>());
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(resources.recorded().mid(1), argv.mid(1));
}

void TestWindowsJobs::image_paths_reach_the_tool_data() {
    QTest::addColumn<Run>("run");
    QTest::addColumn<QString>("typed"); // {dir} is the resource directory
    QTest::addColumn<QString>("given");

    const QString name = QStringLiteral("固件 v1 (100% ^&!done%PATH%).bin");
    QTest::newRow("absolute") << Run::Plain << "{dir}\\" + name << "{dir}\\" + name;
    QTest::newRow("absolute with slashes, as typed")
        << Run::Plain << "{dir}/" + name << "{dir}/" + name;
    QTest::newRow("relative, packaged") << Run::Packaged << name << "{dir}\\" + name;
}

// An image the operator chose reaches the tool by its absolute path, spaces, Chinese and what
// cmd would expand included.
void TestWindowsJobs::image_paths_reach_the_tool() {
    QFETCH(Run, run);
    QFETCH(QString, typed);
    QFETCH(QString, given);

    Bench bench(run, false, QStringLiteral("exit 0"));
    const QString dir = QDir::toNativeSeparators(bench.resources.path());
    const QString slashed = bench.resources.path();
    typed.replace(QStringLiteral("{dir}/"), slashed + u'/').replace(QStringLiteral("{dir}"), dir);
    given.replace(QStringLiteral("{dir}/"), slashed + u'/').replace(QStringLiteral("{dir}"), dir);
    QFile image(bench.resources.file(QStringLiteral("固件 v1 (100% ^&!done%PATH%).bin")));
    QVERIFY(image.open(QIODevice::WriteOnly) && image.write("firmware") == 8);
    image.close();

    FlasherApp& app = bench.app();
    app.firmware_mode.set(QStringLiteral("external"));
    app.firmware_files()[0].use_var.set(true);
    app.firmware_files()[0].file_path.set(typed);
    app.firmware_files()[0].flash_addr.set(QStringLiteral("0x10000"));
    bench.start(JobKind::Flash);
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.status(), QStringLiteral("烧录成功完成"));
    QCOMPARE(bench.resources.recorded().mid(10), (QStringList{"0x10000", given}));
}

QTEST_MAIN(TestWindowsJobs)
#include "test_windows_jobs.moc"
