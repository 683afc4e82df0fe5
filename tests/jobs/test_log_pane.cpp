// The log pane of a shown window: long lines from the tool, and text the operator pastes, go
// in whole, in blocks of bounded length that copying, the readers of the log and a screen
// reader join again; ordinary lines wrap at word boundaries, also after a long line; the pane
// keeps no undo history.
#include "jobs/job_bench.h"
#include "ui/ui_helpers.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace job_test;

namespace {

// An ordinary line the filter keeps, too long for one line of the pane.
const QString sentence = QStringLiteral("Writing") + QStringLiteral(" at flash").repeated(40);

QString flash_script(const QString& body) {
    return body + QStringLiteral("line %1\nexit 0").arg(sentence);
}

// True when the pane shows `line` on more than one visual line, each break at a word boundary.
bool wraps_at_words(QPlainTextEdit* pane, const QString& line) {
    QTextDocument* document = pane->document();
    const qsizetype at = document->toPlainText().indexOf(line);
    if (at < 0)
        return false;
    const QTextBlock block = document->findBlock(int(at));
    document->documentLayout()->blockBoundingRect(block); // lays the block out if not yet done
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() < 2)
        return false;
    for (int i = 1; i < layout->lineCount(); ++i) {
        const int start = layout->lineAt(i).textStart();
        if (block.text().at(start - 1) != u' ' || block.text().at(start) == u' ')
            return false;
    }
    return true;
}

// The longest block of the pane: what one layout of Qt's has to take at a time.
qsizetype longest_block(const QPlainTextEdit* pane) {
    qsizetype longest = 0;
    for (QTextBlock block = pane->document()->firstBlock(); block.isValid(); block = block.next())
        longest = std::max(longest, qsizetype(block.length() - 1));
    return longest;
}

// Lines of characters that are shaped and laid out at more cost than Latin letters.
const QString thai = QStringLiteral("กำลังเขียนข้อมูลลงหน่วยความจำแฟลช");
const QString devanagari = QStringLiteral("फ़्लैशमेंलिखाजारहाहै");
const QString arabic = QStringLiteral("جاريالكتابةفيذاكرةالفلاش");
const QString chinese = QStringLiteral("正在写入闪存，请勿断开设备");
// Tabs, combining marks, right to left, CJK and characters outside the Basic Multilingual
// Plane (surrogate pairs), so that a block end falls next to each sooner or later.
const QString mixed = QStringLiteral("07\tกำลังक्षिשָׁלוֹםجاري写入😀ab");

// `unit` repeated to at least `length` characters.
QString repeated_to(const QString& unit, qsizetype length) {
    return unit.repeated((length + unit.size() - 1) / unit.size());
}

// `text` as the stand-in's script writes it (one "out" command).
QString out_command(const QString& text) {
#ifdef Q_OS_WIN
    // A Windows tool writes in the active code page (936 in these tests), which the program
    // decodes: the stand-in is handed those bytes, each one past ASCII as a \xHH escape.
    const QByteArray bytes = text.toLocal8Bit();
#else
    const QByteArray bytes = text.toUtf8();
#endif
    QString escaped;
    for (const char byte : bytes) {
        if (byte == '\\' || byte == '\t' || byte == '\n' || byte == '\r' || uchar(byte) >= 0x80)
            escaped += QStringLiteral("\\x%1").arg(uchar(byte), 2, 16, QChar(u'0'));
        else
            escaped += QChar::fromLatin1(byte);
    }
    return QStringLiteral("out %1\n").arg(escaped);
}

} // namespace

class TestLogPane : public JobTestCase {
    Q_OBJECT
private slots:
    void long_lines_data();
    void long_lines();
    void pasted_text_data();
    void pasted_text();
    void enter_in_a_long_line();
    void accessible_text_data();
    void accessible_text();
    void no_undo_data();
    void no_undo();
};

void TestLogPane::long_lines_data() {
    QTest::addColumn<QString>("line"); // printed by the tool, then the ordinary sentence

    const QString digits = QStringLiteral("0123456789");
    QTest::newRow("ordinary lines") << QString();
    QTest::newRow("1 MB without spaces") << digits.repeated(104858) + u'%';
    QTest::newRow("10 MB without spaces") << digits.repeated(1048576) + u'%';
    QTest::newRow("1 MB of words") << QStringLiteral("abcdefghi ").repeated(104858) + u'%';
    QTest::newRow("tabs") << QStringLiteral("\t").repeated(300000) + u'%';
    QTest::newRow("Chinese") << repeated_to(chinese, 300000) + u'%';
#ifndef Q_OS_WIN
    // Code page 936, in which a Windows tool writes, holds none of these.
    QTest::newRow("Thai") << repeated_to(thai, 300000) + u'%';
    QTest::newRow("Devanagari") << repeated_to(devanagari, 300000) + u'%';
    QTest::newRow("Arabic") << repeated_to(arabic, 300000) + u'%';
    QTest::newRow("mixed") << repeated_to(mixed, 300000) + u'%';
    QTest::newRow("a character under thousands of combining marks")
        << QStringLiteral("a") + QString(5000, QChar(0x0301)) + repeated_to(thai, 5000) + u'%';
#endif
}

