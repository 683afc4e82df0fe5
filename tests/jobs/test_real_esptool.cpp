// The whole program against the real esptool: the window runs the vendored esptool v5.3.1
// (the bundled one) and v4.12.0 through its own launcher, which reaches a simulated chip
// (tests/sim_chip) over pyserial's socket:// URL. Each case compares what the operator saw
// (status text, boxes, the log pane's last lines) and what landed in the simulated flash.
#include "jobs/job_bench.h"
#include "jobs/sim_chip.h"
#include "support/read_permission.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

using namespace job_test;
using namespace sim_test;

namespace {

using Shown = ScriptedDialogs::Shown;

enum class Job { Builtin, External, Erase };
// What the flash must hold afterwards.
enum class Expect { Builtin, External, Blank, Untouched };

constexpr qsizetype flash_size = 1 << 20;
const QStringList flash_size_arguments{QStringLiteral("--flash-size"), QStringLiteral("1MB")};

// Bytes that never are 0xFF, so that how far a write got shows against erased flash, and
// never begin with 0xE9, so that esptool takes them as data and leaves their header alone.
QByteArray image(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(0xFF));
    bytes[0] = '\x5a';
    return bytes;
}

// A flash image that compresses well (esptool v5 writes data that does not compress
// uncompressed, so both of its write commands are exercised).
QByteArray text_image(qsizetype size) {
    QByteArray bytes;
    for (int line = 0; bytes.size() < size; ++line)
        bytes += QByteArray("print('line ") + QByteArray::number(line) + "')\n";
    return bytes.left(size);
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray erased(qsizetype size = flash_size) {
    return QByteArray(size, '\xff');
}

// The flash with `bytes` written at `address` into it.
QByteArray with(QByteArray flash, qsizetype address, const QByteArray& bytes) {
    flash.replace(address, bytes.size(), bytes);
    return flash;
}

QStringList last_lines(const QString& text, qsizetype count) {
    const QStringList lines = text.split(u'\n');
    // The pane's text ends with a line end: the item after it is empty.
    return lines.mid(qMax<qsizetype>(0, lines.size() - 1 - count), qMin(count, lines.size() - 1));
}

// How far a write of `bytes` at `address` got: the length of the written prefix, when the
// flash holds that prefix followed by erased bytes up to the end of the image's region;
// -1 when it holds anything else there.
qsizetype written_prefix(const QByteArray& flash, qsizetype address, const QByteArray& bytes) {
    qsizetype length = 0;
    while (length < bytes.size() && flash[address + length] == bytes[length])
        ++length;
    for (qsizetype i = address + length; i < address + bytes.size(); ++i) {
        if (flash[i] != '\xff')
            return -1;
    }
    return length;
}

const Shown builtin_question{"yes_no", "确认", "开始烧录内置固件吗？"};
const Shown external_question{"yes_no", "确认", "开始烧录外部固件吗？"};
const Shown erase_question{"yes_no", "确认", "确定要擦除Flash吗？此操作将删除所有数据！"};
const Shown flashed{"information", "成功", "固件烧录完成"};
const Shown erased_box{"information", "成功", "Flash擦除完成"};
const QString flash_no_device = QStringLiteral("烧录失败: 无法连接到设备 ESP32C5");
const QString erase_no_device = QStringLiteral("擦除失败: 无法连接到设备 ESP32C5");
const QStringList hint_lines{QStringLiteral("错误: 无法连接到设备 ESP32C5"), hint};

// The external images of the three-row case: address and contents.
struct External {
    QString address;
    QByteArray bytes;
};
const QList<External>& externals() {
    static const QList<External> list{
        {QStringLiteral("0x2000"), image(20000, 1)},
        {QStringLiteral("0x10000"), text_image(70001)},
        {QStringLiteral("0x80000"), image(3, 3)},
    };
    return list;
}

// One row of the external firmware list in the failure table, and the file behind it.
struct Row {
    enum class Made { Nothing, Bytes, Empty, Unreadable };
    QString path; // as typed; {dir} stands for the resource directory
    QString address;
    Made made = Made::Nothing;
    qsizetype size = 0;
};
using Made = Row::Made;

// The log pane's last `count` lines, with the sides of a framed box (esptool v5's rejected
// command line, wrapped at 80 columns) joined into one side: "│ {text} │".
QStringList unwrapped_last_lines(const QString& text, qsizetype count) {
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const bool side = line.startsWith(QStringLiteral("│ ")) && line.endsWith(u'│');
        const QString inside = line.mid(2, line.size() - 3).trimmed();
        if (side && !lines.isEmpty() && lines.last().startsWith(QStringLiteral("│ ")))
            lines.last() = lines.last().chopped(2) + u' ' + inside + QStringLiteral(" │");
        else
            lines << (side ? QStringLiteral("│ ") + inside + QStringLiteral(" │") : line);
    }
    return last_lines(lines.join(u'\n'), count);
}

} // namespace

Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(Expect)
Q_DECLARE_METATYPE(QList<Row>)

