#include "app/session_end.h"

#include "jobs/job_controller.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The session attached to, for the exit handler; null before attach() and after the end.
std::atomic<SessionEnd*> attached_session = nullptr;

#ifdef Q_OS_UNIX
constexpr int handled_signals[] = {SIGTERM, SIGHUP, SIGINT};

// The byte that tells the watcher to stop: no signal has the number 0.
constexpr char stop_watching = 0;

// [0] is read by the watcher, [1] written by the handler. Never closed: the handler may run
// until the very end of the program.
int signal_socket[2] = {-1, -1};

void on_signal(int signal_number) {
    const int saved_errno = errno;
    const char byte = char(signal_number);
    // Non-blocking: with the socket full bytes are waiting already, which is all it takes.
    [[maybe_unused]] const ssize_t written =
        ::send(signal_socket[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = saved_errno;
}

void set_handler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a worker's blocking call goes on. No SA_RESETHAND: a second signal must not
    // kill the program before its clean-up.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : handled_signals)
        ::sigaction(signal_number, &action, nullptr);
}

// Waits up to `limit` for the next byte; nothing when the time has passed.
std::optional<char> next_byte(std::chrono::milliseconds limit) {
    pollfd readable{signal_socket[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, limit.count() < 0 ? -1 : int(limit.count()));
    if (ready <= 0)
        return std::nullopt; // time passed, or EINTR: the caller looks again
    char byte = stop_watching;
    if (::recv(signal_socket[0], &byte, 1, 0) != 1)
        return std::nullopt;
    return byte;
}
#endif

// A drag lives as a child of the widget it started from while its loop runs.
bool drag_running() {
    const QWidgetList widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* widget) {
        return widget->findChild<QDrag*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
    });
}

} // namespace

SessionEnd::SessionEnd() {
#ifdef Q_OS_UNIX
    // Close-on-exec, so that no tool inherits either end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_socket) != 0)
        return;
    set_handler(on_signal);
#endif
}

SessionEnd::~SessionEnd() {
    attached_session = nullptr;
#ifdef Q_OS_UNIX
    if (signal_socket[0] < 0)
        return;
    // main()'s clean-up is over: a signal now has nothing left to stop and must not change
    // the exit code.
    for (const int signal_number : handled_signals)
        ::signal(signal_number, SIG_IGN);
    if (watcher_.joinable()) {
        [[maybe_unused]] const ssize_t written =
            ::send(signal_socket[1], &stop_watching, 1, MSG_NOSIGNAL);
        watcher_.join();
    }
    ui_notifier_.reset();
    for (int& end : ui_socket_) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
#endif
    ui_receiver_.reset();
}

void SessionEnd::attach(std::shared_ptr<JobController> jobs, std::function<void()> end) {
    jobs_ = std::move(jobs);
    end_ = std::move(end);
    ui_receiver_ = std::make_unique<QObject>();
    // Registered once the toolkit has made its own globals, so that it runs before they go.
    attached_session = this;
    static const bool registered = std::atexit(&SessionEnd::at_exit) == 0;
    Q_UNUSED(registered);
#ifdef Q_OS_UNIX
    if (signal_socket[0] < 0)
        return;
    // The watcher wakes the UI thread through a socket of its own rather than a posted call:
    // the byte written and read is a hand-over that every tool sees, ThreadSanitizer included,
    // where Qt's event queue is one it cannot see into in an uninstrumented Qt.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ui_socket_) != 0) {
        set_handler(SIG_DFL); // nothing could act on a caught signal: let it end the program
        return;
    }
    ui_notifier_ = std::make_unique<QSocketNotifier>(ui_socket_[0], QSocketNotifier::Read);
    QObject::connect(ui_notifier_.get(), &QSocketNotifier::activated, ui_receiver_.get(), [this] {
        char bytes[16];
        while (::recv(ui_socket_[0], bytes, sizeof bytes, 0) > 0) {
        }
        end_when_no_loop_is_nested();
    });
    watcher_ = std::thread([this] { watch(); });
#endif
}

void SessionEnd::watch() {
#ifdef Q_OS_UNIX
    using std::chrono::milliseconds;
    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> first_signal;
    for (;;) {
        // Before the first signal, and once the UI thread has begun its ending, nothing but a
        // signal calls for the watcher; in between, the UI thread has `ui_grace` to begin.
        milliseconds limit{-1};
        if (first_signal && !ui_ending_begun_) {
            const auto left = *first_signal + ui_grace - clock::now();
            if (left <= clock::duration::zero())
                end_without_ui_thread();
            limit = std::chrono::ceil<milliseconds>(left);
        }
        const std::optional<char> byte = next_byte(limit);
        if (!byte)
            continue;
        if (*byte == stop_watching)
            return;
        if (first_signal)
            end_without_ui_thread();
        first_signal = clock::now();
        const char wake = 1;
        [[maybe_unused]] const ssize_t written =
            ::send(ui_socket_[1], &wake, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
#endif
}

void SessionEnd::end_when_no_loop_is_nested() {
    using namespace std::chrono_literals;
    // The close handler and the result handlers open boxes from within a call, and a drag or
    // a popup menu runs a loop of its own: the ending runs only from the outermost event
    // loop, once every nested one has returned, so that nothing is destroyed under it.
    if (QThread::currentThread()->loopLevel() > 1) {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (QWidget* box = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->reject();
            else
                box->close();
        }
        if (drag_running())
            QDrag::cancel(); // warns "unimplemented" on a platform without drags of its own
        QTimer::singleShot(10ms, ui_receiver_.get(), [this] { end_when_no_loop_is_nested(); });
        return;
    }
    ui_ending_begun_ = true;
    end_();
}

void SessionEnd::end_without_ui_thread() {
    // The job's end is safe to run from this thread; the window is left alone.
    jobs_->finish(0, std::chrono::milliseconds(0));
    std::fflush(nullptr);
    std::_Exit(0);
}

void SessionEnd::at_exit() {
    // Only an exit() while the window runs comes here: Qt's X11 plugin when the display has
    // gone. (main() returns after the session has detached.) The job ends as at the end of
    // main(), without touching the window, from whichever thread called exit(); exit goes on
    // with its own code afterwards.
    if (SessionEnd* session = attached_session.exchange(nullptr))
        session->jobs_->finish(1);
}
