// While the program runs on Windows it holds a named mutex, so that its installer and
// uninstaller can tell that its files are in use and ask the operator to close it first
// (they look the name up with OpenMutexW). The system drops the mutex when the process ends,
// however it ends. On other systems this does nothing.
#pragma once

// In the global namespace, so that an installer run by another user, or in another session,
// sees a program that still holds the files. The installer reads the name from this line.
#define FLASHER_RUNNING_MUTEX L"Global\\firmware-flasher-running"

// One per program, made first thing by main() and kept until it returns.
class RunningMark {
public:
    RunningMark();
    ~RunningMark();
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    void* handle_ = nullptr;
};