class TestRealEsptool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void jobs_data();
    void jobs();
    void failures_name_their_cause_data();
    void failures_name_their_cause();
    void unplugged_mid_write_data();
    void unplugged_mid_write();
    void closing_during_a_slow_write_data();
    void closing_during_a_slow_write();

private:
    PrivateTemp temp_;
};

void TestRealEsptool::initTestCase() {
    QCOMPARE(QDir::tempPath(), temp_.path());
    // esptool's own imports; scripts/install-deps.sh installs them.
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import serial, intelhex, click, rich_click, rich")});
    QVERIFY2(python.waitForFinished(20000) && python.exitCode() == 0,
             "esptool needs python3-serial, python3-intelhex, python3-click, "
             "python3-rich-click and python3-rich (scripts/install-deps.sh)");
}

void TestRealEsptool::cleanupTestCase() {
    QTRY_COMPARE(JobController::running_workers(), 0);
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList());
}

void TestRealEsptool::jobs_data() {
    QTest::addColumn<Esptool>("version");
    QTest::addColumn<Run>("run");
    QTest::addColumn<Job>("job");
    QTest::addColumn<QStringList>("sim"); // the simulator's options; "no port": none listens
    QTest::addColumn<QString>("status");
    QTest::addColumn<Shown>("box");
    QTest::addColumn<QStringList>("log_tail");
    QTest::addColumn<Expect>("flash");

    const QString flash_ok = QStringLiteral("烧录成功完成");
    const Shown flash_failed{"error", "错误", flash_no_device + u'\n' + hint};
    const Shown erase_failed{"error", "错误", erase_no_device};

    for (const Esptool version : {Esptool::V5, Esptool::V4}) {
        const bool v5 = version == Esptool::V5;
        const auto row = [&](const char* name) {
            return &QTest::addRow("%s %s", v5 ? "v5" : "v4", name);
        };
        // The end of a successful write: v5 shows a progress bar and resets, v4 counts in
        // percent and says it is leaving the loader first.
        const QStringList builtin_end =
            v5 ? QStringList{"Writing at 0x0000bc40 [==============================] 100.0% "
                             "5204/5204 bytes... ",
                             "Hard resetting via RTS pin..."}
               : QStringList{"Writing at 0x00002000... (100 %)", "Leaving...",
                             "Hard resetting via RTS pin..."};

        *row("built-in image, plain run") << version << Run::Plain << Job::Builtin << QStringList()
                                          << flash_ok << flashed << builtin_end << Expect::Builtin;
        *row("built-in image, packaged run: from a temporary copy")
            << version << Run::Packaged << Job::Builtin << QStringList() << flash_ok << flashed
            << builtin_end << Expect::Builtin;
        *row("three external images")
            << version << (v5 ? Run::Packaged : Run::Plain) << Job::External << QStringList()
            << flash_ok << flashed
            << (v5 ? QStringList{"Writing at 0x00080004 [==============================] "
                                 "100.0% 4/4 bytes... ",
                                 "Hard resetting via RTS pin..."}
                   : QStringList{"Writing at 0x00080000... (100 %)", "Leaving...",
                                 "Hard resetting via RTS pin..."})
            << Expect::External;
        *row("erase") << version << (v5 ? Run::Plain : Run::Packaged) << Job::Erase << QStringList()
                      << QStringLiteral("擦除成功完成") << erased_box
                      << (v5 ? QStringList{"Erasing flash memory (this may take a while)...",
                                           "Hard resetting via RTS pin..."}
                             : QStringList{"Erasing flash (this may take a while)...",
                                           "Chip erase completed successfully in ",
                                           "Hard resetting via RTS pin..."})
                      << Expect::Blank;
        // No chip at all: esptool cannot open the port and exits with 2.
        if (v5) {
            *row("no device, flash")
                << version << Run::Plain << Job::Builtin << QStringList{"no port"}
                << flash_no_device << flash_failed << hint_lines << Expect::Untouched;
        } else {
            *row("no device, erase")
                << version << Run::Packaged << Job::Erase << QStringList{"no port"}
                << erase_no_device << erase_failed << hint_lines << Expect::Untouched;
        }
        *row("chip silent") << version << Run::Packaged << Job::Builtin
                            << QStringList{"--mode", "silent"} << flash_no_device << flash_failed
                            << hint_lines << Expect::Untouched;
        *row("another chip answers (ESP32-S3)")
            << version << Run::Plain << (v5 ? Job::Builtin : Job::Erase)
            << QStringList{"--chip", "esp32s3"} << (v5 ? flash_no_device : erase_no_device)
            << (v5 ? flash_failed : erase_failed) << hint_lines << Expect::Untouched;
        // esptool exits with 2 on a refused write as on every fatal error; its line says why.
        *row("a write fails") << version << Run::Packaged << Job::Builtin
                              << QStringList{"--mode", "fail-write", "--blocks", "0"}
                              << QStringLiteral("烧录失败，错误代码: 2")
                              << Shown{"error", "错误", "烧录失败，错误代码: 2"}
                              << QStringList{"A fatal error occurred: Failed to write compressed "
                                             "data to flash after seq 0 (result was C400: "
                                             "Failed SPI operation)"}
                              << Expect::Untouched;
    }
}

