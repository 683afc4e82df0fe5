// The output filter, line by line and over whole recorded transcripts of the tool.
#include "core/line_reader.h"
#include "core/output_filter.h"

#include "support/resource_dir.h"

#include <QTest>

#include <optional>

// Runs filter_output over single lines and over recorded transcripts, and checks
// connection_failure_text by itself. The single-line table pairs each input with an Outcome, and
// one body turns that outcome into the text to expect and the number of times the chip callback
// may be called. The transcript test puts a LineReader in front of the filter, so there the filter
// sees lines whose ends are already normalised. Each _data slot fills the columns that its test
// fetches by name, so the names and types must agree in both places.
class TestFilterOutput : public QObject {
    Q_OBJECT

private slots:
    void single_line_data();
    void single_line();
    void connection_text_names_the_chip();
    void chip_is_read_only_for_the_connection_line();
    void transcript_data();
    void transcript();
};

namespace {

// The text for the chip id "esp32s3", which the callback in single_line returns. The id appears in
// capitals, and the two lines, each with its line end, form a single string.
const QString connection_text_s3 = QStringLiteral(
    "错误: 无法连接到设备 ESP32S3\n请确认芯片类型选择是否正确，请检查设备连接是否正常\n");

// Dropped stands for an empty optional, Kept for the line handed back unchanged, Connection for
// the line replaced by the failure text. The outcome also fixes the calls of the chip callback:
// none, none and one.
enum class Outcome { Dropped, Kept, Connection };

} // namespace

// addColumn and QFETCH need the type to be known to Qt's meta-type system. The macro specialises a
// template of the global namespace, so it has to stand after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Outcome)

