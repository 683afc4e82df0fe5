// A job whose worker thread cannot be started fails through the usual failure report and
// leaves the window idle, ready for the next job. The failure is a real one of QThread::start:
// a stack size that the system refuses.
#include "jobs/job_bench.h"

#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

using namespace job_test;

namespace {

const QString failure = QStringLiteral("The job's worker thread could not be started");

} // namespace

class TestWorkerStart : public JobTestCase {
    Q_OBJECT
private slots:
    void failed_start_is_reported_data();
    void failed_start_is_reported();
};

void TestWorkerStart::failed_start_is_reported_data() {
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<Run>("run");
    QTest::newRow("flash, packaged built-in image") << JobKind::Flash << Run::Packaged;
    QTest::newRow("flash, plain run") << JobKind::Flash << Run::Plain;
    QTest::newRow("erase") << JobKind::Erase << Run::Plain;
}

void TestWorkerStart::failed_start_is_reported() {
#ifdef Q_OS_WIN
    QSKIP("Windows takes any stack size, rounding it up: none is refused");
#endif
    QFETCH(JobKind, job);
    QFETCH(Run, run);

    Bench bench(run, true, QStringLiteral("exit 0"));
    const auto jobs = bench.app().jobs();
    jobs->set_worker_stack_size(1); // far below the system's least
    // Qt's own message names the system's reason.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^QThread::start: ")));
    bench.start(job);
    QVERIFY(bench.wait_until_idle());

    const auto question = job == JobKind::Flash ? box::flash_builtin : box::erase;
    QCOMPARE(bench.seen(), (Seen{{question, box::failure(failure)},
                                 QStringLiteral("错误: ") + failure,
                                 QStringLiteral("错误: ") + failure + u'\n'}));
    QVERIFY(bench.app().flash_button->isEnabled());
    QVERIFY(bench.app().erase_button->isEnabled());
    QCOMPARE(bench.app().progress->maximum(), 100);
    QVERIFY(!bench.tool_started());
    QCOMPARE(JobController::running_workers(), 0);

    // Idle indeed: the next job runs.
    jobs->set_worker_stack_size(0);
    bench.start(job);
    QVERIFY(bench.wait_until_idle());
    QVERIFY(bench.tool_started());
    QCOMPARE(bench.status(), job == JobKind::Flash ? QStringLiteral("烧录成功完成")
                                                   : QStringLiteral("擦除成功完成"));
    QCOMPARE(temporary_copies_under(temp_.path()), QStringList());
}

QTEST_MAIN(TestWorkerStart)
#include "test_worker_start.moc"
