// The worker's way to the UI thread.
//
// The worker never holds the application object. It posts calls through a UiLink, which runs
// them on the UI thread, in the order posted, while the link is open: the calls wait in the
// link's own queue, and one queued wake-up on the receiver (an object of the UI thread) runs
// them. Closing the link (when the window goes) drops the calls still waiting and every later
// post, and makes waiting reads give up. The owner closes the link before it deletes the
// receiver.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class UiLink : public std::enable_shared_from_this<UiLink> {
public:
    explicit UiLink(QObject* receiver) : receiver_(receiver) {}

    // Queues `call` onto the UI thread with zero delay; returns at once. False once closed.
    bool post(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        if (!receiver_)
            return false;
        calls_.push_back(std::move(call));
        wake_locked();
        return true;
    }

    // Runs `read` on the UI thread and waits for its value; nothing once the link is closed
    // or the receiver went away before the call ran. Called on the UI thread, it reads
    // directly.
    template <typename T> std::optional<T> read(std::function<T()> read_on_ui) {
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> value = promise->get_future();
        {
            std::lock_guard lock(mutex_);
            if (!receiver_)
                return std::nullopt;
            if (QThread::currentThread() == receiver_->thread())
                return read_on_ui();
            // The promise lives in the queued call: when close() drops the call, the promise
            // breaks and the wait below ends.
            calls_.push_back([promise, read_on_ui] { promise->set_value(read_on_ui()); });
            wake_locked();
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
        calls_.clear(); // breaks the promises of waiting reads
    }

private:
    // The calls run in the order posted, on the UI thread, through one queued wake-up at a
    // time. A wake-up runs calls for at most one time slice and then queues itself again,
    // so that timers, paints and input get their turn however fast the worker posts. A call that
    // opens a modal box lets later calls run in the box's event loop, in order.
    static constexpr std::chrono::milliseconds slice{8};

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
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

    mutable std::mutex mutex_;
    QObject* receiver_;
    std::deque<std::function<void()>> calls_;
    bool wake_pending_ = false;
};
