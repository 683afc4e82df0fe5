// A handle on one run of the flashing tool that other threads may use to stop it.
//
// The worker that started the tool marks it ended once it has been reaped. Until then the
// handle pins the process (a pidfd on Linux, a process handle on Windows), so a stop request
// can never reach another process that was given the same id; afterwards stop requests do
// nothing. All members are safe to call from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <optional>

class QProcess;

// Starts the flashing tool `argv` (the program, then its arguments, no shell) in `working_dir`
// and waits until it runs: standard output and standard error merged into the one pipe that
// `tool` reads, no standard input, NO_COLOR=1 and PYTHONUNBUFFERED=1 in its environment, its
// console hidden on
// Windows, and it ends with this program (end_with_this_program()). Gives the failure's text
// when the tool could not be started; a start that fails leaves no descriptor behind.
std::optional<QString> start_tool(QProcess& tool, const QStringList& argv,
                                  const QString& working_dir);

// The status that a tool which has ended reports to the operator: its exit code; on Unix the
// negative signal number when a signal ended it (never the 0 that QProcess leaves then); on
// Windows its 32-bit status as Windows writes it, unsigned (3221225477 for 0xC0000005).
qint64 tool_exit_status(const QProcess& tool);

// Makes the tool that `tool` starts end with this program, however the program ends (a crash,
// SIGKILL, logging out): on Linux through the parent-death signal, on Windows through a job
// object that the program holds and that kills what it holds when the program's last handle
// on it closes. Call before start(); a modifier already set (QProcess's child-process modifier
// on Linux, its create-process modifier on Windows) is kept and runs first.
//
// On Linux the signal is sent when the thread that started the tool ends, so that thread
// must wait for the tool's end: a job's worker reaps its tool before it returns.
void end_with_this_program(QProcess& tool);

class ToolProcess {
public:
    explicit ToolProcess(qint64 pid);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    qint64 pid() const { return pid_; }

    // Asks the tool to end (SIGTERM; TerminateProcess on Windows) without waiting.
    void terminate();
    // Ends the tool at once (SIGKILL; TerminateProcess on Windows) without waiting.
    void kill();
    // Called by the worker once the tool has exited and been reaped.
    void mark_ended();
    bool ended() const;

private:
    void send(int signal_number);

    const qint64 pid_;
    mutable std::mutex mutex_;
    bool ended_ = false;
#ifdef Q_OS_WIN
    void* handle_ = nullptr;
#else
    int pidfd_ = -1;
#endif
};
