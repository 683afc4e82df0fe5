// The probe for the first painted frame of a top-level window, used by the two start-up
// programs.
#pragma once

#include "bench_common.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace bench {

// Watches every widget of one top-level window for its first paint event. Once the event loop
// is back (the frame has been painted and flushed), it writes "paint <monotonic ns>" on
// standard output, then "cpu <ns>", the processor time used until then; `idle_ms` later it writes
// "hwm <KiB>" and ends the process at once.
class FirstPaintProbe final : public QObject {
public:
    FirstPaintProbe(QWidget* window, int idle_ms) : window_(window), idle_ms_(idle_ms) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            QMetaObject::invokeMethod(
                this, [this] { frame_done(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void frame_done() {
        const std::int64_t painted = monotonic_ns();
        std::printf("paint %lld\ncpu %lld\n", static_cast<long long>(painted),
                    static_cast<long long>(process_cpu_ns()));
        std::fflush(stdout);
        startTimer(idle_ms_);
    }

    void timerEvent(QTimerEvent*) override {
        std::printf("hwm %ld\n", peak_rss_kib());
        std::fflush(stdout);
        std::_Exit(0);
    }

    QWidget* window_;
    int idle_ms_;
    bool seen_ = false;
};

} // namespace bench
