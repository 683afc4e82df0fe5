// The worker's way to the UI thread.
//
// The worker never holds the application object. It posts calls through a UiLink, which runs
// them on the UI thread, in the order posted, while the link is open: the calls wait in the
// link's own queue, and one queued wake-up on the receiver (an object of the UI thread) runs
// them. Closing the link (when the window goes) drops the calls still waiting and every later
// post, and makes waiting reads give up. The owner closes the link before it deletes the
// receiver.
//
// The queue is bounded: a worker that posts (or reads) while `limits.calls` calls, or calls
// weighing `limits.bytes`, or calls that will take `limits.time` to run, are waiting, waits
// until the UI thread has run enough of them. A worker that reads a tool's output thus stops
// reading, the pipe fills and the tool itself is held back, however fast it prints. A call
// heavier than the byte or time limit alone still goes in once the queue is empty. The wait
// ends at once when the link closes; the UI thread never waits.
//
// The time the waiting calls will take is foretold from the calls that carried bytes (lines
// for the log pane): the link times each of them on the UI thread and keeps a running figure
// of UI time per byte, a fixed weight per call included. Lines whose characters cost more to
// show (scripts that need shaping, tabs) thus wait in smaller numbers than plain ones, so that
// whatever they look like, what comes after them (the result) is not held back for long.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class UiLink : public std::enable_shared_from_this<UiLink> {
public:
    struct Limits {
        // What the log pane appends in a few tens of milliseconds, so that the result still
        // comes right after the tool's last line.
        qsizetype calls = 512;
        qsizetype bytes = 8 * 1024 * 1024;
        // The UI time the waiting calls may take, as the link foretells it.
        std::chrono::nanoseconds time = std::chrono::milliseconds(100);
    };

    explicit UiLink(QObject* receiver) : UiLink(receiver, Limits()) {}
    UiLink(QObject* receiver, Limits limits) : receiver_(receiver), limits_(limits) {}

    // Queues `call` onto the UI thread with zero delay; `bytes` is what it holds (a line's
    // text), for the byte limit. On a worker it first waits for room in the queue; on the UI
    // thread it returns at once. False once closed.
    bool post(std::function<void()> call, qsizetype bytes = 0) {
        std::unique_lock lock(mutex_);
        if (!wait_for_room(lock, bytes)) {
            ++dropped_calls_;
            return false;
        }
        push_locked(std::move(call), bytes);
        return true;
    }

    // Runs `read` on the UI thread and waits for its value; nothing once the link is closed
    // or the receiver went away before the call ran. Called on the UI thread, it reads
    // directly.
    template <typename T> std::optional<T> read(std::function<T()> read_on_ui) {
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> value = promise->get_future();
        {
            std::unique_lock lock(mutex_);
            if (!receiver_)
                return std::nullopt;
            if (on_ui_thread_locked())
                return read_on_ui();
            if (!wait_for_room(lock, 0))
                return std::nullopt;
            // The promise lives in the queued call: when close() drops the call, the promise
            // breaks and the wait below ends.
            push_locked([promise, read_on_ui] { promise->set_value(read_on_ui()); }, 0);
        }
        promise.reset();
        try {
            return value.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }

    bool is_open() const {
        std::lock_guard lock(mutex_);
        return receiver_ != nullptr;
    }

    // Any thread (the end of the program closes it from a watcher or an exit handler); the
    // owner closes it on the UI thread before it deletes the receiver.
    void close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
        dropped_calls_ += qsizetype(calls_.size());
        calls_.clear(); // breaks the promises of waiting reads
        waiting_bytes_ = 0;
        waiting_weight_ = 0;
        room_.notify_all();
    }

    Limits limits() const { return limits_; }
    // The calls waiting in the queue now.
    qsizetype waiting_calls() const {
        std::lock_guard lock(mutex_);
        return qsizetype(calls_.size());
    }
    // The most calls, and the most bytes, that waited in the queue at one time so far.
    qsizetype peak_waiting_calls() const {
        std::lock_guard lock(mutex_);
        return peak_calls_;
    }
    qsizetype peak_waiting_bytes() const {
        std::lock_guard lock(mutex_);
        return peak_bytes_;
    }
    // The calls dropped so far: those still waiting when the link closed, and every later post.
    qsizetype dropped_calls() const {
        std::lock_guard lock(mutex_);
        return dropped_calls_;
    }
    // The UI time the calls now waiting will take, as the link foretells it (zero before it
    // has timed a call that carried bytes).
    std::chrono::nanoseconds foretold_waiting_time() const {
        std::lock_guard lock(mutex_);
        return foretold_locked(waiting_weight_);
    }
    // The longest time the calls waiting at one time so far were foretold to take.
    std::chrono::nanoseconds peak_foretold_time() const {
        std::lock_guard lock(mutex_);
        return peak_time_;
    }

