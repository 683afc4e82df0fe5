// The log pane of a shown window: long lines from the tool go in whole and the window gets
// through them; ordinary lines wrap at word boundaries; the pane keeps no undo history.
#include "jobs/job_bench.h"
#include "ui/ui_helpers.h"

#include <QAbstractTextDocumentLayout>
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

} // namespace

class TestLogPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void long_lines_data();
    void long_lines();
    void no_undo_data();
    void no_undo();

private:
    PrivateTemp temp_;
};

void TestLogPane::initTestCase() {
    QCOMPARE(QDir::tempPath(), temp_.path());
}

void TestLogPane::cleanupTestCase() {
    QTRY_COMPARE(stand_ins_under(temp_.path()), QStringList());
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList());
}

void TestLogPane::long_lines_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("ordinary_only");

    const QString digits = QStringLiteral("0123456789");
    const QString words = QStringLiteral("abcdefghi ");
    const QString tail = sentence + u'\n';
    QTest::newRow("ordinary lines") << flash_script({}) << tail << true;
    QTest::newRow("1 MB without spaces")
        << flash_script(QStringLiteral("repeat 104858 %1\nline %\n").arg(digits))
        << digits.repeated(104858) + QStringLiteral("%\n") + tail << false;
    QTest::newRow("10 MB without spaces")
        << flash_script(QStringLiteral("repeat 1048576 %1\nline %\n").arg(digits))
        << digits.repeated(1048576) + QStringLiteral("%\n") + tail << false;
    QTest::newRow("1 MB of words")
        << flash_script(QStringLiteral("repeat 104858 abcdefghi\\x20\nline %\n"))
        << words.repeated(104858) + QStringLiteral("%\n") + tail << false;
}

// The tool's long line reaches the shown pane whole and the job ends; after it, a new job's
// ordinary lines wrap at word boundaries again.
void TestLogPane::long_lines() {
    QFETCH(QString, script);
    QFETCH(QString, log);
    QFETCH(bool, ordinary_only);

    Bench bench(Run::Plain, true, script);
    QVERIFY(ui_test::show_window(bench.app()));
    bench.app().start_flashing();
    QVERIFY(bench.window->wait_until_idle(120000));
    QCOMPARE(bench.status(), QStringLiteral("烧录成功完成"));
    QVERIFY(bench.log() == log); // not QCOMPARE: a failure would print megabytes
    QCOMPARE(bench.log().size(), log.size());
    if (ordinary_only)
        QVERIFY(wraps_at_words(bench.app().output_text, sentence));

    bench.resources.set_script(flash_script({}));
    bench.app().start_flashing();
    QVERIFY(bench.window->wait_until_idle());
    QCOMPARE(bench.log(), sentence + u'\n');
    QVERIFY(wraps_at_words(bench.app().output_text, sentence));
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
        QVERIFY(bench.window->wait_until_idle());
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
