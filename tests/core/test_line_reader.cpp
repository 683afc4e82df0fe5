// Splitting the tool's output bytes into lines and decoding them strictly, in UTF-8 on Linux
// and in the active code page on Windows, where the tests run under code page 936 (GBK).
#include "core/line_reader.h"

#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Checks LineReader, which takes bytes through feed in chunks of any size, hands complete lines to
// a sink, and gives out what is left when finish is called. Lines arrive with their end turned
// into a single LF, and a last line without an end arrives without one. read_all runs a list of
// chunks through a new reader and gathers an Outcome, which the stream, chunking and invalid-byte
// tests compare. Tests that look between calls, stop through the sink or set a cap drive a reader
// of their own.
class TestLineReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void whole_stream_data();
    void whole_stream();
    void every_chunking_gives_the_same_lines_data();
    void every_chunking_gives_the_same_lines();
    void cr_lf_across_chunks_is_one_line();
    void invalid_bytes_data();
    void invalid_bytes();
    void sink_can_stop_reading();
    void ten_megabyte_line();
    void line_cap_data();
    void line_cap();
};

namespace {

// What one run gave: the lines handed on, also those from before a failure, whether reading
// succeeded, and the reader's error text, which is empty on success.
struct Outcome {
    QStringList lines;
    bool ok = true;
    QString error;
};

// Feeds `chunks` one after another, then ends the stream.
Outcome read_all(const QList<QByteArray>& chunks) {
    Outcome out;
    LineReader reader;
    const LineReader::Sink sink = [&](const QString& line) {
        out.lines << line;
        return true;
    };
    for (const QByteArray& chunk : chunks) {
        // The first failed feed ends the run without a call of finish, so the error is the one of
        // that chunk and the earlier lines stay in the result.
        if (!reader.feed(chunk, sink)) {
            out.ok = false;
            out.error = reader.error();
            return out;
        }
    }
    // The end of the stream can fail too, for example when it cuts a multi-byte character short.
    out.ok = reader.finish(sink);
    out.error = reader.error();
    return out;
}

// Mixes the line ends that are easy to get wrong: CR LF, LF CR, CR CR, a lone CR and a blank line.
// It holds eight line ends, three of which close an empty line, and then a last line without an
// end.
const QByteArray sample = "esptool.py v4.12.0\r\nFound 0 serial ports\n\rWriting 1%\r\r"
                          "Writing 2%\r\n\n中文 行\r"
                          "last";

// How an error text names the encoding.
#ifdef Q_OS_WIN
const QString encoding_name = QStringLiteral("CP936");
#else
const QString encoding_name = QStringLiteral("UTF-8");
#endif

} // namespace

void TestLineReader::initTestCase() {
#ifdef Q_OS_WIN
    // The Windows rows hold bytes that mean what they should only in code page 936. A failure in
    // initTestCase keeps the other tests from running.
    QCOMPARE(GetACP(), 936u);
#endif
}

void TestLineReader::whole_stream_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    // A stream without bytes gives no line at all, not one empty line.
    QTest::newRow("nothing") << QByteArray() << QStringList{};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a\n", "b\n"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a\n", "b\n"};
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a\n", "b\n"};
    QTest::newRow("mixed ends") << QByteArray("a\rb\r\nc\nd")
                                << QStringList{"a\n", "b\n", "c\n", "d"};
    // Only CR followed by LF is a pair. Here LF ends "a" and CR then ends an empty line.
    QTest::newRow("LF CR is two line ends")
        << QByteArray("a\n\rb") << QStringList{"a\n", "\n", "b"};
    // The first CR ends "a"; the second joins the LF and ends one empty line, so there are two
    // line ends and not three.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringList{"a\n", "\n", "b"};
    // feed holds this CR back because an LF might follow; finish settles that it was a line end by
    // itself.
    QTest::newRow("CR at the very end") << QByteArray("a\r") << QStringList{"a\n"};
    QTest::newRow("lone CR alone") << QByteArray("\r") << QStringList{"\n"};
    QTest::newRow("last line without end") << QByteArray("a\nlast") << QStringList{"a\n", "last"};
    // Read as LF, LF, CR LF, CR: four ends and so four empty lines.
    QTest::newRow("empty lines") << QByteArray("\n\n\r\n\r") << QStringList{"\n", "\n", "\n", "\n"};
    QTest::newRow("v5 progress steps")
        << QByteArray("Note\n\rWriting 0.0% \n\rWriting 0.7% \n")
        << QStringList{"Note\n", "\n", "Writing 0.0% \n", "\n", "Writing 0.7% \n"};
    // The CR at the start closes an empty line, hence the leading "\n"; each later CR ends the
    // step before it.
    QTest::newRow("progress overwritten in place")
        << QByteArray("\rWriting 1%\rWriting 2%\rWriting 3%\n")
        << QStringList{"\n", "Writing 1%\n", "Writing 2%\n", "Writing 3%\n"};
