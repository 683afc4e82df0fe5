// The worker's way to the UI thread.
//
// The worker never holds the application object. It posts calls through a UiLink, which
// forwards them to a receiver living on the UI thread while the link is open. Closing the
// link (when the window goes) drops every later post and makes waiting reads give up; calls
// already queued for the receiver are discarded by Qt when the receiver is deleted.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class UiLink {
public:
    explicit UiLink(QObject* receiver) : receiver_(receiver) {}

    // Queues `call` onto the UI thread with zero delay; returns at once. False once closed.
    bool post(std::function<void()> call) {
        std::lock_guard lock(mutex_);
        if (!receiver_)
            return false;
        return QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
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
            // The promise lives in the queued call: when Qt discards the call with its
            // receiver, the promise breaks and the wait below ends.
            QMetaObject::invokeMethod(
                receiver_, [promise, read_on_ui] { promise->set_value(read_on_ui()); },
                Qt::QueuedConnection);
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
    }

private:
    mutable std::mutex mutex_;
    QObject* receiver_;
};