void TestFilterOutput::single_line_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<Outcome>("outcome");

    const auto dropped = Outcome::Dropped;
    const auto kept = Outcome::Kept;
    const auto connection = Outcome::Connection;

    // Rule 1: the version banner at the very start of the line.
    QTest::newRow("v4 banner") << "esptool.py v4.12.0\n" << dropped;
    // "Error" and "%" would each keep this line under a later rule; that it is dropped shows the
    // banner rule is tried first.
    QTest::newRow("banner holding Error and %") << "esptool.py v4.7.0 Error 50%\n" << dropped;
    // The banner has to match only up to its third number: ".dev2" is left over and the line still
    // counts as a banner.
    QTest::newRow("banner with text after the third number") << "esptool.py v4.8.1.dev2\n"
                                                             << dropped;
    QTest::newRow("banner with many-digit numbers") << "esptool.py v10.123.4567" << dropped;
    // The banner rule also comes before the connection rule, so no failure text appears and the
    // chip is not asked for.
    QTest::newRow("banner with connection phrase")
        << "esptool.py v4.1.0 Could not connect to an Espressif device\n"
        << dropped;
    // A banner must begin in the first column. This line falls through to the keywords and "Error"
    // keeps it; the next row has no keyword and is dropped.
    QTest::newRow("banner with a leading space goes on") << " esptool.py v4.12.0 Error\n" << kept;
    QTest::newRow("banner with a leading space and no marker") << " esptool.py v4.12.0\n"
                                                               << dropped;
    QTest::newRow("two-part version goes on") << "esptool.py v4.12 Chip\n" << kept;
    QTest::newRow("banner in capitals goes on") << "ESPTOOL.PY V4.12.0 MAC\n" << kept;
    // The point in "esptool.py" stands for itself, not for any character, so "X" in its place
    // makes the line an ordinary one that "Hard" keeps.
    QTest::newRow("banner without the point goes on") << "esptoolXpy v4.12.0 Hard\n" << kept;
    QTest::newRow("v5 banner is no banner") << "esptool v5.3.1 100%\n" << kept;
    QTest::newRow("v5 banner alone is dropped as unmarked") << "esptool v5.3.1\n" << dropped;
    // \d stands for any decimal digit, as in the tool's own language.
    QTest::newRow("full-width digits are banner digits")
        << QStringLiteral("esptool.py v４.１.０ Error\n") << dropped;
    QTest::newRow("Arabic-Indic digits match \\d")
        << QStringLiteral("esptool.py v٤.١.٠ Error\n") << dropped;

    // Rule 2: the port scan report.
    QTest::newRow("port scan") << "Found 3 serial ports\n" << dropped;
    // "Found" and "serial ports" must both occur, but in either order.
    QTest::newRow("port scan, other order") << "serial ports: Found none\n" << dropped;
    // The port scan rule wins over the connection rule when a line holds the phrases of both.
    QTest::newRow("port scan with connection phrase")
        << "Found 0 serial ports. Could not connect to an Espressif device\n"
        << dropped;
    QTest::newRow("port scan with keyword and %") << "Found serial ports Writing 50%\n" << dropped;
    // The match is case-sensitive, so "found" does not make this a port scan report and the
    // connection phrase decides.
    QTest::newRow("lower-case found goes to rule 3")
        << "found no serial ports: Could not connect to an Espressif device\n"
        << connection;
    QTest::newRow("serial ports alone with Error") << "Error on serial ports\n" << kept;
    QTest::newRow("Found with singular serial port") << "Found 1 serial port Chip\n" << kept;

    // Rule 3: the connection failure.
    QTest::newRow("connection failure")
        << "A fatal error occurred: Could not connect to an Espressif device on any of the 0 "
           "available serial ports.\n"
        << connection;
    // By its keyword or its "%" the line would be kept as it is. The connection rule comes first,
    // so the whole line is replaced and "Writing 10%" does not reach the result.
    QTest::newRow("connection failure with keyword and %")
        << "Writing 10% Could not connect to an Espressif device\n"
        << connection;
    QTest::newRow("connection failure without line end")
        << "Could not connect to an Espressif device" << connection;
    QTest::newRow("connection phrase in other case") << "could not connect to an espressif device\n"
                                                     << dropped;

    // Rules 4 and 5: key lines and progress lines.
    for (const char* keyword :
         {"Writing", "Reading", "Erasing", "Chip", "MAC", "Hard", "Leaving", "error", "Error"})
        QTest::addRow("keyword %s", keyword) << QString("x %1 y\n").arg(keyword) << kept;
    // Keywords are searched for as plain substrings, without word borders: "Hard" is found in
    // "Hardware", and "MAC" in "BASE_MACADDR" below.
    QTest::newRow("Hardware") << "Hardware reset\n" << kept;
    QTest::newRow("Errors") << "Errors: 0\n" << kept;
    QTest::newRow("keyword inside a word") << "BASE_MACADDR\n" << kept;
    // The list holds "error" and "Error" but not "ERROR", and case counts, so this line has no
    // marker.
    QTest::newRow("ERROR") << "ERROR: bad\n" << dropped;
    QTest::newRow("erasing") << "erasing region\n" << dropped;
    QTest::newRow("chip") << "the chip is fine\n" << dropped;
    QTest::newRow("mac") << "mac address\n" << dropped;
    QTest::newRow("Writing with progress") << "Writing at 0x00002000... (1 %)\n" << kept;
    QTest::newRow("v5 progress step")
        << "Writing at 0x00006000 [ ]   0.7% 16384/2249312 bytes... \n"
        << kept;
    QTest::newRow("progress alone") << "50%\n" << kept;
    QTest::newRow("full-width percent is no progress") << QStringLiteral("50％\n") << dropped;
    QTest::newRow("keyword without line end") << "Hard resetting via RTS pin..." << kept;
    // The filter accepts a CR and leaves it alone; turning line ends into a plain LF is the work
    // of LineReader.
    QTest::newRow("line end with CR is kept as given") << "Chip\r\n" << kept;

    // Rule 6: the framed box in which esptool v5 (rich-click) shows a rejected command line:
    // the top edge passes for its title, the sides and the bottom edge for what they hold.
    QTest::newRow("v5 box, top edge")
        << QStringLiteral("╭─ Error ─────────────────────╮\n") << kept;
    // The text has no keyword ("Errno" is not "Error") and no "%", so only the bars at both ends
    // let it pass.
    QTest::newRow("v5 box, side")
        << QStringLiteral("│ Invalid value for '<address> <filename>...': [Errno 2] No such file "
                          "or       │\n")
        << kept;
    QTest::newRow("v5 box, bottom edge") << QStringLiteral("╰──────────────────────╯\n") << kept;
    QTest::newRow("v5 box, side without line end") << QStringLiteral("│ 'esp32s31'. │") << kept;
    QTest::newRow("ASCII box, top edge") << "+- Error ------------+\n" << kept;
    QTest::newRow("ASCII box, side") << "| No such option: --x |\n" << kept;
    QTest::newRow("ASCII box, bottom edge") << "+---------------------+\n" << kept;
    QTest::newRow("a side that is not closed") << QStringLiteral("│ Invalid value\n") << dropped;
    // The closing bar must be the same character as the opening one.
    QTest::newRow("a side closed by the other bar") << QStringLiteral("│ x |\n") << dropped;
    QTest::newRow("a bar alone") << QStringLiteral("│\n") << dropped;
    // The bar has to be the very first character; leading blanks are not skipped.
    QTest::newRow("a bar after a blank") << QStringLiteral(" │ x │\n") << dropped;
    QTest::newRow("an ASCII edge with text") << "+- note -+\n" << dropped;
    // A top edge has no rule of its own: the one above passes through "Error" in its title, and
    // without a title nothing keeps it, unlike the bottom edge.
    QTest::newRow("a top edge without a title") << QStringLiteral("╭──────╮\n") << dropped;
    QTest::newRow("the box's line of padding") << QString(80, u' ') + u'\n' << dropped;

    // Rule 7: everything else.
    QTest::newRow("empty line") << "\n" << dropped;
    QTest::newRow("empty text") << "" << dropped;
    QTest::newRow("plain line") << "Connecting....\n" << dropped;
    QTest::newRow("v5 deprecation warning")
        << "Warning: Deprecated: Choice 'default_reset' for option '--before' is deprecated. "
           "Use 'default-reset' instead.\n"
        << dropped;
    QTest::newRow("v5 deprecated command")
        << "Warning: Deprecated: Command 'write_flash' is deprecated. Use 'write-flash' "
           "instead.\n"
        << dropped;
    QTest::newRow("Chinese line") << QStringLiteral("连接中…\n") << dropped;
}

