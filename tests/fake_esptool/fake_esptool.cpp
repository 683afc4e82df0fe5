// A stand-in for the flashing tool in tests and benchmarks.
//
// It accepts the tool's two argument forms, records its arguments and working directory in
// "esptool.record" beside itself (the working directory, then each argument, each ended by
// a NUL byte, in UTF-8; on Windows the arguments as the C runtime splits the command line for
// wmain, as a real esptool.exe receives them) and plays the script "esptool.script" found
// beside itself, one command a line. On Windows it also records in "esptool.startup" the
// STARTUPINFO it was started with: dwFlags, then wShowWindow, in decimal, each ended by a NUL.
//
//   out TEXT          write TEXT; \n \r \t \\ and \xHH are escapes, nothing is added
//   line TEXT         write TEXT and a LF
//   repeat N TEXT     write TEXT N times; {i} in TEXT becomes the count from 0
//   for MS TEXT       write TEXT again and again for MS milliseconds, {i} as for repeat
//   transcript PATH   write a recorded transcript, the part after its "# ---- ... ----" header
//   sleep MS          pause
//   await NAME        wait until a file NAME exists beside itself (a test's gate)
//   close             close standard output and standard error, then go on
//   hang              wait until killed
//   ignore-term       ignore the termination signal from now on (not on Windows, where
//                     TerminateProcess cannot be ignored)
//   env NAME          add "NAME=value" (or "NAME unset") and a LF to "esptool.env"
//   stamp NAME        write the CLOCK_MONOTONIC time in nanoseconds into a file NAME beside
//                     itself (a moment for a benchmark; for a test, proof it got that far)
//   signal N          kill itself with signal N (not on Windows)
//   exit N            end with exit code N (the default at the end of the script is 0); on
//                     Windows any exit status up to 4294967295
//
// Without a script it prints nothing and exits with 0. It uses no Qt so that it starts fast.
//
// It ends when the program that started it ends (on Linux through the parent-death signal),
// so that a test program that dies leaves no stand-in behind; with FAKE_ESPTOOL_NO_DEATH_SIGNAL
// set in its environment it leaves that to whoever started it (tests of the program's own care).
#include "support/transcript_format.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

namespace fs = std::filesystem;

// The folder that holds this program; its script and records lie there.
fs::path my_folder;

fs::path beside_me(const std::string& name) {
    return my_folder / fs::path(name);
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
#ifdef _WIN32
        const int n = ::_write(fd, bytes.data() + done,
                               unsigned(std::min<size_t>(bytes.size() - done, 1u << 30)));
#else
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
#endif
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::exit(141); // the reader has gone
        }
        done += size_t(n);
    }
}

void close_output() {
#ifdef _WIN32
    ::_close(1);
    ::_close(2);
#else
    ::close(1);
    ::close(2);
#endif
}

#ifdef _WIN32
std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(size, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back(); // the terminating NUL
    return out;
}

// Windows has no parent-death signal: a thread waits on the parent's handle instead.
void end_with_parent() {
    const DWORD me = GetCurrentProcessId();
    DWORD parent_id = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == me)
            parent_id = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parent_id);
    if (!parent)
        return;
    std::thread([parent] {
        WaitForSingleObject(parent, INFINITE);
        ExitProcess(137);
    }).detach();
}

void record_startup() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    std::ofstream out(beside_me("esptool.startup"), std::ios::binary | std::ios::trunc);
    out << startup.dwFlags << '\0' << startup.wShowWindow << '\0';
}
#endif

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string transcript(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return std::string(transcript_format::output(all).value_or(all));
}

void record(const std::vector<std::string>& args) {
    std::ofstream out(beside_me("esptool.record"), std::ios::binary | std::ios::trunc);
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (!error)
        out << utf8(cwd);
    out << '\0';
    for (const std::string& arg : args)
        out << arg << '\0';
}

