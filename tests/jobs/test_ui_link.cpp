// The UI link's bounded queue: a worker that posts faster than the UI thread runs its calls is
// held back at the bound, every call still runs once and in order, and neither a closing link
// nor a read can leave it waiting for good.
#include "jobs/ui_link.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits without running the event loop, so that nothing drains the link meanwhile. A guard
// against a hang, not a measurement: the conditions waited for come within milliseconds.
template <typename Condition> bool wait_without_events(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

class TestUiLink : public QObject {
    Q_OBJECT

private slots:
    void full_queue_holds_the_worker_back_data();
    void full_queue_holds_the_worker_back();
    void slow_lines_wait_in_fewer_numbers_data();
    void slow_lines_wait_in_fewer_numbers();
    void closing_ends_the_wait_data();
    void closing_ends_the_wait();
    void ui_thread_never_waits();
};

void TestUiLink::full_queue_holds_the_worker_back_data() {
    QTest::addColumn<qsizetype>("max_calls");
    QTest::addColumn<qsizetype>("max_bytes");
    QTest::addColumn<QList<qsizetype>>("weights"); // one post each, in order
    QTest::addColumn<int>("read_before"); // a read before this post (beyond the fill); -1: none
    QTest::addColumn<qsizetype>("fill_calls"); // waiting before anything has run
    QTest::addColumn<qsizetype>("fill_bytes");
    QTest::addColumn<qsizetype>("peak_bytes"); // the most bytes that ever waited

    QTest::newRow("count bound") << qsizetype(4) << qsizetype(1 << 20) << QList<qsizetype>(20, 10)
                                 << -1 << qsizetype(4) << qsizetype(40) << qsizetype(40);
    QTest::newRow("byte bound") << qsizetype(100) << qsizetype(100) << QList<qsizetype>(20, 30)
                                << -1 << qsizetype(3) << qsizetype(90) << qsizetype(90);
    QTest::newRow("a call heavier than the byte bound waits for an empty queue")
        << qsizetype(100) << qsizetype(100) << QList<qsizetype>{30, 500, 30} << -1 << qsizetype(1)
        << qsizetype(30) << qsizetype(500);
    QTest::newRow("a read waits its turn and still gets its value")
        << qsizetype(4) << qsizetype(1 << 20) << QList<qsizetype>(12, 1) << 6 << qsizetype(4)
        << qsizetype(4) << qsizetype(4);
    QTest::newRow("a read as the first call beyond the bound")
        << qsizetype(4) << qsizetype(1 << 20) << QList<qsizetype>(8, 1) << 4 << qsizetype(4)
        << qsizetype(4) << qsizetype(4);
}

void TestUiLink::full_queue_holds_the_worker_back() {
    QFETCH(qsizetype, max_calls);
    QFETCH(qsizetype, max_bytes);
    QFETCH(QList<qsizetype>, weights);
    QFETCH(int, read_before);
    QFETCH(qsizetype, fill_calls);
    QFETCH(qsizetype, fill_bytes);
    QFETCH(qsizetype, peak_bytes);

    QObject receiver;
    const auto link = std::make_shared<UiLink>(&receiver, UiLink::Limits{max_calls, max_bytes});
    QList<int> ran; // touched on this thread only, by the calls
    std::atomic<int> posted = 0;
    std::optional<int> read_value;
    std::thread worker([&] {
        for (int i = 0; i < weights.size(); ++i) {
            if (i == read_before)
                read_value = link->read<int>([&] { return int(ran.size()); });
            if (!link->post([&ran, i] { ran << i; }, weights[i]))
                return;
            ++posted;
        }
    });

    // Nothing runs the calls yet: the worker fills the queue up to the bound and waits there.
    QVERIFY(wait_without_events([&] { return posted == fill_calls; }));
    QCOMPARE(link->peak_waiting_calls(), fill_calls);
    QCOMPARE(link->peak_waiting_bytes(), fill_bytes);
    QCOMPARE(ran, QList<int>{});

    QList<int> all;
    for (int i = 0; i < weights.size(); ++i)
        all << i;
    QTRY_COMPARE(ran, all);
    worker.join();
    QCOMPARE(posted.load(), int(weights.size()));
    QCOMPARE(link->peak_waiting_calls(), fill_calls);
    QCOMPARE(link->peak_waiting_bytes(), peak_bytes);
    if (read_before >= 0)
        QCOMPARE(read_value, std::optional<int>(read_before));
}

void TestUiLink::slow_lines_wait_in_fewer_numbers_data() {
    QTest::addColumn<int>("line_ms");     // how long each line takes to show
    QTest::addColumn<qsizetype>("least"); // the fewest and most lines that wait at one time
    QTest::addColumn<qsizetype>("most");

    // 50 ms of waiting lines at 10 ms (or more, on a loaded machine) each: five at most.
    QTest::newRow("slow lines wait by the time bound") << 10 << qsizetype(1) << qsizetype(5);
    QTest::newRow("quick lines wait by the count bound") << 0 << qsizetype(20) << qsizetype(20);
}

// Once the link has seen what lines cost to show, it lets only as many wait as will show
// within its time bound, each still running once and in order.
void TestUiLink::slow_lines_wait_in_fewer_numbers() {
    QFETCH(int, line_ms);
    QFETCH(qsizetype, least);
    QFETCH(qsizetype, most);

    QObject receiver;
    const auto link = std::make_shared<UiLink>(&receiver, UiLink::Limits{20, 1 << 20, 50ms});
    QList<int> ran;
    const auto line = [&ran, line_ms](int i) {
        return [&ran, line_ms, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(line_ms));
            ran << i;
        };
    };
    QVERIFY(link->post(line(0), 1000)); // on the UI thread: timed when it runs
    QTRY_COMPARE(ran, QList<int>{0});

    std::atomic<int> posted = 0;
    std::thread worker([&] {
        for (int i = 1; i <= 40; ++i) {
            if (!link->post(line(i), 1000))
                return;
            ++posted;
        }
    });
    QVERIFY(wait_without_events([&] { return posted >= least; }));
    std::this_thread::sleep_for(100ms); // the worker would fill the queue meanwhile
    QVERIFY2(posted <= most, qPrintable(QString::number(posted)));
    QVERIFY(link->foretold_waiting_time() <= 50ms || posted == 1);

    QList<int> all;
    for (int i = 0; i <= 40; ++i)
        all << i;
    QTRY_COMPARE_WITH_TIMEOUT(ran, all, 20000);
    worker.join();
    QVERIFY(link->peak_waiting_calls() <= most);
}