#ifdef Q_OS_WIN
    QTest::newRow("GBK text") << QByteArray("\xb4\xed\xce\xf3: \xc9\xe8\xb1\xb8\n")
                              << QStringList{"错误: 设备\n"};
    // The second byte alone would be "@", so the two bytes must be decoded as one character.
    QTest::newRow("GBK extension character") << QByteArray("\x81\x40\n") << QStringList{"丂\n"};
    QTest::newRow("euro sign in one byte") << QByteArray("\x80\n") << QStringList{"€\n"};
#else
    QTest::newRow("UTF-8 text") << QByteArray("错误: 设备\n") << QStringList{"错误: 设备\n"};
    // Valid input may hold U+FFFD itself, so finding it in the decoded text cannot serve as the
    // sign of an error. The literal is cut before "b" because a hex escape would take that letter
    // as a further digit.
    QTest::newRow("a real replacement character is no error")
        << QByteArray("a\xef\xbf\xbd"
                      "b\n")
        << QStringList{QStringLiteral("a\uFFFDb\n")};
    // A byte order mark is text like any other, at the start of every line.
    QTest::newRow("byte order marks are kept")
        << QByteArray("\xef\xbb\xbf"
                      "a\n\xef\xbb\xbf"
                      "b\n")
        << QStringList{QStringLiteral("\uFEFFa\n"), QStringLiteral("\uFEFFb\n")};
    // The length is given because a plain C string would end at the NUL.
    QTest::newRow("NUL byte is kept")
        << QByteArray("a\0b\n", 4) << QStringList{QString::fromUtf16(u"a\0b\n", 4)};
    // The four bytes become one character that takes two QChar units, a surrogate pair.
    QTest::newRow("four-byte sequence")
        << QByteArray("\xf0\x9f\x98\x80\n") << QStringList{QStringLiteral("\U0001F600\n")};
#endif
    QTest::newRow("escape sequences pass through")
        << QByteArray("\x1b[32mChip\x1b[0m\n") << QStringList{"\x1b[32mChip\x1b[0m\n"};
}

void TestLineReader::whole_stream() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    const Outcome out = read_all({bytes});
    QVERIFY(out.ok);
    QCOMPARE(out.error, QString());
    QCOMPARE(out.lines, lines);
}

void TestLineReader::every_chunking_gives_the_same_lines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("sample") << sample;
    // The last CR is settled by finish, whichever way the bytes were split.
    QTest::newRow("sample ending in CR") << sample + "\r";
    QTest::newRow("sample ending in CR LF") << sample + "\r\n";
    // The failure must come after the same two lines for every split, and "never" must not appear.
    QTest::newRow("invalid byte in the middle") << QByteArray("ok\r\nfine\r\xff\r\nnever\n");
    QTest::newRow("truncated sequence at the end") << QByteArray("ok\r\n\xe4\xb8");
#ifdef Q_OS_WIN
    QTest::newRow("GBK text") << QByteArray("\xd6\xd0\xce\xc4\r\n\xd0\xd0\r\xc9\xd5\xc2\xbc");
    QTest::newRow("GBK lead byte at the end") << QByteArray("ok\r\n\xd6");
#endif
}

// Splitting the stream at one or two points (empty chunks included) never changes the lines,
// nor whether reading succeeds.
void TestLineReader::every_chunking_gives_the_same_lines() {
    // The stream in one chunk is the reference for all the splits below.
    QFETCH(QByteArray, bytes);
    const Outcome whole = read_all({bytes});
    // first(1) needs at least one byte, so no row of the table may be empty.
    QCOMPARE(read_all({bytes.first(1), bytes.sliced(1)}).lines, whole.lines);
    // An empty chunk follows each byte: it must neither release a CR that is held back nor disturb
    // a half-read character.
    QList<QByteArray> bytewise;
    for (char c : bytes)
        bytewise << QByteArray(1, c) << QByteArray();
    const Outcome one_by_one = read_all(bytewise);
    QCOMPARE(one_by_one.lines, whole.lines);
    QCOMPARE(one_by_one.ok, whole.ok);

    // Goes through every pair i <= j, so the first, middle or last piece can be empty. For n bytes
    // that makes (n + 1)(n + 2) / 2 splits: 3 bytes give 10.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        for (qsizetype j = i; j <= bytes.size(); ++j) {
            const Outcome split =
                read_all({bytes.first(i), bytes.sliced(i, j - i), bytes.sliced(j)});
            // Tested with a plain if, so that the failure message can name the split points.
            if (split.lines != whole.lines || split.ok != whole.ok)
                QFAIL(qPrintable(QStringLiteral("split at %1 and %2 differs").arg(i).arg(j)));
        }
    }
}

