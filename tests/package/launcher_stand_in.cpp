// A stand-in for the programs the Windows esptool launcher looks for (esptool.exe, py.exe,
// python.exe): a test copies it under those names into a folder on PATH.
//
// Each run records, in "<name>.record" beside itself (replacing an earlier record), its own
// file name, its process id, NO_COLOR, ESPTOOL_PORT and each argument as the C runtime split
// them, each in UTF-8 and ended by a NUL byte, and writes the bytes of "<name>.out" (when it
// lies beside it) to standard output. Then:
//   - a module probe (an argument "-c") exits with 0 when "<name>.module" lies beside it: the
//     Python that has esptool. Without it, it answers as a Python without esptool does: a
//     folder "esptool" in its working directory is a namespace package to Python, so a probe
//     that asks for the package alone finds it (0), one that asks for esptool.__main__ finds
//     it only when that folder holds __main__.py; else 1;
//   - otherwise, when "<name>.hang" lies beside it, it waits until it is killed;
//   - otherwise it exits with the number in "<name>.exit" (0 without that file).
// It uses no Qt and no runtime DLLs, so that it starts from any folder with a bare PATH.
#include <windows.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length == 0 || length >= 4096 ? std::wstring(L"unset") : std::wstring(value, length);
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, length);
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    const std::wstring stem = path.substr(0, path.size() - 4); // without ".exe"

    {
        std::ofstream record((stem + L".record").c_str(), std::ios::binary | std::ios::trunc);
        record << utf8(name) << '\0' << GetCurrentProcessId() << '\0' << utf8(variable(L"NO_COLOR"))
               << '\0' << utf8(variable(L"ESPTOOL_PORT")) << '\0';
        for (int i = 1; i < argc; ++i)
            record << utf8(argv[i]) << '\0';
    }

    {
        std::ifstream out((stem + L".out").c_str(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(out)),
                                std::istreambuf_iterator<char>());
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), DWORD(bytes.size()), &written,
                  nullptr);
    }

    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"-c") != 0)
            continue;
        if (exists(stem + L".module"))
            return 0;
        wchar_t cwd[MAX_PATH];
        const DWORD cwd_length = GetCurrentDirectoryW(MAX_PATH, cwd);
        if (cwd_length == 0 || cwd_length >= MAX_PATH)
            return 1;
        const std::wstring folder = std::wstring(cwd, cwd_length) + L"\\esptool";
        if (!exists(folder))
            return 1;
        const bool asks_for_main = i + 1 < argc && std::wcsstr(argv[i + 1], L"__main__");
        return (!asks_for_main || exists(folder + L"\\__main__.py")) ? 0 : 1;
    }
    if (exists(stem + L".hang"))
        Sleep(INFINITE);
    std::ifstream exit_file((stem + L".exit").c_str());
    unsigned long status = 0;
    exit_file >> status;
    return static_cast<int>(status);
}