void TestRealEsptool::jobs() {
    QFETCH(Esptool, version);
    QFETCH(Run, run);
    QFETCH(Job, job);
    QFETCH(QStringList, sim);
    QFETCH(QString, status);
    QFETCH(Shown, box);
    QFETCH(QStringList, log_tail);
    QFETCH(Expect, flash);

    const bool no_port = sim == QStringList{"no port"};
    // Flash that is not blank, so that an erase shows.
    const QByteArray before = job == Job::Erase ? QByteArray(flash_size, '\x12') : erased();
    SimChip chip(flash_size_arguments + (no_port ? QStringList() : sim), before);
    QVERIFY(chip.port() > 0);
    EsptoolPort port(no_port ? QStringLiteral("socket://127.0.0.1:%1").arg(unused_port())
                             : chip.url());

    Bench bench(run, job == Job::Builtin);
    QVERIFY(use_real_esptool(bench.resources, version));
    const QByteArray builtin = text_image(40000);
    if (job == Job::Builtin)
        QVERIFY(write_file(bench.app().default_firmware_path, builtin));
    if (job == Job::External) {
        QStringList paths;
        for (qsizetype i = 0; i < externals().size(); ++i) {
            paths << bench.resources.file(QStringLiteral("image %1.bin").arg(i + 1));
            QVERIFY(write_file(paths.last(), externals()[i].bytes));
            if (i > 0)
                bench.app().add_firmware_row();
            auto& row = bench.app().firmware_files()[size_t(i)];
            row.use_var.set(true);
            row.file_path.set(paths.last());
            row.flash_addr.set(externals()[i].address);
        }
        bench.app().firmware_mode.set(QStringLiteral("external"));
    }

    if (job == Job::Erase)
        bench.app().start_erasing();
    else
        bench.app().start_flashing();
    // The tool the program started is esptool itself (the launcher replaced itself with it);
    // its command line names the image the program chose.
    QTRY_VERIFY(bench.app().process.get());
    const qint64 pid = bench.app().process.get()->pid();
    QStringList command;
    QTRY_VERIFY2((command = command_line(pid)).value(0) == QStringLiteral("/usr/bin/python3"),
                 qPrintable(command.join(u' ')));
    QCOMPARE(command.mid(1, 4), (QStringList{"-s", "-P", "-m", "esptool"}));
    if (job == Job::Builtin) {
        const QString copy_dir = bench.app().temp_firmware_path.get();
        const QString image_path = run == Run::Packaged
                                       ? copy_dir + QStringLiteral("/ESP32-C5_mpy.bin")
                                       : bench.app().default_firmware_path;
        QCOMPARE(run == Run::Packaged, !copy_dir.isEmpty());
        QCOMPARE(command.mid(command.size() - 2), (QStringList{"0x2000", image_path}));
    }
    QVERIFY(bench.window->wait_until_idle(30000));

    QCOMPARE(bench.status(), status);
    const Shown question = job == Job::Builtin    ? builtin_question
                           : job == Job::External ? external_question
                                                  : erase_question;
    QCOMPARE(bench.dialogs().shown, (QList<Shown>{question, box}));
    // A line of the expected tail may stop short where esptool prints a timing.
    QStringList tail = last_lines(bench.log(), log_tail.size());
    for (qsizetype i = 0; i < qMin(tail.size(), log_tail.size()); ++i)
        tail[i] = tail[i].left(log_tail[i].size());
    QCOMPARE(tail, log_tail);
    if (log_tail == hint_lines)
        QCOMPARE(bench.log(), hint_lines.join(u'\n') + u'\n');

    QByteArray expected = before;
    if (flash == Expect::Builtin)
        expected = with(before, 0x2000, builtin);
    if (flash == Expect::External) {
        for (const External& external : externals())
            expected = with(expected, external.address.toInt(nullptr, 16), external.bytes);
    }
    if (flash == Expect::Blank)
        expected = erased();
    QVERIFY(chip.flash() == expected);
    // A job that reached the chip went through the stub flasher, as with a real chip.
    if (status.endsWith(QStringLiteral("成功完成")))
        QVERIFY(chip.log().contains(QStringLiteral("stub started")));

    QVERIFY(process_gone(pid));
    QVERIFY(!bench.app().process.get() || bench.app().process.get()->ended());
    QVERIFY(bench.app().temp_firmware_path.get().isEmpty());
    QCOMPARE(temporary_copies_under(QDir::tempPath()), QStringList());
}

