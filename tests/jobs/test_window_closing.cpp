// Closing the window: at once when idle, after a question while a job runs; the tool is
// stopped, a temporary copy of the built-in image removed, late posts of the worker dropped.
#include "app/startup.h"
#include "jobs/job_bench.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace job_test;

namespace {

using Shown = ScriptedDialogs::Shown;

const Shown close_question = box::close_during_job;
const Shown flashed = box::success(QStringLiteral("固件烧录完成"));

// Swallows the calls posted onto the UI thread's event loop while it is installed, so that a
// test can hold a posted result back from its handler.
class PostSwallower : public QObject {
public:
    PostSwallower() { QCoreApplication::instance()->installEventFilter(this); }
    ~PostSwallower() override { QCoreApplication::instance()->removeEventFilter(this); }
    int swallowed = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            ++swallowed;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestWindowClosing : public JobTestCase {
    Q_OBJECT
private slots:
    void closes_at_once_when_idle_data();
    void closes_at_once_when_idle();
    void close_before_the_tool_started();
    void cancel_lets_the_job_go_on();
    void ok_stops_the_tool_and_removes_the_copy();
    void tool_ended_but_result_not_handled_still_asks();
    void late_posts_are_dropped();
    void closing_stops_a_tool_after_unreadable_output_data();
    void closing_stops_a_tool_after_unreadable_output();
    void finish_kills_a_tool_that_ignores_termination();
    void close_while_the_copy_is_made_data();
    void close_while_the_copy_is_made();
};

void TestWindowClosing::closes_at_once_when_idle_data() {
    QTest::addColumn<bool>("after_a_job");
    QTest::newRow("no job yet") << false;
    QTest::newRow("after a job") << true;
}

void TestWindowClosing::closes_at_once_when_idle() {
    QFETCH(bool, after_a_job);

    Bench bench(Run::Packaged, true, QStringLiteral("exit 0"));
    QList<Shown> boxes;
    if (after_a_job) {
        bench.start(JobKind::Flash);
        QVERIFY(bench.wait_until_idle());
        QVERIFY(bench.app().jobs()->process());
        boxes = {box::flash_builtin, flashed};
    }
    QCOMPARE(bench.boxes(), boxes);
    QVERIFY(bench.root->close() == false); // the handler decides, by destroying it
    QCOMPARE(bench.boxes(), boxes);        // no question
    QTRY_VERIFY(bench.root.isNull());
}

// Busy, but no tool has been started in this run yet: no question, and the job starts none.
void TestWindowClosing::close_before_the_tool_started() {
    Bench bench(Run::Packaged, true, QStringLiteral("exit 0"));
    bench.start(JobKind::Flash);
    // The worker waits for the UI thread to read the selections, so nothing has started yet.
    QVERIFY(bench.app().flashing);
    QVERIFY(!bench.app().jobs()->process());
    bench.app().on_closing();
    QCOMPARE(bench.boxes(), QList<Shown>{box::flash_builtin}); // only the start question
    QTRY_VERIFY(bench.root.isNull());
    QTRY_COMPARE(JobController::running_workers(), 0);
    QVERIFY(!bench.tool_started());
    QVERIFY(!bench.app().jobs()->process());
    QCOMPARE(temporary_copies_under(QDir::tempPath()), QStringList());
}

void TestWindowClosing::cancel_lets_the_job_go_on() {
    Bench bench(Run::Packaged, true,
                QStringLiteral("await go\nline Writing at 0x00002000... (100 %)\nexit 0"));
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.tool_started());
    const QString copy_dir = bench.app().jobs()->temp_firmware_path();
    QVERIFY(!copy_dir.isEmpty());

    bench.dialogs().answers = {false};
    bench.app().on_closing();
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
    QVERIFY(QFileInfo::exists(copy_dir));
    QTest::qWait(0);
    QVERIFY(!bench.root.isNull());
    QVERIFY(bench.app().flashing);

    bench.resources.release();
    QVERIFY(bench.wait_until_idle());
    QCOMPARE(bench.seen(), (Seen{{box::flash_builtin, close_question, flashed},
                                 "烧录成功完成",
                                 "Writing at 0x00002000... (100 %)\n"}));
    QVERIFY(!QFileInfo::exists(copy_dir));
    QVERIFY(!bench.root.isNull());
}

void TestWindowClosing::ok_stops_the_tool_and_removes_the_copy() {
    Bench bench(Run::Packaged, true, QStringLiteral("line Chip is ESP32-C5\nhang"));
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.log().contains(QStringLiteral("Chip")));
    const auto tool = bench.app().jobs()->process();
    QVERIFY(tool);
    const QString copy_dir = bench.app().jobs()->temp_firmware_path();
    QVERIFY(QFileInfo(copy_dir).isDir());
    QCOMPARE(stand_ins_under(QDir::tempPath()), QStringList{QString::number(tool->pid())});