void TestUiLink::closing_ends_the_wait_data() {
    QTest::addColumn<bool>("waits_in_a_read");
    QTest::newRow("post") << false;
    QTest::newRow("read") << true;
}

// The window goes while the worker waits for room: its post or read gives up at once.
void TestUiLink::closing_ends_the_wait() {
    QFETCH(bool, waits_in_a_read);

    QObject receiver;
    const auto link = std::make_shared<UiLink>(&receiver, UiLink::Limits{2, 1 << 20});
    bool ran = false;
    auto worker = std::async(std::launch::async, [&] {
        link->post([&] { ran = true; });
        link->post([&] { ran = true; });
        if (waits_in_a_read)
            return link->read<int>([] { return 1; }).has_value();
        return link->post([&] { ran = true; });
    });
    QVERIFY(wait_without_events([&] { return link->peak_waiting_calls() == 2; }));
    QCOMPARE(worker.wait_for(0s), std::future_status::timeout);

    link->close();
    QCOMPARE(worker.wait_for(20s), std::future_status::ready);
    QCOMPARE(worker.get(), false);
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    QVERIFY(!link->post([] {}, 0));
    // Dropped: the two calls that waited, the worker's post that waited for room (a read that
    // gives up is no call), and the post after the close.
    QCOMPARE(link->dropped_calls(), waits_in_a_read ? 3 : 4);
}

// On the UI thread a post never waits (nothing else would run the calls) and a read reads
// directly.
void TestUiLink::ui_thread_never_waits() {
    QObject receiver;
    const auto link = std::make_shared<UiLink>(&receiver, UiLink::Limits{3, 10});
    QList<int> ran;
    for (int i = 0; i < 10; ++i)
        QVERIFY(link->post([&ran, i] { ran << i; }, 5));
    QCOMPARE(link->read<int>([] { return 7; }), std::optional<int>(7));
    QCOMPARE(link->peak_waiting_calls(), 10);
    QCOMPARE(ran, QList<int>{});
    QTRY_COMPARE(ran, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

QTEST_GUILESS_MAIN(TestUiLink)
#include "test_ui_link.moc"
