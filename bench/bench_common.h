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

// The processor time used by the calling thread so far, in nanoseconds.
inline std::int64_t thread_cpu_ns() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::int64_t(used.tv_sec) * 1000000000 + used.tv_nsec;
}

// A "Vm...:" figure of /proc/self/status in KiB; -1 when it cannot be read.
inline long status_kib(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            kib = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// The peak resident set size of this process (VmHWM) in KiB; -1 when it cannot be read.
inline long peak_rss_kib() {
    return status_kib("VmHWM:");
}

// The resident set size of this process now (VmRSS) in KiB; -1 when it cannot be read.
inline long rss_kib() {
    return status_kib("VmRSS:");
}

// Lowers the peak resident set size to what is resident now (Linux 4.0 and later), so that a
// later peak_rss_kib() tells the peak of what ran in between. False when it cannot.
inline bool reset_peak_rss() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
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
