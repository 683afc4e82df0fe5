// The flashing tool as the program sees it on Windows: a console program named esptool.exe
// that finds the esptool on this machine and runs it, so that a package works with the esptool
// the operator provides. It is the Windows counterpart of the shell launcher in
// resources/esptool.exe.
//
// Looked for, in this order:
//   1. esptool\esptool.exe in our own folder: where the operator puts Espressif's standalone
//      build. The installer creates that folder and never writes into it, so a reinstall or an
//      update keeps the operator's copy (this launcher itself is replaced by one).
//   2. an esptool.exe on PATH that is not this launcher nor a copy of it (Espressif's
//      standalone build or pip's console script);
//   3. the Python module through the Python launcher (`py -3 -m esptool`), then through
//      `python -m esptool`.
// The command line after our own name passes on verbatim, so every argument reaches esptool
// exactly as the program quoted it. NO_COLOR=1 keeps esptool v5 from writing colour sequences
// into the program's pipe; the rest of the environment passes through (ESPTOOL_PORT).
//
// Windows has no exec: esptool runs as our child, with our standard handles, and its exit
// status becomes ours. The child is held in a job object that kills it when our last handle
// to the job closes, that is when this launcher ends in any way: the program stops a job by
// terminating the process it started, and esptool must not outlive it holding the port.
//
// No esptool found: two short lines on standard output, exit code 3. The log pane of the
// 460x600 window shows about five lines of its end, so the English line comes first and the
// Chinese one last, with what to do: the exact esptool folder of this copy of the program. The
// program shows only output lines that hold "Error" (core/output_filter.cpp), so both lines
// carry that word; neither holds the program's "无法连接到设备", so the result stays
// 烧录失败，错误代码: 3 rather than a connection failure.
//
// Win32 only, no Qt: it starts at once before every job and keeps working when copied alone.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr DWORD not_found_exit_code = 3;
constexpr DWORD cannot_start_exit_code = 126; // as a shell says "found but cannot run"

// The resource that tells a copy of this launcher apart from a real esptool.exe.
constexpr const wchar_t* launcher_marker = L"FLASHER_ESPTOOL_LAUNCHER";

void write_line(const std::string_view text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    const std::string line = std::string(text) + "\r\n";
    DWORD written = 0;
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The program reads our output in the active ANSI code page.
std::string in_ansi_code_page(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring environment_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return {};
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length); // too small: `length` counts the terminating NUL
    }
}

// Whether `path` is this launcher or a copy of it, by the resource it carries rather than by
// its path: our own folder may be on PATH spelled in another case, with a trailing backslash
// or through a short name, and a second unpacked package on PATH would send us to its copy,
// which would look for esptool.exe on PATH again and might come back to us.
bool is_launcher(const std::wstring& path) {
    const HMODULE module = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return false;
    const bool marked = FindResourceW(module, launcher_marker, RT_RCDATA) != nullptr;
    FreeLibrary(module);
    return marked;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Our own folder with a trailing backslash: where the package installed us.
std::wstring own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2); // truncated: a long path (\\?\ prefix)
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// The PATH entries in order, without the quotes that may surround an entry.
std::vector<std::wstring> path_entries() {
    std::vector<std::wstring> entries;
    const std::wstring path = environment_variable(L"PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring entry = path.substr(start, end - start);
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
            entry = entry.substr(1, entry.size() - 2);
        if (!entry.empty())
            entries.push_back(entry);
        start = end + 1;
    }
    return entries;
}

// Every file `name` in the PATH folders, in PATH order.
std::vector<std::wstring> find_on_path(const std::wstring& name) {
    std::vector<std::wstring> found;
    for (std::wstring dir : path_entries()) {
        if (dir.back() != L'\\' && dir.back() != L'/')
            dir += L'\\';
        if (is_file(dir + name))
            found.push_back(dir + name);
    }
    return found;
}

