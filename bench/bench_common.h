// Small helpers shared by the benchmark programs: a clock shared by every process of the
// machine and the peak resident memory of this process.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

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
// The median of the runs that produced a figure; -1 marks a run without one.
inline double median(std::vector<double> values) {
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline int idle_ms_from_args(int argc, char** argv) {
    return argc > 1 ? std::atoi(argv[1]) : 1000;
}

} // namespace bench