void TestRealEsptool::failures_name_their_cause_data() {
    QTest::addColumn<Esptool>("version");
    QTest::addColumn<Run>("run");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QList<Shown>>("boxes");   // {dir} stands for the resource directory
    QTest::addColumn<QStringList>("log_tail"); // likewise; a line may stop short
    QTest::addColumn<bool>("written");         // the flash holds the rows' images

    const auto refused = [](const QString& text) { return QList<Shown>{{"error", "错误", text}}; };
    const QString failed_2 = QStringLiteral("烧录失败，错误代码: 2");
    const QList<Shown> code_2{external_question, {"error", "错误", failed_2}};
    const QString idle = QStringLiteral("就绪");

    for (const Esptool version : {Esptool::V5, Esptool::V4}) {
        const bool v5 = version == Esptool::V5;
        const auto row = [&](const char* name) {
            return &QTest::addRow("%s %s", v5 ? "v5" : "v4", name);
        };
        // Refused before the question: nothing starts, nothing changes.
        *row("missing file") << version << Run::Plain
                             << QList<Row>{{"{dir}/gone.bin", "0x2000", Made::Nothing, 0}}
                             << QStringList() << idle << refused("固件文件不存在: {dir}/gone.bin")
                             << QStringList() << false;
        *row("unreadable file") << version << Run::Plain
                                << QList<Row>{{"{dir}/locked.bin", "0x2000", Made::Unreadable,
                                               4096}}
                                << QStringList() << idle
                                << refused("固件文件没有读取权限: {dir}/locked.bin")
                                << QStringList() << false;
        *row("empty file") << version << Run::Packaged
                           << QList<Row>{{"{dir}/empty.bin", "0x2000", Made::Empty, 0}}
                           << QStringList() << idle << refused("固件文件为空: {dir}/empty.bin")
                           << QStringList() << false;
        *row("path of spaces") << version << Run::Plain
                               << QList<Row>{{"   ", "0x2000", Made::Nothing, 0}} << QStringList()
                               << idle << refused("固件文件路径为空:    ") << QStringList()
                               << false;
        // Relative to the resource directory, where no file of that name lies.
        *row("--help as the path")
            << version << Run::Packaged << QList<Row>{{"--help", "0x2000", Made::Nothing, 0}}
            << QStringList() << idle << refused("固件文件不存在: --help") << QStringList() << false;

        // Run: the tool's own reason stays in the pane.
        *row("relative path in a packaged run")
            << version << Run::Packaged << QList<Row>{{"app.bin", "0x10000", Made::Bytes, 3}}
            << QStringList() << QStringLiteral("烧录成功完成")
            << QList<Shown>{external_question, flashed}
            << (v5 ? QStringList{"Writing at 0x00010004 [==============================] "
                                 "100.0% 4/4 bytes... ",
                                 "Hard resetting via RTS pin..."}
                   : QStringList{"Writing at 0x00010000... (100 %)", "Leaving...",
                                 "Hard resetting via RTS pin..."})
            << true;
        const QString too_large =
            v5 ? QStringLiteral("A fatal error occurred: File '{dir}/big.bin' (length 131072) "
                                "at offset 0x000f0000 will not fit in 1048576 bytes of flash. "
                                "Change the flash_size argument or flashing address.")
               : QStringLiteral("A fatal error occurred: File {dir}/big.bin (length 131072) at "
                                "offset 983040 will not fit in 1048576 bytes of flash. Change "
                                "the --flash_size argument, or flashing address.");
        *row("image does not fit")
            << version << Run::Plain
            << QList<Row>{{"{dir}/big.bin", "0xF0000", Made::Bytes, 0x20000}} << QStringList()
            << failed_2 << code_2 << QStringList{too_large} << false;
        *row("overlapping images")
            << version << Run::Packaged
            << QList<Row>{{"{dir}/a.bin", "0x2000", Made::Bytes, 20000},
                          {"{dir}/b.bin", "0x3000", Made::Bytes, 20000}}
            << QStringList() << failed_2 << code_2
            << (v5 ? QStringList{"╭─ Error ─",
                                 "│ Invalid value for '<address> <filename>...': Detected overlap "
                                 "at address: 0x3000 for file: {dir}/b.bin. │",
                                 "╰─"}
                   : QStringList{"esptool write_flash: error: argument <address> <filename>: "
                                 "Detected overlap at address: 0x3000 for file: {dir}/b.bin"})
            << false;
        *row("refused write") << version << Run::Plain
                              << QList<Row>{{"{dir}/a.bin", "0x2000", Made::Bytes, 20000}}
                              << QStringList{"--mode", "fail-write", "--blocks", "0"} << failed_2
                              << code_2
                              << QStringList{v5 ? "A fatal error occurred: Failed to write to "
                                                  "target flash after seq 0 (result was C400: "
                                                  "Failed SPI operation)"
                                                : "A fatal error occurred: Failed to write "
                                                  "compressed data to flash after seq 0 (result "
                                                  "was C400: Failed SPI operation)"}
                              << false;

        // The device's reach, as before.
        const QList<Shown> unreached{external_question,
                                     {"error", "错误", flash_no_device + u'\n' + hint}};
        *row("silent chip") << version << Run::Plain
                            << QList<Row>{{"{dir}/a.bin", "0x2000", Made::Bytes, 20000}}
                            << QStringList{"--mode", "silent"} << flash_no_device << unreached
                            << hint_lines << false;
        *row("another chip") << version << Run::Packaged
                             << QList<Row>{{"{dir}/a.bin", "0x2000", Made::Bytes, 20000}}
                             << QStringList{"--chip", "esp32c3"} << flash_no_device << unreached
                             << hint_lines << false;
    }
}

