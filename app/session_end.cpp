#include "app/session_end.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

constexpr int handled_signals[] = {SIGTERM, SIGHUP, SIGINT};

// [0] is read by the UI thread, [1] written by the handler; -1 while no SessionEnd exists.
int signal_socket[2] = {-1, -1};

void on_signal(int signal_number) {
    const int saved_errno = errno;
    const char byte = char(signal_number);
    // Non-blocking: with the socket full a byte is waiting already, which is all it takes.
    [[maybe_unused]] const ssize_t written =
        ::send(signal_socket[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = saved_errno;
}

} // namespace
#endif

SessionEnd::SessionEnd(std::function<void()> end) : end_(std::move(end)) {
#ifdef Q_OS_UNIX
    // Close-on-exec, so that no tool inherits either end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signal_socket) != 0)
        return;
    notifier_ = new QSocketNotifier(signal_socket[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::signal_arrived);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a worker's blocking call goes on; SA_RESETHAND: a second signal of the same
    // kind gets the default action, for when the UI thread cannot answer.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal_number : handled_signals)
        ::sigaction(signal_number, &action, nullptr);
#endif
}

SessionEnd::~SessionEnd() {
#ifdef Q_OS_UNIX
    if (!notifier_)
        return;
    for (const int signal_number : handled_signals)
        ::signal(signal_number, SIG_DFL);
    delete notifier_;
    for (int& fd : signal_socket) {
        ::close(fd);
        fd = -1;
    }
#endif
}

void SessionEnd::signal_arrived() {
#ifdef Q_OS_UNIX
    char bytes[16];
    while (::recv(signal_socket[0], bytes, sizeof bytes, 0) > 0) {
    }
#endif
    if (ending_)
        return;
    ending_ = true;
    end_when_no_box_is_open();
}

void SessionEnd::end_when_no_box_is_open() {
    using namespace std::chrono_literals;
    // The close handler and the result handlers open boxes from within a call; the ending
    // runs only from the outermost event loop, once every box's own loop has returned.
    QWidget* box = QApplication::activeModalWidget();
    if (box || QThread::currentThread()->loopLevel() > 1) {
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else if (box)
            box->close();
        QTimer::singleShot(10ms, this, &SessionEnd::end_when_no_box_is_open);
        return;
    }
    end_();
}