bool known_form(const std::vector<std::string>& args) {
    const auto has = [&](const std::string& word) {
        for (const auto& a : args)
            if (a == word)
                return true;
        return false;
    };
    return has("--chip") && has("-b") && (has("write_flash") || has("erase_flash"));
}

// TEXT over and over for `ms` milliseconds, as fast as the reader takes it.
void write_for(long ms, const std::string& text) {
    const std::string pattern = unescape(text);
    const auto at = pattern.find("{i}");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    long i = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::string chunk;
        while (chunk.size() < 16384) {
            chunk += at == std::string::npos
                         ? pattern
                         : pattern.substr(0, at) + std::to_string(i) + pattern.substr(at + 3);
            ++i;
        }
        write_all(1, chunk);
    }
}

void stamp(const fs::path& path) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << (long long)now.tv_sec * 1000000000LL + now.tv_nsec << '\n';
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // A test program that dies must not leave its stand-ins behind.
    if (!_wgetenv(L"FAKE_ESPTOOL_NO_DEATH_SIGNAL"))
        end_with_parent();
    // Bytes go out as the script gives them: no LF becomes CR LF.
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
    std::vector<wchar_t> self(32768);
    self.resize(GetModuleFileNameW(nullptr, self.data(), DWORD(self.size())));
    my_folder = fs::path(std::wstring(self.begin(), self.end())).parent_path();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf8(argv[i]));
    record_startup();
#else
int main(int argc, char** argv) {
#ifdef __linux__
    if (!std::getenv("FAKE_ESPTOOL_NO_DEATH_SIGNAL"))
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    my_folder = fs::path(argv[0]).parent_path();
    const std::vector<std::string> args(argv + 1, argv + argc);
#endif
    record(args);
    if (!known_form(args)) {
        write_all(2, "usage: esptool.exe --chip CHIP -b BAUD ... write_flash|erase_flash\n");
        return 2;
    }
    std::ifstream script(beside_me("esptool.script"));
    std::string command_line;
    while (std::getline(script, command_line)) {
        std::istringstream words(command_line);
        std::string command;
        words >> command;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (command == "out") {
            write_all(1, unescape(rest));
        } else if (command == "line") {
            write_all(1, unescape(rest) + "\n");
        } else if (command == "repeat") {
            std::istringstream parts(rest);
            long count = 0;
            parts >> count;
            std::string text;
            std::getline(parts >> std::ws, text);
            const std::string pattern = unescape(text);
            const auto at = pattern.find("{i}");
            std::string chunk;
            for (long i = 0; i < count; ++i) {
                chunk += at == std::string::npos
                             ? pattern
                             : pattern.substr(0, at) + std::to_string(i) + pattern.substr(at + 3);
                if (chunk.size() > 65536) {
                    write_all(1, chunk);
                    chunk.clear();
                }
            }
            write_all(1, chunk);
        } else if (command == "transcript") {
            write_all(1, transcript(rest));
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(rest)));
        } else if (command == "await") {
            const fs::path gate = beside_me(rest);
            std::error_code error;
            while (!fs::exists(gate, error))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (command == "close") {
            close_output();
        } else if (command == "hang") {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        } else if (command == "env") {
            const char* value = std::getenv(rest.c_str());
            std::ofstream out(beside_me("esptool.env"), std::ios::binary | std::ios::app);
            out << rest << (value ? std::string("=") + value : std::string(" unset")) << '\n';
        } else if (command == "for") {
            std::istringstream parts(rest);
            long ms = 0;
            parts >> ms;
            std::string text;
            std::getline(parts >> std::ws, text);
            write_for(ms, text);
        } else if (command == "stamp") {
            stamp(beside_me(rest));
#ifdef _WIN32
        } else if (command == "exit") {
            ExitProcess(UINT(std::stoull(rest)));
#else
        } else if (command == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (command == "signal") {
            ::kill(::getpid(), std::stoi(rest));
        } else if (command == "exit") {
            return std::stoi(rest);
#endif
        }
    }
    return 0;
}
