#include "core/tool_process.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>
#endif

ToolProcess::ToolProcess(qint64 pid) : pid_(pid) {
#ifdef Q_OS_WIN
    handle_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
#elif defined(SYS_pidfd_open)
    // The caller has not waited for the child yet, so the id still names our tool.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#endif
}

ToolProcess::~ToolProcess() {
#ifdef Q_OS_WIN
    if (handle_)
        CloseHandle(handle_);
#else
    if (pidfd_ >= 0)
        ::close(pidfd_);
#endif
}

void ToolProcess::terminate() {
#ifdef Q_OS_WIN
    send(0);
#else
    send(SIGTERM);
#endif
}

void ToolProcess::kill() {
#ifdef Q_OS_WIN
    send(0);
#else
    send(SIGKILL);
#endif
}

void ToolProcess::mark_ended() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

bool ToolProcess::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void ToolProcess::send([[maybe_unused]] int signal_number) {
    std::lock_guard lock(mutex_);
    if (ended_)
        return;
#ifdef Q_OS_WIN
    if (handle_)
        TerminateProcess(static_cast<HANDLE>(handle_), 1);
#else
#if defined(SYS_pidfd_send_signal)
    if (pidfd_ >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd_, signal_number, nullptr, 0);
        return;
    }
#endif
    // Without a pidfd (kernels before 5.3, macOS) only the ended flag guards the id; the
    // window between the reap inside QProcess and mark_ended() is a few instructions long.
    ::kill(static_cast<pid_t>(pid_), signal_number);
#endif
}
