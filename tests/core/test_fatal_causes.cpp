// Exit code 2 and what esptool's lines say about it: the fatal causes that are not the device's
// reach, line by line as esptool v4.12 and v5.3 word them, and over real transcripts of both
// versions as the log pane shows them and the window reports them.
#include "core/fatal_causes.h"
#include "core/line_reader.h"
#include "core/output_filter.h"
#include "core/result_wording.h"

#include "support/resource_dir.h"

#include <QTest>

#include <optional>

namespace {

using Cause = std::optional<FatalCause>;

// Kept here as a literal copy of the second line that transcripts() expects in the log when the
// device was not reached, so a change of that wording in the program has to be made here too.
const QString hint = QStringLiteral("请确认芯片类型选择是否正确，请检查设备连接是否正常");

// What the log pane shows of a recorded transcript (the lines the filter passes).
QString pane_of(const Transcript& transcript) {
    // Collects the lines that filter_output lets through, in the form it returns them; a line for
    // which it returns nothing leaves no trace in the pane.
    QString pane;
    LineReader reader;
    const LineReader::Sink sink = [&](const QString& line) {
        if (const auto shown = filter_output(line, [] { return QStringLiteral("esp32c5"); }))
            pane += *shown;
        return true;
    };
    // The whole recording goes in as one piece, so lines split between two reads are not exercised
    // here. finish() comes last because it ends the input.
    reader.feed(transcript.output, sink);
    reader.finish(sink);
    return pane;
}

} // namespace

// Lets the optional be a column type of the test tables. It has to stand at global scope and ahead
// of the first addColumn<Cause>.
Q_DECLARE_METATYPE(Cause)

class TestFatalCauses : public QObject {
    Q_OBJECT

private slots:
    // This pair gives fatal_cause() hand-written pane text, one wording per row. The transcripts
    // pair below starts from recorded tool output instead, and follows it through the line reader
    // and the filter to the cause and then the final report.
    void pane_lines_data();
    void pane_lines();
    void transcripts_data();
    void transcripts();
};