private:
    struct Call {
        std::function<void()> run;
        qsizetype bytes;
    };

    // What a call that carries bytes weighs for the time figure: its bytes and a fixed part
    // for the work every line costs whatever its length.
    static constexpr double call_weight = 256;
    static double weight(qsizetype bytes) { return bytes > 0 ? double(bytes) + call_weight : 0; }
    // Until the link has timed a call, this many wait at most.
    static constexpr qsizetype untimed_calls = 32;
    // How much of the running figure each new timing makes up.
    static constexpr double timing_share = 1.0 / 8;

    // The calls run in the order posted, on the UI thread, through one queued wake-up at a
    // time. A wake-up runs calls for at most one time slice and then queues itself again,
    // so that timers, paints and input get their turn however fast the worker posts. A call that
    // opens a modal box lets later calls run in the box's event loop, in order.
    static constexpr std::chrono::milliseconds slice{8};

    bool on_ui_thread_locked() const { return QThread::currentThread() == receiver_->thread(); }

    std::chrono::nanoseconds foretold_locked(double weight) const {
        return std::chrono::nanoseconds(std::llround(ns_per_weight_ * weight));
    }

    // True while fewer calls than `calls`, fewer bytes than `bytes` and calls that will take
    // less time than `time` are waiting once `more` has joined them.
    bool within_locked(qsizetype calls, qsizetype bytes, std::chrono::nanoseconds time,
                       qsizetype more) const {
        const qsizetype waiting = qsizetype(calls_.size()) + 1;
        return waiting <= calls && waiting_bytes_ + more <= bytes &&
               (timed_ ? foretold_locked(waiting_weight_ + weight(more)) <= time
                       : waiting <= untimed_calls);
    }

    bool has_room_locked(qsizetype bytes) const {
        return calls_.empty() || within_locked(limits_.calls, limits_.bytes, limits_.time, bytes);
    }

    // A call that carried `bytes` took `took` on the UI thread.
    void timed_locked(qsizetype bytes, std::chrono::nanoseconds took) {
        const double per_weight = double(took.count()) / weight(bytes);
        ns_per_weight_ =
            timed_ ? ns_per_weight_ + timing_share * (per_weight - ns_per_weight_) : per_weight;
        timed_ = true;
    }

    // False once the link is closed. The UI thread never waits: it runs the calls itself.
    bool wait_for_room(std::unique_lock<std::mutex>& lock, qsizetype bytes) {
        if (!receiver_)
            return false;
        if (on_ui_thread_locked())
            return true;
        ++room_waiters_;
        room_.wait(lock, [&] { return !receiver_ || has_room_locked(bytes); });
        --room_waiters_;
        return receiver_ != nullptr;
    }

    void push_locked(std::function<void()> call, qsizetype bytes) {
        calls_.push_back({std::move(call), bytes});
        waiting_bytes_ += bytes;
        waiting_weight_ += weight(bytes);
        peak_calls_ = std::max(peak_calls_, qsizetype(calls_.size()));
        peak_bytes_ = std::max(peak_bytes_, waiting_bytes_);
        peak_time_ = std::max(peak_time_, foretold_locked(waiting_weight_));
        wake_locked();
    }

    void wake_locked() {
        if (wake_pending_)
            return;
        wake_pending_ = true;
        QMetaObject::invokeMethod(
            receiver_,
            [weak = weak_from_this()] {
                if (const auto self = weak.lock())
                    self->run_calls();
            },
            Qt::QueuedConnection);
    }

    void run_calls() {
        {
            std::lock_guard lock(mutex_);
            wake_pending_ = false; // a post from here on queues (at most) one more wake-up
            ++runs_;
        }
        auto now = std::chrono::steady_clock::now();
        const auto end = now + slice;
        qsizetype ran_bytes = 0; // of the call that ran last
        auto ran_since = now;
        std::uint64_t ran_in_run = 0;
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex_);
                // Timed unless the call let other calls run meanwhile (in a modal box's event
                // loop), whose time is not its own.
                if (ran_bytes > 0 && runs_ == ran_in_run)
                    timed_locked(ran_bytes, now - ran_since);
                if (!receiver_ || calls_.empty())
                    return;
                if (now >= end) {
                    wake_locked();
                    return;
                }
                call = std::move(calls_.front().run);
                ran_bytes = calls_.front().bytes;
                waiting_bytes_ -= ran_bytes;
                waiting_weight_ = calls_.size() == 1 ? 0 : waiting_weight_ - weight(ran_bytes);
                calls_.pop_front();
                ran_in_run = runs_;
                // A waiting worker is woken once half the queue is free again, not after
                // every call; an empty queue takes any call.
                if (room_waiters_ > 0 &&
                    (calls_.empty() ||
                     within_locked(limits_.calls / 2, limits_.bytes / 2, limits_.time / 2, 0)))
                    room_.notify_all();
            }
            ran_since = std::chrono::steady_clock::now();
            call();
            now = std::chrono::steady_clock::now();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable room_;
    QObject* receiver_;
    const Limits limits_;
    std::deque<Call> calls_;
    qsizetype waiting_bytes_ = 0;
    double waiting_weight_ = 0;
    double ns_per_weight_ = 0; // UI time per unit of weight, once timed_
    bool timed_ = false;
    std::uint64_t runs_ = 0; // run_calls() entered so far
    qsizetype peak_calls_ = 0;
    qsizetype peak_bytes_ = 0;
    qsizetype dropped_calls_ = 0;
    std::chrono::nanoseconds peak_time_{0};
    int room_waiters_ = 0;
    bool wake_pending_ = false;
};