void TestLineReader::cr_lf_across_chunks_is_one_line() {
    QStringList lines;
    LineReader reader;
    const LineReader::Sink sink = [&](const QString& line) {
        lines << line;
        return true;
    };
    QVERIFY(reader.feed("Writing 5%\r", sink));
    // The CR may still be the first half of CR LF: nothing is handed on yet.
    QCOMPARE(lines, QStringList{});
    // An empty chunk does not tell which byte comes next, so the CR stays pending.
    QVERIFY(reader.feed("", sink));
    QCOMPARE(lines, QStringList{});
    // The LF completes the pair and releases one line, while "Hard" waits in the reader for its
    // end or for finish.
    QVERIFY(reader.feed("\nHard", sink));
    QCOMPARE(lines, QStringList{"Writing 5%\n"});
    QVERIFY(reader.finish(sink));
    QCOMPARE(lines, (QStringList{"Writing 5%\n", "Hard"}));
}

void TestLineReader::invalid_bytes_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines_before");

    QTest::newRow("lone 0xff") << QList<QByteArray>{"good\n\xff\nafter\n"} << QStringList{"good\n"};
    QTest::newRow("lone 0xff at the start") << QList<QByteArray>{"\xff"} << QStringList{};
#ifdef Q_OS_WIN
    QTest::newRow("lead byte before LF")
        << QList<QByteArray>{"good\r\nab\xd6\ncd\n"} << QStringList{"good\n"};
    QTest::newRow("lead byte before CR") << QList<QByteArray>{"ab\xd6\rcd\n"} << QStringList{};
    QTest::newRow("lead byte at stream end")
        << QList<QByteArray>{"good\n", "\xd6"} << QStringList{"good\n"};
    QTest::newRow("invalid trail byte") << QList<QByteArray>{"\xd6\x7f\n"} << QStringList{};
    // A space cannot be the second byte of a character, and the reader can see this only if it
    // remembers the lead byte from the chunk before.
    QTest::newRow("lead byte, then a space in the next chunk")
        << QList<QByteArray>{"x\xd6", " ", "\n"} << QStringList{};
#else
    QTest::newRow("lone continuation byte") << QList<QByteArray>{"a\x80"
                                                                 "b\n"}
                                            << QStringList{};
    // The sequence lacks its third byte. The LF must not hide that by ending the line as if it
    // were complete.
    QTest::newRow("truncated sequence before LF")
        << QList<QByteArray>{"good\r\nab\xe4\xb8\ncd\n"} << QStringList{"good\n"};
    QTest::newRow("truncated sequence before CR")
        << QList<QByteArray>{"ab\xe4\xb8\rcd\n"} << QStringList{};
    QTest::newRow("truncated sequence at stream end")
        << QList<QByteArray>{"good\n", "\xe4\xb8"} << QStringList{"good\n"};
    QTest::newRow("truncated sequence split over chunks")
        << QList<QByteArray>{"x\xe4", "\xb8", "\n"} << QStringList{};
    // These two bytes would give "/", which has a one-byte form; UTF-8 allows only the shortest
    // one.
    QTest::newRow("overlong slash") << QList<QByteArray>{"a\xc0\xaf\n"} << QStringList{};
    QTest::newRow("overlong NUL") << QList<QByteArray>{"\xc0\x80\n"} << QStringList{};
    QTest::newRow("overlong three bytes") << QList<QByteArray>{"\xe0\x80\xaf\n"} << QStringList{};
    // Would decode to U+D800, a surrogate, which UTF-8 may not encode.
    QTest::newRow("encoded surrogate") << QList<QByteArray>{"\xed\xa0\x80\n"} << QStringList{};
    // Would decode to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QList<QByteArray>{"\xf4\x90\x80\x80\n"} << QStringList{};
#endif
    QTest::newRow("invalid after CR at chunk end")
        << QList<QByteArray>{"ok\r", "\xfe\n"} << QStringList{"ok\n"};
}

// A sequence that does not decode stops the reading with an error text; it is never replaced
// by U+FFFD nor skipped, and nothing after it is handed on.
void TestLineReader::invalid_bytes() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines_before);
    const Outcome out = read_all(chunks);
    QVERIFY(!out.ok);
    // Lines before the failure are complete and in order, so the failing line is their number plus
    // one.
    QCOMPARE(out.lines, lines_before);
    for (const QString& line : out.lines)
        QVERIFY(!line.contains(QChar::ReplacementCharacter));
    // The text names the encoding (never Qt's "Locale") and the line.
    QCOMPARE(out.error, QStringLiteral("Invalid %1 byte sequence in the tool's output, line %2")
                            .arg(encoding_name)
                            .arg(lines_before.size() + 1));
}