// Each line as it stands in the pane (the filter passes it); the wording is esptool's own.
void TestFatalCauses::pane_lines_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<Cause>("cause");

    // The Cause parameter turns both a bare FatalCause and std::nullopt into the column's exact
    // type. Streamed directly, either would have a type that doesn't match the column, which Qt
    // Test rejects.
    const auto row = [](const char* name, const QString& log, Cause cause) {
        QTest::newRow(name) << log << cause;
    };
    const QString fatal = QStringLiteral("A fatal error occurred: ");

    row("v4 file missing",
        "esptool write_flash: error: argument <address> <filename>: [Errno 2] No such file or "
        "directory: '/home/op/fw/a.bin'\n",
        FatalCause::FileError);
    // The box wraps the message, so "No such file or directory" is broken by two borders and a
    // newline. A search for the unbroken phrase would miss it.
    row("v5 file missing, in the box",
        "╭─ Error ─────╮\n│ Invalid value for '<address> <filename>...': [Errno 2] No such "
        "file or │\n│ directory: 'a.bin' │\n╰─────╯\n",
        FatalCause::FileError);
    // The four backslashes are two in the text, as Python prints a quoted Windows path.
    row("v5 a folder, in an ASCII box (a Windows code page)",
        "+- Error ---+\n| Invalid value for '<address> <filename>...': [Errno 13] Permission "
        "denied: 'C:\\\\fw' |\n+-----+\n",
        FatalCause::FileError);
    // 4128768 + 300000 = 4428768, which is beyond the 4194304 bytes of flash. The v5 row below has
    // the same offset in hexadecimal, 0x003f0000.
    row("v4 does not fit",
        fatal + "File a.bin (length 300000) at offset 4128768 will not fit in 4194304 bytes of "
                "flash. Change the --flash_size argument, or flashing address.\n",
        FatalCause::ImageTooLarge);
    row("v5 does not fit",
        fatal + "File 'a.bin' (length 300000) at offset 0x003f0000 will not fit in 4194304 "
                "bytes of flash. Change the flash_size argument or flashing address.\n",
        FatalCause::ImageTooLarge);
    // The opening, up to "<filename>:", is the same as in the missing file row above and the bad
    // address row below, yet the three expect different causes. What follows the opening has to
    // decide.
    row("v4 overlap",
        "esptool write_flash: error: argument <address> <filename>: Detected overlap at "
        "address: 0x3000 for file: b.bin\n",
        FatalCause::Overlap);
    // This box has no bottom border, and the address stands on the line after "address:"; the
    // cause must be found all the same.
    row("v5 overlap",
        "╭─ Error ─╮\n│ Invalid value for '<address> <filename>...': Detected overlap at "
        "address: │\n│ 0x3000 for file: b.bin. │\n",
        FatalCause::Overlap);
    // Each text is both the name of its row and, after the fatal prefix, its log. The versions
    // differ in small ways, such as "Flash" against "flash" or "--force" against "the force
    // argument", so both spellings are listed. Neighbouring literals join in C++: a comma lost
    // between two entries would silently merge them into one row.
    for (const char* failed :
         {"Failed to enter Flash download mode (result was 01090000: Flash read error)",
          "Failed to enter flash download mode (result was C400: Failed SPI operation)",
          "Failed to write to target Flash after seq 3 (result was C400: Failed SPI operation)",
          "Failed to write encrypted to target Flash after seq 0 (result was C100: Bad data "
          "checksum)",
          "Failed to write to target flash after seq 3 (result was C400: Failed SPI operation)",
          "Failed to write to target flash after seq 0. Only got 0 byte status response.",
          "Failed to leave Flash mode (result was C600: Not in flash mode)",
          "Failed to leave flash download mode (result was C600: Not in flash mode)",
          "Failed to enter compressed flash mode (result was C500: Failed SPI unlock)",
          "Failed to write compressed data to flash after seq 0 (result was C400: Failed SPI "
          "operation)",
          "Failed to leave compressed flash mode (result was C700: Inflate error)",
          "Failed to erase flash (result was C400: Failed SPI operation)",
          "Failed to erase region (result was C400: Failed SPI operation)",
          "MD5 of file does not match data in flash!",
          "Secure Boot detected, writing to flash regions < 0x8000 is disabled to protect the "
          "bootloader. Use --force to override, please use with caution, otherwise it may "
          "brick your device!",
          "Secure Boot V1 detected, writing to flash regions < 0x8000 is disabled to protect "
          "the bootloader. Use the force argument to override, please use with caution, "
          "otherwise it may brick your device!",
          "Flash encryption with Key Manager detected, writing to flash region 0x0-0x2000 is "
          "disabled to protect key recovery info. Use the force argument to override, please "
          "use with caution, otherwise it may brick your device!",
          "WARNING: Detected flash encryption and secure download mode enabled.",
          "Detected flash encryption enabled and download manual encrypt disabled.",
          "Active security features detected, erasing flash is disabled as a safety measure. "
          "Use --force to override, please use with caution, otherwise it may brick your "
          "device!",
          "a.bin is not an ESP32-C5 image. Use --force to flash anyway.",
          "'a.bin' is not an ESP32-C5 image. Use the force argument to flash anyway.",
          "'a.bin' requires chip revision 2 or higher (this chip is revision 1). Use the force "
          "argument to flash anyway."})
        row(failed, fatal + QString::fromUtf8(failed) + u'\n', FatalCause::WriteRefused);
    row("v4 unknown chip",
        "esptool: error: argument --chip/-c: invalid choice: 'esp99' (choose from 'auto', "
        "'esp8266')\n",
        FatalCause::OptionRejected);
    row("v4 address that is no number",
        "esptool write_flash: error: argument <address> <filename>: Address \"0x2000h\" must "
        "be a number\n",
        FatalCause::OptionRejected);
    row("v4 erase with an unknown option",
        "esptool erase_flash: error: unrecognized arguments: --x\n", FatalCause::OptionRejected);
    // The title line with "Error" matters: the last row of this table has a similar "Invalid
    // value" line without it and expects no cause.
    row("v5 unknown chip, in the box",
        "╭─ Error ─────╮\n│ Invalid value for '--chip' / '-c': 'esp99' is not one of "
        "'auto', │\n╰─────╯\n",
        FatalCause::OptionRejected);
    row("v5 unknown option, in an ASCII box",
        "+- Error -------+\n| No such option: --x |\n+---------------+\n",
        FatalCause::OptionRejected);

    // The device's reach: no cause named, whatever else the line says.
    row("empty pane", "", std::nullopt);
    row("no device",
        fatal + "Could not connect to an Espressif device on any of the 0 available serial "
                "ports.\n",
        std::nullopt);
    row("silent chip", fatal + "Failed to connect to ESP32-C5: No serial data received.\n",
        std::nullopt);
    // The mention of "--chip argument" must not make this a rejected option: the tool did reach a
    // chip, only another one than was chosen.
    row("another chip", fatal + "This chip is ESP32-C3, not ESP32-C5. Wrong --chip argument?\n",
        std::nullopt);
    // Holds the same "[Errno 2] No such file or directory" as the missing firmware file, but about
    // the port. The error number alone therefore can't mean FileError; the next row makes the same
    // point for [Errno 13].
    row("a port that cannot be opened",
        fatal + "Could not open /dev/ttyUSB9, the port is busy or doesn't exist.\n([Errno 2] "
                "could not open port /dev/ttyUSB9: [Errno 2] No such file or directory: "
                "'/dev/ttyUSB9')\n",
        std::nullopt);
    row("a port without permission",
        fatal + "Could not open /dev/ttyUSB0, the port is busy or doesn't exist.\n([Errno 13] "
                "could not open port /dev/ttyUSB0: [Errno 13] Permission denied: "
                "'/dev/ttyUSB0')\n",
        std::nullopt);
    row("a timeout", fatal + "Timed out waiting for packet header\n", std::nullopt);
    row("a chip that stopped answering", fatal + "The chip stopped responding.\n", std::nullopt);
    row("the stub did not start", fatal + "Failed to start stub. There was no response.\n",
        std::nullopt);
    // Differs from the refused writes above by its target, RAM instead of flash, so "Failed to
    // write to target" is too short a fragment to match on.
    row("the RAM download failed",
        fatal + "Failed to write to target RAM (result was 01050000: Received message is "
                "invalid)\n",
        std::nullopt);
    row("the board unplugged",
        "A serial exception error occurred: read failed: socket disconnected\n", std::nullopt);
    // Two fragments that would each name a cause in esptool's own spelling. In capitals they must
    // not, so matching has to respect case.
    row("a fragment in another case",
        fatal + "FAILED TO ERASE FLASH; DETECTED OVERLAP AT ADDRESS\n", std::nullopt);
    row("a box without the title", "│ Invalid value for '--chip' │\n", std::nullopt);
}