// The first file `name` on PATH: the one a console would run.
std::optional<std::wstring> first_on_path(const std::wstring& name) {
    std::vector<std::wstring> found = find_on_path(name);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

// Our command line after our own name, as the caller wrote it. Our name is split off by the
// rules the C runtime uses for it: quotes toggle, no backslash escapes, it ends at the first
// blank outside quotes.
std::wstring arguments_tail() {
    const std::wstring_view line = GetCommandLineW();
    size_t at = 0;
    bool quoted = false;
    for (; at < line.size(); ++at) {
        if (line[at] == L'"')
            quoted = !quoted;
        else if (!quoted && (line[at] == L' ' || line[at] == L'\t'))
            break;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t'))
        ++at;
    return std::wstring(line.substr(at));
}

std::wstring quoted(const std::wstring& program) {
    return L'"' + program + L'"'; // a Windows path holds no quote
}

// The handle is inherited by the child only when it is inheritable; ours may not be when we
// were started from a console.
HANDLE inheritable(HANDLE handle) {
    if (handle && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

class Job {
public:
    Job() : handle_(CreateJobObjectW(nullptr, nullptr)) {
        if (!handle_)
            return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(handle_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    ~Job() {
        if (handle_)
            CloseHandle(handle_);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Runs `command_line` in the job and returns its exit status, or nothing when it could
    // not be started (GetLastError() then says why). `quiet` sends its output to NUL (the
    // module probe); `working_dir` replaces our own working directory when not empty.
    std::optional<DWORD> run(std::wstring command_line, bool quiet,
                             const std::wstring& working_dir = {}) const {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
        HANDLE null_device = INVALID_HANDLE_VALUE;
        if (quiet) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
            startup.hStdOutput = null_device;
            startup.hStdError = null_device;
        } else {
            startup.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
            startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
        }

        // Suspended until it is in the job, so that not even its first instruction runs
        // outside it.
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(
            nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
            working_dir.empty() ? nullptr : working_dir.c_str(), &startup, &process);
        const DWORD error = GetLastError();
        if (null_device != INVALID_HANDLE_VALUE)
            CloseHandle(null_device);
        if (!started) {
            SetLastError(error);
            return std::nullopt;
        }
        // Should the job be refused (a job of ours that forbids nesting, on Windows 7), the
        // tool still runs; only its end together with ours is lost.
        if (handle_)
            AssignProcessToJobObject(handle_, process.hProcess);
        ResumeThread(process.hThread);
        CloseHandle(process.hThread);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 1;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        return status;
    }

private:
    HANDLE handle_;
};

// The system folder: a working directory that holds no esptool of anyone's.
std::wstring system_folder() {
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path, length);
}

// Whether `python` (with `prefix`, e.g. "-3") can run `-m esptool`: whether its import system
// finds esptool.__main__ (or a module esptool), asked without running esptool's __init__,
// whose imports are slow. Any folder named esptool counts for Python as a namespace package,
// which has no __main__, and the probe runs in the system folder rather than in ours, which
// holds the installer's esptool\ folder (empty until the operator puts esptool.exe there).
bool has_esptool_module(const Job& job, const std::wstring& python, const std::wstring& prefix) {
    const std::wstring probe =
        quoted(python) + prefix +
        L" -c \"import importlib.machinery as m, importlib.util as u, sys; "
        L"s = u.find_spec('esptool'); "
        L"sys.exit(not (s and (m.PathFinder.find_spec('esptool.__main__', "
        L"s.submodule_search_locations) if s.submodule_search_locations else s.origin)))\"";
    return job.run(probe, true, system_folder()) == DWORD{0};
}

// A Ctrl+C in the console reaches esptool as well; we wait for it to end and pass on its
// status instead of ending first. A handler, unlike ignoring the signal, is not inherited.
BOOL WINAPI on_console_break(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

} // namespace

int main() {
    SetConsoleCtrlHandler(on_console_break, TRUE);
    SetEnvironmentVariableW(L"NO_COLOR", L"1");
    const Job job;
    const std::wstring tail = arguments_tail();
    const auto run = [&](const std::wstring& program, const std::wstring& prefix) -> int {
        const auto status = job.run(quoted(program) + prefix + L' ' + tail, false);
        if (!status) {
            write_line("Error: cannot start " + in_ansi_code_page(program) + " (Windows error " +
                       std::to_string(GetLastError()) + ")");
            return static_cast<int>(cannot_start_exit_code);
        }
        return static_cast<int>(*status); // the whole 32 bits, 0xC0000005 included
    };

    const std::wstring folder = own_folder();
    if (const std::wstring own_copy = folder + L"esptool\\esptool.exe";
        is_file(own_copy) && !is_launcher(own_copy))
        return run(own_copy, L"");
    for (const std::wstring& candidate : find_on_path(L"esptool.exe")) {
        if (!is_launcher(candidate))
            return run(candidate, L"");
    }
    if (const auto py = first_on_path(L"py.exe"); py && has_esptool_module(job, *py, L" -3"))
        return run(*py, L" -3 -m esptool");
    if (const auto python = first_on_path(L"python.exe");
        python && has_esptool_module(job, *python, L""))
        return run(*python, L" -m esptool");

    // The folder as the operator types it into Explorer, without the trailing backslash.
    const std::wstring esptool_folder = folder + L"esptool";
    write_line("Error: esptool.exe not found (see " + in_ansi_code_page(L"使用指南.html") +
               ", section 3).");
    write_line(
        in_ansi_code_page(L"错误（Error）：找不到 esptool。请把乐鑫的 esptool.exe 放进文件夹 " +
                          esptool_folder + L"，然后重试。"));
    return static_cast<int>(not_found_exit_code);
}