void TestFilterOutput::single_line() {
    QFETCH(QString, line);
    QFETCH(Outcome, outcome);

    // Counts the calls of the callback, so that a filter which asks for the chip on a line that
    // does not need it fails here.
    int chip_reads = 0;
    const std::optional<QString> result = filter_output(line, [&] {
        ++chip_reads;
        return QStringLiteral("esp32s3");
    });
    switch (outcome) {
    case Outcome::Dropped:
        // If a line gets through by mistake, the failure message shows the text that the filter
        // returned.
        QVERIFY2(!result, qPrintable(result.value_or(QString())));
        QCOMPARE(chip_reads, 0);
        break;
    case Outcome::Kept:
        QVERIFY(result.has_value());
        QCOMPARE(*result, line); // unchanged, line end included
        QCOMPARE(chip_reads, 0);
        break;
    case Outcome::Connection:
        QVERIFY(result.has_value());
        QCOMPARE(*result, connection_text_s3);
        QCOMPARE(chip_reads, 1);
        break;
    }
}

void TestFilterOutput::connection_text_names_the_chip() {
    QCOMPARE(connection_failure_text("esp32s3"), connection_text_s3);
    QCOMPARE(connection_failure_text("esp8266"),
             "错误: 无法连接到设备 ESP8266\n请确认芯片类型选择是否正确，请检查设备连接是否正常\n");
}