// The tool's long line reaches the shown pane whole, in blocks no longer than the pane's
// bound, and the job ends; the ordinary line after it, in the same job and in the next one,
// wraps at word boundaries.
void TestLogPane::long_lines() {
    QFETCH(QString, line);

    const QString script =
        line.isEmpty() ? flash_script({}) : flash_script(out_command(line + u'\n'));
    const QString log = line.isEmpty() ? sentence + u'\n' : line + u'\n' + sentence + u'\n';
    Bench bench(Run::Plain, true, script);
    QPlainTextEdit* pane = bench.app().output_text;
    QVERIFY(ui_test::show_window(bench.app()));
    bench.app().start_flashing();
    QVERIFY(bench.wait_until_idle(120000));
    QCOMPARE(bench.status(), QStringLiteral("烧录成功完成"));
    QVERIFY(bench.log() == log); // not QCOMPARE: a failure would print megabytes
    QCOMPARE(bench.log().size(), log.size());
    QVERIFY(longest_block(pane) <= log_pane_block_limit);
    QVERIFY(wraps_at_words(pane, sentence));

    bench.resources.set_script(flash_script({}));
    bench.app().start_flashing();
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.log(), sentence + u'\n');
    QVERIFY(wraps_at_words(pane, sentence));
}

void TestLogPane::pasted_text_data() {
    QTest::addColumn<QString>("pasted");

    QTest::newRow("1 MB without spaces") << QStringLiteral("0123456789").repeated(100000);
    QTest::newRow("lines ended by CR LF, LF and CR")
        << repeated_to(thai, 5000) + QStringLiteral("\r\n") + repeated_to(mixed, 5000) +
               QStringLiteral("\n\r") + repeated_to(arabic, 3000) + u'\r';
    QTest::newRow("surrogate pairs only") << QStringLiteral("😀").repeated(5000);
    QTest::newRow("short") << QStringLiteral("note");
}

// The operator pastes text into the middle of a line of the log: the log then reads as that
// line with the text in it, whatever its length, and copying the whole pane gives the same
// text back.
void TestLogPane::pasted_text() {
    QFETCH(QString, pasted);

#ifdef Q_OS_WIN
    const QString before = repeated_to(chinese, 3000); // code page 936 holds no Devanagari
#else
    const QString before = repeated_to(devanagari, 3000);
#endif
    const QString after = QStringLiteral(" Writing at 0x00002000... (100 %)");
    Bench bench(Run::Plain, true, flash_script(out_command(before + after + u'\n')));
    FlasherApp& app = bench.app();
    QPlainTextEdit* pane = app.output_text;
    QVERIFY(ui_test::show_window(app));
    app.start_flashing();
    QVERIFY(bench.wait_until_idle());
    const QString log = bench.log();
    QVERIFY(log.startsWith(before + after + u'\n'));

    const int at = pane->document()->find(after).selectionStart();
    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(at);
    pane->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(pasted);
    pane->setFocus();
    QTest::keySequence(pane, QKeySequence::Paste);
    QString expected = log;
    expected.insert(before.size(), QString(pasted)
                                       .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                       .replace(u'\r', u'\n'));
    QVERIFY(bench.log() == expected);
    QCOMPARE(bench.log().size(), expected.size());
    QVERIFY(longest_block(pane) <= 2 * log_pane_block_limit);

    pane->selectAll();
    QTest::keySequence(pane, QKeySequence::Copy);
    QVERIFY(QGuiApplication::clipboard()->text() == expected);
}

// Enter typed inside a long line starts a new line just there; the rest of the long line stays
// one line.
void TestLogPane::enter_in_a_long_line() {
    const QString start = QStringLiteral("0123456789").repeated(700);
    const QString end = QStringLiteral("abcdefghij").repeated(700) + u'%';
    Bench bench(Run::Plain, true, flash_script(out_command(start + end + u'\n')));
    FlasherApp& app = bench.app();
    QPlainTextEdit* pane = app.output_text;
    QVERIFY(ui_test::show_window(app));
    app.start_flashing();
    QVERIFY(bench.wait_until_idle());

    QTextCursor cursor = pane->textCursor();
    cursor.setPosition(pane->document()->find(QStringLiteral("9a")).selectionStart() + 1);
    pane->setTextCursor(cursor);
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_Return);
    QVERIFY(bench.log() == start + u'\n' + end + u'\n' + sentence + u'\n');
}

