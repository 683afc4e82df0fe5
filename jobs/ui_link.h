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
// weighing `limits.bytes`, are waiting, waits until the UI thread has run enough of them. A
// worker that reads a tool's output thus stops reading, the pipe fills and the tool itself is
// held back, however fast it prints. A call heavier than the byte limit alone still goes in
// once the queue is empty. The wait ends at once when the link closes; the UI thread never
// waits.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

    // UI thread only, before the receiver is deleted.
    void close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
        dropped_calls_ += qsizetype(calls_.size());
        calls_.clear(); // breaks the promises of waiting reads
        waiting_bytes_ = 0;
        room_.notify_all();
    }

    Limits limits() const { return limits_; }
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

private:
    struct Call {
        std::function<void()> run;
        qsizetype bytes;
    };

    // The calls run in the order posted, on the UI thread, through one queued wake-up at a
    // time. A wake-up runs calls for at most one time slice and then queues itself again,
    // so that timers, paints and input get their turn however fast the worker posts. A call that
    // opens a modal box lets later calls run in the box's event loop, in order.
    static constexpr std::chrono::milliseconds slice{8};

    bool on_ui_thread_locked() const { return QThread::currentThread() == receiver_->thread(); }

    bool has_room_locked(qsizetype bytes) const {
        return calls_.empty() || (qsizetype(calls_.size()) < limits_.calls &&
                                  waiting_bytes_ + bytes <= limits_.bytes);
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
        peak_calls_ = std::max(peak_calls_, qsizetype(calls_.size()));
        peak_bytes_ = std::max(peak_bytes_, waiting_bytes_);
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
        }
        const auto end = std::chrono::steady_clock::now() + slice;
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex_);
                if (!receiver_ || calls_.empty())
                    return;
                if (std::chrono::steady_clock::now() >= end) {
                    wake_locked();
                    return;
                }
                call = std::move(calls_.front().run);
                waiting_bytes_ -= calls_.front().bytes;
                calls_.pop_front();
                // A waiting worker is woken once half the queue is free again, not after
                // every call; an empty queue takes any call.
                if (room_waiters_ > 0 &&
                    (calls_.empty() || (qsizetype(calls_.size()) <= limits_.calls / 2 &&
                                        waiting_bytes_ <= limits_.bytes / 2)))
                    room_.notify_all();
            }
            call();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable room_;
    QObject* receiver_;
    const Limits limits_;
    std::deque<Call> calls_;
    qsizetype waiting_bytes_ = 0;
    qsizetype peak_calls_ = 0;
    qsizetype peak_bytes_ = 0;
    qsizetype dropped_calls_ = 0;
    int room_waiters_ = 0;
    bool wake_pending_ = false;
};
