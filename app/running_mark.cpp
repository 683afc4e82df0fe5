#include "app/running_mark.h"

#ifdef _WIN32
#include <windows.h>

// A failure (no rights to the global namespace) leaves the program running unmarked: the
// installer then meets the files in use as it would without the mark.
RunningMark::RunningMark() : handle_(CreateMutexW(nullptr, FALSE, FLASHER_RUNNING_MUTEX)) {}

RunningMark::~RunningMark() {
    if (handle_)
        CloseHandle(handle_);
}
#else
RunningMark::RunningMark() = default;
RunningMark::~RunningMark() = default;
#endif