// What the operator sees when a job fails, for each everyday mistake and each way esptool ends
// with 2: a refusal before anything starts, the tool's reason with its code, or a failure to
// reach the device. (The board unplugged mid-write: unplugged_mid_write.)
void TestRealEsptool::failures_name_their_cause() {
    QFETCH(Esptool, version);
    QFETCH(Run, run);
    QFETCH(QList<Row>, rows);
    QFETCH(QStringList, sim);
    QFETCH(QString, status);
    QFETCH(QList<Shown>, boxes);
    QFETCH(QStringList, log_tail);
    QFETCH(bool, written);

    SimChip chip(flash_size_arguments + sim);
    QVERIFY(chip.port() > 0);
    EsptoolPort port(chip.url());
    Bench bench(run, false, {}, QStringLiteral("res-"));
    QVERIFY(use_real_esptool(bench.resources, version));
    const QString dir = QDir::toNativeSeparators(bench.resources.path());
    const auto with_dir = [&](QString text) { return text.replace(QStringLiteral("{dir}"), dir); };

    QList<QByteArray> images;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const QString path = with_dir(row.path);
        const QString file = QDir(bench.resources.path()).absoluteFilePath(path);
        images << (row.made == Made::Bytes ? image(row.size, quint32(i + 20)) : QByteArray());
        if (row.made == Made::Bytes || row.made == Made::Unreadable)
            QVERIFY(write_file(file, image(row.size, quint32(i + 20))));
        if (row.made == Made::Empty)
            QVERIFY(write_file(file, {}));
        if (row.made == Made::Unreadable) {
            QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
            if (!read_permission::make_reads_obey_permissions() ||
                QFile(file).open(QIODevice::ReadOnly))
                QSKIP("Root reads every file here and may not drop the capabilities that let "
                      "it: no file is unreadable to this test");
        }
        if (i > 0)
            bench.app().add_firmware_row();
        const FirmwareRow& firmware_row = bench.app().firmware_files()[size_t(i)];
        firmware_row.use_var.set(true);
        firmware_row.file_path.set(path);
        firmware_row.flash_addr.set(row.address);
    }
    bench.app().firmware_mode.set(QStringLiteral("external"));

    bench.app().start_flashing();
    const bool started = bench.app().flashing;
    if (started) {
        // The tool gets each image by its absolute path.
        QTRY_VERIFY(bench.app().process.get());
        const qint64 pid = bench.app().process.get()->pid();
        QStringList command;
        QTRY_VERIFY2(!(command = command_line(pid)).isEmpty() &&
                         command.first() == QStringLiteral("/usr/bin/python3"),
                     qPrintable(command.join(u' ')));
        QStringList pairs;
        for (const Row& row : rows) {
            pairs << row.address
                  << QDir(bench.resources.path()).absoluteFilePath(with_dir(row.path));
        }
        QCOMPARE(command.mid(command.size() - pairs.size()), pairs);
        QVERIFY(bench.window->wait_until_idle(30000));
        QVERIFY(process_gone(pid));
    }

    QCOMPARE(bench.status(), status);
    QList<Shown> expected_boxes;
    for (Shown box : boxes) {
        box.text = with_dir(box.text);
        expected_boxes << box;
    }
    QCOMPARE(bench.dialogs().shown, expected_boxes);
    QCOMPARE(started, !log_tail.isEmpty());
    if (!started) {
        // Nothing started: no job, no tool, no line, and the chip was never spoken to.
        QCOMPARE(bench.log(), QString());
        QVERIFY(!bench.app().process.get());
        QTest::qWait(0);
        QCOMPARE(JobController::running_workers(), 0);
        QVERIFY2(!chip.log().contains(QStringLiteral("connected")), qPrintable(chip.log()));
    } else {
        QStringList tail = unwrapped_last_lines(bench.log(), log_tail.size());
        QStringList expected_tail;
        for (qsizetype i = 0; i < log_tail.size(); ++i) {
            expected_tail << with_dir(log_tail[i]);
            if (i < tail.size())
                tail[i] = tail[i].left(expected_tail[i].size());
        }
        QCOMPARE(tail, expected_tail);
        if (log_tail == hint_lines)
            QCOMPARE(bench.log(), hint_lines.join(u'\n') + u'\n');
    }

    QByteArray expected_flash = erased();
    if (written) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            expected_flash = with(expected_flash, rows[i].address.toInt(nullptr, 16), images[i]);
    }
    QVERIFY(chip.flash() == expected_flash);
}

