// SIGTERM, SIGHUP and SIGINT (the end of a login session, `kill`, Ctrl+C in a terminal) end
// the program as closing the window does, without the question: the running job is stopped,
// a copy of the built-in image removed, the window destroyed, and the program leaves through
// the usual end of main().
//
// The handler does nothing but write the signal's number into a socket pair (the self-pipe
// pattern); the UI thread reads it through a socket notifier. A message box that is open then
// is rejected first, as if the operator had pressed Escape, and the ending waits until its
// event loop has returned, so that nothing is destroyed under a box. A second signal of the
// same kind ends the program at once, as it would without this.
//
// On Windows a program without a console receives none of these; it is ended through its
// window (the close path), and its tool by the job object (core/tool_process.h).
// UI thread only; one per program, made by main() before the window is shown.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class SessionEnd : public QObject {
public:
    // `end` runs once, on the UI thread, when the first of the signals has arrived.
    explicit SessionEnd(std::function<void()> end);
    // Gives the signals their default handling back.
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

private:
    void signal_arrived();
    void end_when_no_box_is_open();

    std::function<void()> end_;
    bool ending_ = false;
    QSocketNotifier* notifier_ = nullptr;
};