// The chip named is the one current when the line is filtered, not a remembered one.
void TestFilterOutput::chip_is_read_only_for_the_connection_line() {
    QString chip = "esp32c5";
    int chip_reads = 0;
    // Captures chip by reference, so the assignment between the two calls below is seen by the
    // second one.
    const auto current_chip = [&] {
        ++chip_reads;
        return chip;
    };
    const QString line = "Could not connect to an Espressif device\n";
    // section(u'\n', 0, 0) cuts out the first line, the one that holds the chip name.
    QCOMPARE(filter_output(line, current_chip)->section(u'\n', 0, 0),
             "错误: 无法连接到设备 ESP32C5");
    chip = "esp32";
    QCOMPARE(filter_output(line, current_chip)->section(u'\n', 0, 0), "错误: 无法连接到设备 ESP32");
    QCOMPARE(chip_reads, 2);
    // A kept line and a dropped line: neither may raise the count above 2.
    filter_output("Writing 1%\n", current_chip);
    filter_output("\n", current_chip);
    QCOMPARE(chip_reads, 2);
}

void TestFilterOutput::transcript_data() {
    QTest::addColumn<QString>("name");
    QStringList names{"v4-write-nodevice",    "v5-write-nodevice",     "v4-write-ok",
                      "v5-write-ok",          "v4-erase-ok",           "v5-erase-ok",
                      "v4-erase-noport",      "v5-erase-noport",       "v4-write-nofile",
                      "v4-write-unreadable",  "v4-write-nofit",        "v5-write-nofit",
                      "v4-write-overlap",     "v4-write-failwrite",    "v5-write-failwrite",
                      "v4-write-unknownchip", "v5-write-nofile-cp936", "v5-write-overlap-cp936"};
#ifndef Q_OS_WIN
    // esptool v5's box in UTF-8: the output's encoding on Linux; in a Windows code page it is
    // drawn in ASCII (the -cp936 transcripts).
    names << "v5-write-nofile"
          << "v5-write-unreadable"
          << "v5-write-overlap"
          << "v5-write-unknownchip";
#endif
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

// The recorded output goes through the line reader and the filter as a job sends it; what
// would reach the log pane is compared with the lines the operator is meant to see.
void TestFilterOutput::transcript() {
    QFETCH(QString, name);

    const Transcript transcript = load_transcript(name);
    QVERIFY(transcript.loaded);
    const QByteArray& output = transcript.output;
    const QString& expected = transcript.expected_log;
    // With an empty expected log, a filter that dropped everything would pass the comparisons
    // below.
    QVERIFY(!expected.isEmpty());

    QString shown;
    // Counts passed lines apart from their text. A log of only the connection text has two line
    // ends but comes from one post: 2 - 1 = 1.
    int posts = 0;
    LineReader reader;
    const LineReader::Sink sink = [&](const QString& line) {
        // The chip is fixed here, so an expected log with a connection failure has to name
        // ESP32C5.
        if (const auto passed = filter_output(line, [] { return QStringLiteral("esp32c5"); })) {
            shown += *passed;
            ++posts;
        }
        // A false would stop the reader, so dropped lines return true as well.
        return true;
    };
    // Feed in pipe-sized pieces, so that line ends fall across chunk borders.
    for (qsizetype at = 0; at < output.size(); at += 4096)
        QVERIFY(reader.feed(
            QByteArrayView(output).sliced(at, qMin<qsizetype>(4096, output.size() - at)), sink));
    // Hands on a last line without an end, or one whose CR was held back; it must run before shown
    // is compared.
    QVERIFY(reader.finish(sink));
    QCOMPARE(reader.error(), QString());

    // Compared as lists of lines, so that a failure points to the first line that differs.
    QCOMPARE(shown.split(u'\n'), expected.split(u'\n'));
    // One post per passed line; the connection text is one post of two lines.
    QCOMPARE(posts, expected.count(u'\n') - (expected.contains("无法连接到设备") ? 1 : 0));
}

QTEST_GUILESS_MAIN(TestFilterOutput)
#include "test_filter_output.moc"