void TestFatalCauses::pane_lines() {
    QFETCH(QString, log);
    QFETCH(Cause, cause);
    // An empty optional equals only another empty one, so the rows with std::nullopt fail as soon
    // as any cause is named.
    QCOMPARE(fatal_cause(log), cause);
}

// Real runs of both versions, recorded against the simulated chip (tests/data): the pane shows
// the line that names the cause, and the report says 错误代码: 2 with the pane unchanged, or,
// for the device's reach, the hint lines.
void TestFatalCauses::transcripts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("status"); // the report of the job the transcript is of

    const QString failed_2 = QStringLiteral("烧录失败，错误代码: 2");
    const QString unreached = QStringLiteral("烧录失败: 无法连接到设备 ESP32C5");
    // esptool v5 draws its box in UTF-8 on Linux, in ASCII in a Windows code page (the -cp936
    // transcripts), where the UTF-8 ones do not decode.
#ifdef Q_OS_WIN
    const bool v5_box_in_utf8 = false;
#else
    const bool v5_box_in_utf8 = true;
#endif
    for (const QString& version : {QStringLiteral("v4"), QStringLiteral("v5")}) {
        // Joins version and name, for example "v4" and "write-nofile" to "v4-write-nofile". The
        // result is the row's name and also what load_transcript() is given.
        const auto row = [&](const char* name, Cause cause, const QString& status) {
            const QString transcript = version + u'-' + QLatin1String(name);
            QTest::newRow(qPrintable(transcript)) << transcript << cause << status;
        };
        // v4 draws no box, so its four rows run on each platform; those of v5 are left out on
        // Windows. That makes 20 rows in all elsewhere and 16 on Windows.
        if (version == u"v4" || v5_box_in_utf8) {
            row("write-nofile", FatalCause::FileError, failed_2);
            row("write-unreadable", FatalCause::FileError, failed_2);
            row("write-overlap", FatalCause::Overlap, failed_2);
            row("write-unknownchip", FatalCause::OptionRejected, failed_2);
        }
        // These rows stand outside the condition, so they run for both versions on each platform.
        row("write-nofit", FatalCause::ImageTooLarge, failed_2);
        row("write-failwrite", FatalCause::WriteRefused, failed_2);
        row("write-nodevice", std::nullopt, unreached);
        row("erase-noport", std::nullopt, QStringLiteral("擦除失败: 无法连接到设备 ESP32C5"));
    }
    // Also outside the condition: the ASCII box is plain enough to be read on each platform, so
    // Linux covers it as well.
    QTest::newRow("v5-write-nofile-cp936")
        << "v5-write-nofile-cp936" << Cause(FatalCause::FileError) << failed_2;
    QTest::newRow("v5-write-overlap-cp936")
        << "v5-write-overlap-cp936" << Cause(FatalCause::Overlap) << failed_2;
    // Cause() is the empty optional. It is spelled out because these rows bypass the lambda, which
    // would have converted std::nullopt.
    QTest::newRow("v4-write-silent") << "v4-write-silent" << Cause() << unreached;
    QTest::newRow("v4-write-wrongchip") << "v4-write-wrongchip" << Cause() << unreached;
}