    bench.dialogs().answers = {true};
    bench.root->close();
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
    QVERIFY(!QFileInfo::exists(copy_dir)); // removed by the handler itself
    QTRY_VERIFY(bench.root.isNull());
    QTRY_VERIFY(tool->ended());
    QVERIFY(process_gone(tool->pid()));
    QTRY_COMPARE(JobController::running_workers(), 0);
    // Nothing of the job was reported after the window went.
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
    QVERIFY(bench.app().flashing);
}

// The tool has ended and its result is on its way, but no result handler has run yet: the
// job still counts as running.
void TestWindowClosing::tool_ended_but_result_not_handled_still_asks() {
    Bench bench(Run::Packaged, true, QStringLiteral("await go\nexit 0"));
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.tool_started());
    const auto tool = bench.app().jobs()->process();
    QVERIFY(tool);
    {
        PostSwallower hold_back;
        bench.resources.release();
        QTRY_COMPARE(JobController::running_workers(), 0);
        QVERIFY(tool->ended());
        // The worker has posted the result before it ended; it reaches the event loop at the
        // next round of events.
        QTRY_COMPARE(hold_back.swallowed, 1);
    }
    QVERIFY(bench.app().flashing);
    QVERIFY(bench.app().jobs()->temp_firmware_path().isEmpty());

    bench.dialogs().answers = {true};
    bench.app().on_closing();
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
    QTRY_VERIFY(bench.root.isNull());
}

// The window closes, and then the application object goes, while the worker still posts
// lines and reads the chip for them: what it posts from then on is dropped, and nothing of it
// reaches the operator.
void TestWindowClosing::late_posts_are_dropped() {
    Bench bench(Run::Packaged, true,
                QStringLiteral("repeat 200000 Writing at 0x{i}... (5 %)\\n\n"
                               "repeat 200000 %1\\n\nhang")
                    .arg(no_device_line));
    bench.start(JobKind::Flash);
    QTRY_VERIFY(bench.log().contains(u'%'));
    const auto tool = bench.app().jobs()->process();
    QVERIFY(tool);
    const auto link = bench.app().jobs()->link(); // outlives the application object
    QCOMPARE(link->dropped_calls(), 0);
    // The UI thread runs no event until the worker has posted more lines, however slowly a
    // loaded machine lets the tool write them: they wait in the link when the window goes.
    for (QDeadlineTimer deadline(20000); link->waiting_calls() == 0 && !deadline.hasExpired();)
        QThread::msleep(5);
    QVERIFY(link->waiting_calls() > 0);

    bench.dialogs().answers = {true};
    bench.app().on_closing();
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
    QTRY_VERIFY(bench.root.isNull());
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
    bench.destroy_app(); // the application object goes too
    QTRY_VERIFY(tool->ended());
    QTRY_COMPARE(JobController::running_workers(), 0);
    QTest::qWait(0);
    QVERIFY(!link->is_open());
    // The flood was still coming when the window went: its lines were dropped, not shown.
    QVERIFY2(link->dropped_calls() > 0, qPrintable(QString::number(link->dropped_calls())));
}

void TestWindowClosing::closing_stops_a_tool_after_unreadable_output_data() {
    QTest::addColumn<QString>("unreadable");
    QTest::newRow("undecodable byte") << "out \\xff\\n";
    QTest::newRow("line past 64 MiB") << "repeat 6710887 0123456789";
}

// After output it cannot show, the job drains the tool's output and waits for its end; the
// operator can still close the window, which stops the tool, and nothing is reported.
void TestWindowClosing::closing_stops_a_tool_after_unreadable_output() {
    QFETCH(QString, unreadable);

    Bench bench(Run::Packaged, true,
                QStringLiteral("line Chip is ESP32-C5\n%1\n"
                               "repeat 300000 Writing at 0x{i}... (50 %)\\n\n"
                               "stamp drained\nhang")
                    .arg(unreadable));
    bench.start(JobKind::Flash);
    // The stand-in gets past its flood only while the job reads and drops its output.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bench.resources.file(QStringLiteral("drained"))),
                             60000);
    const auto tool = bench.app().jobs()->process();
    QVERIFY(tool);
    QVERIFY(!tool->ended());
    QCOMPARE(bench.status(), QStringLiteral("烧录中..."));
    // On Windows the stand-in can get there before the line is shown: Qt's pipe reader there
    // reads the tool's output ahead of the job.
    QTRY_COMPARE(bench.log(), QStringLiteral("Chip is ESP32-C5\n"));
    const QString copy_dir = bench.app().jobs()->temp_firmware_path();
    QVERIFY(QFileInfo(copy_dir).isDir());

    bench.dialogs().answers = {true};
    bench.app().on_closing();
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
    QTRY_VERIFY(bench.root.isNull());
    QTRY_VERIFY(tool->ended());
    QVERIFY(process_gone(tool->pid()));
    QTRY_COMPARE(JobController::running_workers(), 0);
    QVERIFY(!QFileInfo::exists(copy_dir));
    // Nothing was reported after the close question.
    QCOMPARE(bench.boxes(), (QList<Shown>{box::flash_builtin, close_question}));
}

