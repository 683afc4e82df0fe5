// A stand-in for the flashing tool in tests and benchmarks.
//
// It accepts the tool's two argument forms, records its arguments and working directory in
// "esptool.record" beside itself (the working directory, then each argument, each ended by
// a NUL byte) and plays the script "esptool.script" found beside itself, one command a line:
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
//   ignore-term       ignore the termination signal from now on
//   env NAME          write "NAME=value" (or "NAME unset") and a LF into "esptool.env"
//   stamp NAME        write the CLOCK_MONOTONIC time in nanoseconds into a file NAME beside
//                     itself (a moment for a benchmark; for a test, proof it got that far)
//   signal N          kill itself with signal N
//   exit N            end with exit code N (the default at the end of the script is 0)
//
// Without a script it prints nothing and exits with 0. It uses no Qt so that it starts fast.
//
// On Linux it asks to be killed when its parent dies, so that a test program that dies leaves
// no stand-in behind; with FAKE_ESPTOOL_NO_DEATH_SIGNAL set in its environment it leaves that
// to whoever started it (tests of the program's own care).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

std::string beside_me(const char* argv0, const std::string& name) {
    std::string self(argv0);
    const auto slash = self.rfind('/');
    return slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
}

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::exit(141); // the reader has gone
        }
        done += size_t(n);
    }
}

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
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string marker = "# ---- exact output follows ----\n";
    const auto at = all.find(marker);
    return at == std::string::npos ? all : all.substr(at + marker.size());
}

void record(const char* argv0, int argc, char** argv) {
    std::ofstream out(beside_me(argv0, "esptool.record"), std::ios::binary | std::ios::trunc);
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd))
        out << cwd;
    out << '\0';
    for (int i = 1; i < argc; ++i)
        out << argv[i] << '\0';
}

bool known_form(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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

void stamp(const std::string& path) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << (long long)now.tv_sec * 1000000000LL + now.tv_nsec << '\n';
}

} // namespace

int main(int argc, char** argv) {
#ifdef __linux__
    if (!std::getenv("FAKE_ESPTOOL_NO_DEATH_SIGNAL"))
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    record(argv[0], argc, argv);
    if (!known_form(argc, argv)) {
        write_all(2, "usage: esptool.exe --chip CHIP -b BAUD ... write_flash|erase_flash\n");
        return 2;
    }
    std::ifstream script(beside_me(argv[0], "esptool.script"));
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
            const std::string gate = beside_me(argv[0], rest);
            struct stat info {};
            while (::stat(gate.c_str(), &info) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (command == "close") {
            ::close(1);
            ::close(2);
        } else if (command == "hang") {
            for (;;)
                ::pause();
        } else if (command == "env") {
            const char* value = std::getenv(rest.c_str());
            std::ofstream out(beside_me(argv[0], "esptool.env"),
                              std::ios::binary | std::ios::trunc);
            out << rest << (value ? std::string("=") + value : std::string(" unset")) << '\n';
        } else if (command == "for") {
            std::istringstream parts(rest);
            long ms = 0;
            parts >> ms;
            std::string text;
            std::getline(parts >> std::ws, text);
            write_for(ms, text);
        } else if (command == "stamp") {
            stamp(beside_me(argv[0], rest));
        } else if (command == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (command == "signal") {
            ::kill(::getpid(), std::stoi(rest));
        } else if (command == "exit") {
            return std::stoi(rest);
        }
    }
    return 0;
}