void TestRealEsptool::unplugged_mid_write_data() {
    QTest::addColumn<Esptool>("version");
    QTest::addColumn<QStringList>("log_tail");
    // pyserial's own words for a port that went away, and esptool's note on them (which
    // passes the log filter for its word "error").
    const QStringList tail{
        "A serial exception error occurred: read failed: socket disconnected",
        "Note: This error originates from pySerial. It is likely not a problem with esptool, "
        "but with the hardware connection or drivers."};
    QTest::newRow("v5") << Esptool::V5 << tail;
    QTest::newRow("v4") << Esptool::V4 << tail;
}

// The board goes away after two blocks of the built-in image (a packaged run, so written
// from a temporary copy): a failure that says so, soon, with nothing left behind.
void TestRealEsptool::unplugged_mid_write() {
    QFETCH(Esptool, version);
    QFETCH(QStringList, log_tail);

    SimChip chip(flash_size_arguments + QStringList{"--mode", "unplug", "--blocks", "2"});
    QVERIFY(chip.port() > 0);
    EsptoolPort port(chip.url());
    Bench bench(Run::Packaged, true);
    QVERIFY(use_real_esptool(bench.resources, version));
    const QByteArray builtin = image(100000, 7);
    QVERIFY(write_file(bench.app().default_firmware_path, builtin));

    bench.app().start_flashing();
    QTRY_VERIFY(bench.app().process.get());
    const qint64 pid = bench.app().process.get()->pid();
    QTRY_VERIFY_WITH_TIMEOUT(chip.log().contains(QStringLiteral("unplugged")), 20000);
    // The failure is reported within a few seconds of the connection dropping.
    QVERIFY(bench.window->wait_until_idle(5000));

    QCOMPARE(bench.status(), QStringLiteral("烧录失败，错误代码: 1"));
    QCOMPARE(bench.dialogs().shown,
             (QList<Shown>{builtin_question, {"error", "错误", "烧录失败，错误代码: 1"}}));
    QCOMPARE(last_lines(bench.log(), log_tail.size()), log_tail);
    const qsizetype written = written_prefix(chip.flash(), 0x2000, builtin);
    QVERIFY2(written > 0 && written < builtin.size(), qPrintable(QString::number(written)));

    QVERIFY(process_gone(pid));
    QTRY_COMPARE(JobController::running_workers(), 0);
    QVERIFY(bench.app().temp_firmware_path.get().isEmpty());
    QCOMPARE(temporary_copies_under(QDir::tempPath()), QStringList());
}

