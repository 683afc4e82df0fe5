// Small helpers shared by the benchmark programs: a clock shared by every process of the
// machine and the peak resident memory of this process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for all processes, so a parent can take the time
// before it starts a child and the child can report a later moment on the same scale.
inline std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The processor time used by this process so far (all its threads), in nanoseconds.
inline std::int64_t process_cpu_ns() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::int64_t(used.tv_sec) * 1000000000 + used.tv_nsec;
}

// The peak resident set size of this process (VmHWM) in KiB; -1 when it cannot be read.
inline long peak_rss_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// The idle time before the memory reading, from the first argument (default 1000 ms).
inline int idle_ms_from_args(int argc, char** argv) {
    return argc > 1 ? std::atoi(argv[1]) : 1000;
}

} // namespace bench