void TestFatalCauses::transcripts() {
    QFETCH(QString, name);
    QFETCH(Cause, cause);
    QFETCH(QString, status);

    const Transcript transcript = load_transcript(name);
    // A failed QVERIFY returns from the function, so a recording that can't be loaded is reported
    // as such and not as a wrong exit code or cause.
    QVERIFY(transcript.loaded);
    // The tool ends with 2 in all these runs, whether or not the device was reached, so the code
    // alone can't choose the report; the pane text has to.
    QCOMPARE(transcript.exit_code, 2);
    const QString pane = pane_of(transcript);
    QCOMPARE(fatal_cause(pane), cause);

    // The kind of job is read from the transcript's name: "v4-erase-noport" is an erase, and a
    // name without "erase" counts as flashing. A new recording has to be named accordingly, or the
    // status is compared with the wrong wording.
    const JobKind kind = name.contains(QStringLiteral("erase")) ? JobKind::Erase : JobKind::Flash;
    const JobReport report = exit_code_report(kind, transcript.exit_code, pane, "esp32c5");
    QCOMPARE(report.status, status);
    // Tests the expected cause, which the comparison above has already shown to be equal to the
    // one found.
    if (cause) {
        // The tool's lines stay, the reason among them, and the box says only the code.
        QCOMPARE(report.log_change, LogChange::Unchanged);
        QCOMPARE(report.box_text, status);
    } else {
        // With no cause named, the tool's lines give way to two lines of the program's own. They
        // are the same for flashing and erasing; only the status tells the two jobs apart.
        QCOMPARE(report.log_change, LogChange::Replace);
        QCOMPARE(report.log_text, "错误: 无法连接到设备 ESP32C5\n" + hint + u'\n');
    }
}

QTEST_GUILESS_MAIN(TestFatalCauses)
#include "test_fatal_causes.moc"