void TestRealEsptool::closing_during_a_slow_write_data() {
    QTest::addColumn<Esptool>("version");
    QTest::addColumn<Run>("run");
    QTest::newRow("v5, packaged") << Esptool::V5 << Run::Packaged;
    QTest::newRow("v4, plain") << Esptool::V4 << Run::Plain;
}

// Closing the window while the chip takes its time over each block: esptool ends, and the
// flash keeps what had been written up to then.
void TestRealEsptool::closing_during_a_slow_write() {
    QFETCH(Esptool, version);
    QFETCH(Run, run);

    SimChip chip(flash_size_arguments + QStringList{"--mode", "slow", "--delay", "0.4"});
    QVERIFY(chip.port() > 0);
    EsptoolPort port(chip.url());
    Bench bench(run, true);
    QVERIFY(use_real_esptool(bench.resources, version));
    const QByteArray builtin = image(160000, 11);
    QVERIFY(write_file(bench.app().default_firmware_path, builtin));

    bench.app().start_flashing();
    QTRY_VERIFY(bench.app().process.get());
    const auto tool = bench.app().process.get();
    QTRY_VERIFY_WITH_TIMEOUT(chip.log().contains(QStringLiteral("data block 1:")), 20000);
    const QString copy_dir = bench.app().temp_firmware_path.get();
    QCOMPARE(bench.status(), QStringLiteral("烧录中..."));
    const QString log = bench.log();
    QVERIFY2(log.contains(QStringLiteral("Writing at 0x00002000")), qPrintable(log));

    bench.dialogs().answers = {true};
    bench.window->root->close();
    QCOMPARE(
        bench.dialogs().shown,
        (QList<Shown>{builtin_question, {"ok_cancel", "退出", "操作正在进行中，确定要退出吗？"}}));
    QTRY_VERIFY(bench.window->root.isNull());
    QTRY_VERIFY(tool->ended());
    QVERIFY(process_gone(tool->pid()));
    QTRY_COMPARE(JobController::running_workers(), 0);
    QTRY_VERIFY(chip.log().contains(QStringLiteral("disconnected")));

    // As far as it got, and no further once the tool has gone.
    const QByteArray flash = chip.flash();
    const qsizetype written = written_prefix(flash, 0x2000, builtin);
    QVERIFY2(written >= 0x4000 && written < builtin.size(), qPrintable(QString::number(written)));
    QVERIFY(flash.left(0x2000) == erased(0x2000));
    QTest::qWait(1000);
    QVERIFY(chip.flash() == flash);
    if (run == Run::Packaged)
        QVERIFY(!copy_dir.isEmpty() && !QFileInfo::exists(copy_dir));
    QCOMPARE(temporary_copies_under(QDir::tempPath()), QStringList());
}

QTEST_MAIN(TestRealEsptool)
#include "test_real_esptool.moc"