void TestLineReader::sink_can_stop_reading() {
    QStringList lines;
    LineReader reader;
    const LineReader::Sink stop_after_first = [&](const QString& line) {
        lines << line;
        return false;
    };
    // The chunk holds two more complete lines, yet the sink is not called again. feed returns
    // false here as it does on an error, so only error() tells the two apart.
    QVERIFY(!reader.feed("one\ntwo\nthree\n", stop_after_first));
    QCOMPARE(lines, QStringList{"one\n"});
    QCOMPARE(reader.error(), QString()); // stopping is no decoding failure
}

void TestLineReader::ten_megabyte_line() {
    // Made of 160 pieces of 64 KiB, and well below the default cap of 64 MiB that the reader
    // applies here.
    const qsizetype size = 10 * 1024 * 1024;
    const QByteArray piece(64 * 1024, 'a');
    QStringList lines;
    LineReader reader;
    const LineReader::Sink sink = [&](const QString& line) {
        lines << line;
        return true;
    };
    for (qsizetype fed = 0; fed < size; fed += piece.size())
        QVERIFY(reader.feed(piece, sink));
    // Without a line end nothing may be handed on, however much has come in.
    QCOMPARE(lines.size(), 0);
    QVERIFY(reader.feed("\r", sink));
    QVERIFY(reader.finish(sink));
    QCOMPARE(lines.size(), 1);
    // The extra character is the LF that replaces the CR.
    QCOMPARE(lines[0].size(), size + 1);
    QCOMPARE(lines[0].back(), QChar(u'\n'));
    QCOMPARE(lines[0].count(u'a'), size);
}

void TestLineReader::line_cap_data() {
    QTest::addColumn<qsizetype>("cap");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error"); // empty: reading succeeds

    // Builds the expected error text; lines are counted from 1.
    const auto too_long = [](int line, const char* size) {
        return QStringLiteral("Line %1 of the tool's output is longer than %2")
            .arg(line)
            .arg(QString::fromLatin1(size));
    };
    // Exactly four bytes are still allowed, both with a line end and at the end of the stream.
    QTest::newRow("lines at the cap") << qsizetype(4) << QList<QByteArray>{"abcd\nefgh"}
                                      << QStringList{"abcd\n", "efgh"} << QString();
    // The CR and LF do not count towards the cap, even when a chunk border falls between them.
    QTest::newRow("line ends are not counted")
        << qsizetype(4) << QList<QByteArray>{"abcd\r\nabcd\r", "\nabcd\r"}
        << QStringList{"abcd\n", "abcd\n", "abcd\n"} << QString();
    QTest::newRow("one byte past the cap") << qsizetype(4) << QList<QByteArray>{"ab\nabcde\nx\n"}
                                           << QStringList{"ab\n"} << too_long(2, "4 bytes");
    // The total is 2, 4 and then 5 bytes, so the third feed fails without waiting for a line end.
    QTest::newRow("past the cap over chunks, no line end yet")
        << qsizetype(4) << QList<QByteArray>{"ab", "cd", "e"} << QStringList{}
        << too_long(1, "4 bytes");
    QTest::newRow("after a CR LF split over chunks")
        << qsizetype(3) << QList<QByteArray>{"ab\r", "\nabcd"} << QStringList{"ab\n"}
        << too_long(2, "3 bytes");
    // The second chunk fills the default cap exactly and is accepted; the single "b" after it goes
    // over.
    QTest::newRow("the program's cap")
        << LineReader::default_max_line_bytes
        << QList<QByteArray>{"Chip\n", QByteArray(LineReader::default_max_line_bytes, 'a'), "b"}
        << QStringList{"Chip\n"} << too_long(2, "64 MiB");
}

// A line past the cap stops the reading as soon as its bytes pass the cap, line end or not;
// nothing is handed on after it, whatever comes.
void TestLineReader::line_cap() {
    QFETCH(qsizetype, cap);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);

    QStringList handed_on;
    LineReader reader(cap);
    const LineReader::Sink sink = [&](const QString& line) {
        handed_on << line;
        return true;
    };
    bool ok = true;
    // The && skips further chunks after the first failure, so the error compared below is the one
    // of that failure.
    for (const QByteArray& chunk : chunks)
        ok = ok && reader.feed(chunk, sink);
    ok = ok && reader.finish(sink);
    QCOMPARE(handed_on, lines);
    // An empty error column stands for a run that must succeed.
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(reader.error(), error);
    // A failure is final: "more\n" is a good short line, yet feed and finish both refuse and the
    // sink gets nothing new.
    if (!ok) {
        QVERIFY(!reader.feed("more\n", sink));
        QVERIFY(!reader.finish(sink));
        QCOMPARE(handed_on, lines);
    }
}

QTEST_GUILESS_MAIN(TestLineReader)
#include "test_line_reader.moc"
