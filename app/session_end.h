// Every way the program is ended from outside runs the clean-up that closing the window runs:
// the running job is stopped, its tool ends and is waited for, and a temporary copy of the
// built-in image is removed.
//
// Signals (SIGTERM, SIGHUP, SIGINT: the end of a login session, `kill`, Ctrl+C in a terminal)
// are caught from the first line of main(); one that comes before the window exists waits for
// it. The handler only writes the signal's number into a socket pair (the self-pipe pattern),
// which a watcher thread reads.
// - The first signal ends the program on the UI thread as closing the window does, without
//   the question: an open message box or file dialog is rejected (as with Escape), a popup
//   menu closed and a drag cancelled; once every nested event loop has returned, the job is
//   stopped and the window destroyed, main() waits for the tool as after closing and returns 0.
// - A second signal, or a UI thread that has not begun that ending `ui_grace` after the first
//   (a long layout, a nested loop of a kind not known here), makes the watcher end the program
//   itself through the same end of the job as main(), JobController::finish(), only without
//   the grace: the tool is killed at once, its worker given a second, and the program leaves
//   with 0. A later signal never kills the program by default: it may only shorten the wait.
//
// A lost display: when the connection to the X server breaks (the server ends, an `ssh -X`
// drops), Qt's X11 plugin ends the program with exit(1) from within the event loop, and Xlib's
// I/O error handler does the same. An exit handler installed here ends the job as the end of
// main() does, JobController::finish(), and then lets exit go on: the program ends with 1.
//
// On Windows a program without a console receives none of these signals; it is ended through
// its window (the close path), and its tool by the job object (jobs/tool_process.h).
// One per program, made first thing by main(); attach() on the UI thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class JobController;

class SessionEnd {
public:
    static constexpr std::chrono::milliseconds ui_grace{3000};

    // Catches the signals from here on; they wait until attach().
    SessionEnd();
    // Leaves the signals ignored: the program is past its clean-up then.
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Starts acting on the signals, and on a lost display. `end` runs once, on the UI thread,
    // for the first signal: it stops the job and destroys the window, as closing does.
    void attach(std::shared_ptr<JobController> jobs, std::function<void()> end);

private:
    void watch();
    void end_when_no_loop_is_nested();
    [[noreturn]] void end_without_ui_thread();
    static void at_exit();

    std::shared_ptr<JobController> jobs_;
    std::function<void()> end_;
    std::unique_ptr<QObject> ui_receiver_;
    // Written by the watcher, read on the UI thread: [1] and [0].
    int ui_socket_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> ui_notifier_;
    std::atomic<bool> ui_ending_begun_ = false;
    std::thread watcher_;
};