// After the window has gone, main() gives a running job a grace period and then kills a
// tool that did not end when asked, so that the process can end normally.
void TestWindowClosing::finish_kills_a_tool_that_ignores_termination() {
#ifdef Q_OS_WIN
    QSKIP("Windows stops the tool with TerminateProcess, which a program cannot ignore");
#endif
    Bench bench(Run::Plain, false, QStringLiteral("ignore-term\nline Chip is ESP32-C5\nhang"));
    bench.start(JobKind::Erase);
    QTRY_VERIFY(bench.log().contains(QStringLiteral("Chip")));
    const auto jobs = bench.app().jobs(); // outlives the application object, as in main()
    const auto tool = jobs->process();
    QVERIFY(tool);

    bench.dialogs().answers = {true};
    bench.app().on_closing();
    QTRY_VERIFY(bench.root.isNull());
    bench.destroy_app();
    QVERIFY(!tool->ended()); // the termination signal was ignored
    QCOMPARE(jobs->finish(7), 7);
    QVERIFY(tool->ended());
    QVERIFY(process_gone(tool->pid()));
    QCOMPARE(JobController::running_workers(), 0);
}

void TestWindowClosing::close_while_the_copy_is_made_data() {
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("app_gone");
    QTest::newRow("no close: the job goes on") << false << false;
    QTest::newRow("close, then the copy returns") << true << false;
    QTest::newRow("close, the application object goes, then the copy returns") << true << true;
}

// The built-in image is a FIFO, so that its copy waits inside the worker until the test writes
// the image: the copy's directory exists, but no complete copy is named yet. (A copy that
// never returns is removed by finish() as the program leaves: test_program_ending.)
void TestWindowClosing::close_while_the_copy_is_made() {
#ifdef Q_OS_WIN
    QSKIP("needs a FIFO");
#else
    QFETCH(bool, close);
    QFETCH(bool, app_gone);

    ResourceDir resources;
    resources.set_script(QStringLiteral("exit 0"));
    const QString image = resources.file(QStringLiteral("ESP32-C5_mpy.bin"));
    QCOMPARE(::mkfifo(QFile::encodeName(image), 0600), 0);
    Bench window(RunLocation{resources.path()});
    const auto jobs = window.app().jobs();
    window.app().start_flashing();
    QTRY_VERIFY(!jobs->copy_in_progress().isEmpty());
    const QString dir = jobs->copy_in_progress();
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList{QFileInfo(dir).fileName()});
    QVERIFY(jobs->temp_firmware_path().isEmpty());

    if (close) {
        window.app().on_closing();
        // Only the start question: no tool runs yet.
        QCOMPARE(window.dialogs().shown, QList<Shown>{box::flash_builtin});
        QTRY_VERIFY(window.root.isNull());
        if (app_gone)
            window.destroy_app();
    }
    {
        // Opened for reading too, so that the FIFO always has a reader: the worker's copy,
        // which the open lets go on, may find no data yet and end before the image is written
        // (a copy reads a FIFO only as far as it holds data), and a write with no reader left
        // would kill this test with SIGPIPE.
        QFile writer(image);
        QVERIFY(writer.open(QIODevice::ReadWrite));
        QCOMPARE(writer.write(QByteArray(4096, '\x5a')), 4096);
    }
    if (!close) {
        QVERIFY(window.wait_until_idle());
        QCOMPARE(window.app().status_var.get(), QStringLiteral("烧录成功完成"));
        QCOMPARE(window.dialogs().shown, (QList<Shown>{box::flash_builtin, flashed}));
    }
    QTRY_COMPARE(JobController::running_workers(), 0);
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList());
    QVERIFY(jobs->copy_in_progress().isEmpty());
    QVERIFY(jobs->temp_firmware_path().isEmpty());
    QCOMPARE(!resources.recorded().isEmpty(), !close);
#endif
}

QTEST_MAIN(TestWindowClosing)
#include "test_window_closing.moc"