void TestLogPane::accessible_text_data() {
    QTest::addColumn<QString>("line"); // printed by the tool, then the ordinary sentence

    // 5,000 characters of `unit`, a progress line: the last is "%", and a surrogate pair that
    // would be cut before it is replaced by an "x".
    const auto progress_line = [](const QString& unit) {
        QString line = repeated_to(unit, 4999).left(4999);
        if (line.back().isHighSurrogate())
            line.back() = u'x';
        return line + u'%';
    };
    QTest::newRow("5,000 characters without spaces") << progress_line(QStringLiteral("0123456789"));
    QTest::newRow("5,000 characters of words") << progress_line(QStringLiteral("Writing "));
    QTest::newRow("5,000 Chinese characters") << progress_line(chinese);
#ifndef Q_OS_WIN
    // Surrogate pairs and combining marks near the block ends.
    QTest::newRow("5,000 mixed characters") << progress_line(mixed);
#endif
}

// A screen reader reads the tool's long line as the tool wrote it, without the pane's own
// breaks, and its offsets are those of that text: the caret, a selection it makes, and text it
// inserts land where they would in the line.
void TestLogPane::accessible_text() {
    QFETCH(QString, line);
    QCOMPARE(line.size(), 5000);

    Bench bench(Run::Plain, true, flash_script(out_command(line + u'\n')));
    QPlainTextEdit* pane = bench.app().output_text;
    QVERIFY(ui_test::show_window(bench.app()));
    bench.app().start_flashing();
    QVERIFY(bench.wait_until_idle());
    const QString log = line + u'\n' + sentence + u'\n';
    QVERIFY(bench.log() == log);
    QVERIFY(pane->document()->blockCount() > 4); // the line is held in more than one block

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("输出信息"));
    QVERIFY(accessible->text(QAccessible::Value) == log);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), log.size());
    QVERIFY(text->text(0, text->characterCount()) == log);
    QVERIFY(text->text(2000, 4000) == line.mid(2000, 2000));
    int start = -1;
    int end = -1;
    QVERIFY(text->textAtOffset(4500, QAccessible::LineBoundary, &start, &end) == line + u'\n');
    QCOMPARE(std::pair(start, end), std::pair(0, 5001));
    QVERIFY(text->textAfterOffset(4500, QAccessible::LineBoundary, &start, &end) ==
            sentence + u'\n');
    QCOMPARE(start, 5001);

    // The operator's caret at the line's end, as the screen reader tells it.
    QTextCursor cursor(pane->document());
    cursor.setPosition(pane->document()->find(sentence).selectionStart());
    cursor.movePosition(QTextCursor::PreviousCharacter);
    pane->setTextCursor(cursor);
    QCOMPARE(text->cursorPosition(), 5000);
    // A selection made by the screen reader copies as the same part of the line.
    text->setSelection(0, 1000, 4500);
    int selection_start = -1;
    int selection_end = -1;
    text->selection(0, &selection_start, &selection_end);
    QCOMPARE(std::pair(selection_start, selection_end), std::pair(1000, 4500));
    pane->setFocus();
    QTest::keySequence(pane, QKeySequence::Copy);
    QVERIFY(QGuiApplication::clipboard()->text() == line.mid(1000, 3500));
    // Text it inserts goes where pasting it would.
    accessible->editableTextInterface()->insertText(4500, QStringLiteral("note"));
    QVERIFY(bench.log() ==
            line.left(4500) + QStringLiteral("note") + line.mid(4500) + u'\n' + sentence + u'\n');
}

void TestLogPane::no_undo_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("undo") << QKeySequence(QKeySequence::Undo);
    QTest::newRow("redo") << QKeySequence(QKeySequence::Redo);
    QTest::newRow("Ctrl+Z") << QKeySequence(Qt::CTRL | Qt::Key_Z);
}

// The operator types into the pane while a job appends to it; undo and redo change nothing,
// in this job and the next one.
void TestLogPane::no_undo() {
    QFETCH(QKeySequence, keys);

    const QString first = QStringLiteral("Writing at 0x00002000... (50 %)");
    const QString last = QStringLiteral("Writing at 0x00002000... (100 %)");
    Bench bench(Run::Plain, true);
    FlasherApp& app = bench.app();
    QPlainTextEdit* pane = app.output_text;
    QVERIFY(ui_test::show_window(app));

    for (const QString& gate : {QStringLiteral("go"), QStringLiteral("go2")}) {
        bench.resources.set_script(
            QStringLiteral("line %1\nawait %2\nline %3\nexit 0").arg(first, gate, last));
        app.start_flashing();
        QTRY_VERIFY(bench.log().contains(first));
        pane->setFocus();
        QTest::keyClicks(pane, QStringLiteral("note "));
        bench.resources.release(gate);
        QVERIFY(bench.wait_until_idle());
        const QString typed_and_appended = bench.log();
        QVERIFY(typed_and_appended.contains(QStringLiteral("note ")));
        QVERIFY(typed_and_appended.endsWith(last + u'\n'));

        QTest::keySequence(pane, keys);
        QTest::keySequence(pane, keys);
        QCOMPARE(bench.log(), typed_and_appended);
        QVERIFY(!pane->document()->isUndoRedoEnabled());
        QVERIFY(!pane->document()->isUndoAvailable());
        QVERIFY(!pane->isReadOnly());
    }
}

QTEST_MAIN(TestLogPane)
#include "test_log_pane.moc"
