#include "jobs/tool_process.h"

#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <windows.h>

#include <memory>
#include <vector>
#else
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>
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

#ifdef Q_OS_WIN
namespace {

// The job object that holds every tool of this program. It is never closed: the system closes
// it when the program ends, in whatever way, and then ends every process in it. Its handle is
// not inheritable, so a tool never holds the job open itself.
HANDLE tool_job() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made && !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                             sizeof limits)) {
            CloseHandle(made);
            made = nullptr;
        }
        return made;
    }();
    return job;
}

// The extended start-up information that puts a new process into the job as it is created,
// so that not even a child it starts at once escapes. It lives as long as the modifier that
// fills it, beyond the CreateProcess call that reads it.
struct JobStartup {
    STARTUPINFOEXW info{};
    std::vector<char> attributes;
    HANDLE job = nullptr;
    bool ready = false;

    bool prepare() {
        if (ready)
            return true;
        job = tool_job();
        if (!job)
            return false;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return false;
        info.lpAttributeList = list;
        ready = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job,
                                          nullptr, nullptr);
        return ready;
    }

    ~JobStartup() {
        if (info.lpAttributeList)
            DeleteProcThreadAttributeList(info.lpAttributeList);
    }
};

} // namespace
#endif

void end_with_this_program([[maybe_unused]] QProcess& tool) {
#if defined(Q_OS_LINUX)
    const pid_t program = ::getpid();
    tool.setChildProcessModifier([previous = tool.childProcessModifier(), program] {
        // In the child between fork and exec, where only async-signal-safe calls may run.
        if (previous)
            previous();
        // SIGKILL rather than SIGTERM: no one is left to follow a termination request up,
        // and a tool that ignores or handles SIGTERM would live on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before the request took effect.
        if (::getppid() != program)
            ::_exit(127);
    });
#elif defined(Q_OS_WIN)
    auto startup = std::make_shared<JobStartup>();
    tool.setCreateProcessArgumentsModifier([previous = tool.createProcessArgumentsModifier(),
                                            startup](QProcess::CreateProcessArguments* args) {
        if (previous)
            previous(args);
        // Without a job (an old system) the tool is started as before.
        if (!startup->prepare())
            return;
        startup->info.StartupInfo = *args->startupInfo;
        startup->info.StartupInfo.cb = sizeof startup->info;
        args->startupInfo = &startup->info.StartupInfo;
        args->flags |= EXTENDED_STARTUPINFO_PRESENT;
    });
#endif
}

#ifdef Q_OS_LINUX
namespace {

// The descriptors open in this process now, in ascending order.
std::vector<int> open_descriptors() {
    std::vector<int> open;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        open.push_back(std::atoi(name.c_str()));
    }
    std::sort(open.begin(), open.end());
    return open;
}

// The write end of a pipe that no one can read any more, closed on exec: useless to everyone,
// since all that a write to it can give is EPIPE.
bool is_orphaned_pipe_writer(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return false;
    const int access = ::fcntl(fd, F_GETFL);
    const int flags = ::fcntl(fd, F_GETFD);
    if (access < 0 || (access & O_ACCMODE) != O_WRONLY || flags < 0 || !(flags & FD_CLOEXEC))
        return false;
    // A pipe without readers reports POLLERR to its writers.
    pollfd poll_fd{fd, POLLOUT, 0};
    return ::poll(&poll_fd, 1, 0) == 1 && (poll_fd.revents & POLLERR);
}

// Closes what a failed start of QProcess leaked (see start_tool): the descriptors opened since
// `before` that are orphaned pipe writers.
void close_leaked_descriptors(const std::vector<int>& before) {
    for (const int fd : open_descriptors()) {
        if (!std::binary_search(before.begin(), before.end(), fd) && is_orphaned_pipe_writer(fd))
            ::close(fd);
    }
}

} // namespace
#endif

std::optional<QString> start_tool(QProcess& tool, const QStringList& argv,
                                  const QString& working_dir) {
    tool.setProgram(argv.first());
    tool.setArguments(argv.mid(1));
    tool.setWorkingDirectory(working_dir);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setStandardInputFile(QProcess::nullDevice());
    // esptool v5 colours its output and redraws progress in place whenever TERM names a
    // terminal, even into a pipe; the log pane wants plain lines. And esptool is a Python
    // program: into a pipe its standard output is written in blocks of 8 KiB, its standard
    // error line by line, so progress would reach the pane in bursts and a failure's lines
    // before the lines printed ahead of them. Unbuffered, each line arrives when it is written,
    // in the order written.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    tool.setProcessEnvironment(environment);
#ifdef Q_OS_WIN
    tool.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
#ifdef Q_OS_LINUX
    // A tool held back by a full pipe ends only once its last output is in the pipe, and all
    // of it is still to be shown then: one page of pipe rather than the default sixteen keeps
    // that short, so the result comes right after the last line. (Failing, it changes nothing.)
    tool.setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 4096); });
#endif
    end_with_this_program(tool);
#ifdef Q_OS_LINUX
    // Qt 6.4 leaks one descriptor per failed start. It starts the child through a vfork-like
    // clone that shares the parent's memory; when exec fails, the child reports the reason
    // through the write end of the "child started" pipe and then marks that end as closed
    // (-1) in QProcess's own fields, which the parent shares, so the parent never closes its
    // copy. Nothing of QProcess names that descriptor, so it is found here: opened during the
    // start, a pipe's write end, close-on-exec, with no reader left (the child has exited and
    // QProcess has closed the read end). Nothing else in this program makes such a
    // descriptor: only a job's worker starts processes, one job at a time. A Qt that closes
    // the descriptor itself leaves nothing to find.
    const std::vector<int> before = open_descriptors();
#endif
    tool.start(QIODevice::ReadOnly);
    if (tool.waitForStarted(-1))
        return std::nullopt;
#ifdef Q_OS_LINUX
    close_leaked_descriptors(before);
#endif
    return tool.errorString();
}

qint64 tool_exit_status(const QProcess& tool) {
#ifdef Q_OS_WIN
    // Windows has no signals: every status is the tool's own 32-bit value. QProcess calls
    // 0x80000000 and above (0xC0000005 and the other NTSTATUS errors) a crash and hands the
    // value over as a negative int; the operator sees it unsigned, as Windows writes it.
    return qint64(quint32(tool.exitCode()));
#else
    // Killed by a signal: a failure with the negative signal number.
    if (tool.exitStatus() == QProcess::CrashExit)
        return -qint64(tool.exitCode());
    return tool.exitCode();
#endif
}
