// Start-up and idle memory of our window against the bare window, in one run.
//
//   bench_startup LABEL RUNS
//
// Starts the two probe programs alternately (one warm-up run of each first, not counted) on
// the platform that the environment names, with a fresh resource directory holding the icon
// and the built-in image as the working directory. The start-up time of a run is the time
// from just before the child is spawned to its first painted frame, both read from the
// monotonic clock; its processor time is what the child used until that frame (less
// sensitive to a busy machine than the wall-clock figure); its memory is its peak resident size
// after one idle second. Prints one table row per figure:
// "row<TAB>figure<TAB>ours<TAB>reference<TAB>comparison<TAB>goal".
#include "bench_common.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    double startup_ms = -1;
    double cpu_ms = -1;
    double peak_mib = -1;
};

Run run_once(const char* program) {
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("1000"), nullptr};
    pid_t pid = 0;
    const std::int64_t started = bench::monotonic_ns();
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            text.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    if (spawned != 0)
        return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run run;
    long long painted = 0;
    long hwm = 0;
    long long cpu = 0;
    if (const auto at = text.find("paint ");
        at != std::string::npos && std::sscanf(text.c_str() + at, "paint %lld", &painted) == 1)
        run.startup_ms = double(painted - started) / 1e6;
    if (const auto at = text.find("cpu ");
        at != std::string::npos && std::sscanf(text.c_str() + at, "cpu %lld", &cpu) == 1)
        run.cpu_ms = double(cpu) / 1e6;
    if (const auto at = text.find("hwm ");
        at != std::string::npos && std::sscanf(text.c_str() + at, "hwm %ld", &hwm) == 1)
        run.peak_mib = double(hwm) / 1024.0;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const std::string label = argc > 1 ? argv[1] : "offscreen";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    QTemporaryDir resources;
    QFile::copy(QStringLiteral(BENCH_ICON_PATH), QDir(resources.path()).filePath("app.ico"));
    QFile image(QDir(resources.path()).filePath("ESP32-C5_mpy.bin"));
    if (image.open(QIODevice::WriteOnly))
        image.write(QByteArray(2249312, '\x5a'));
    image.close();
    if (::chdir(QFile::encodeName(resources.path()).constData()) != 0)
        return 1;

    std::vector<double> ours_ms, bare_ms, ours_cpu, bare_cpu, ours_mib, bare_mib;
    run_once(BENCH_OURS_PATH); // warm-up: the page cache, the font cache
    run_once(BENCH_BARE_PATH);
    for (int i = 0; i < runs; ++i) {
        const Run ours = run_once(BENCH_OURS_PATH);
        const Run bare = run_once(BENCH_BARE_PATH);
        ours_ms.push_back(ours.startup_ms);
        bare_ms.push_back(bare.startup_ms);
        ours_cpu.push_back(ours.cpu_ms);
        bare_cpu.push_back(bare.cpu_ms);
        ours_mib.push_back(ours.peak_mib);
        bare_mib.push_back(bare.peak_mib);
        std::fprintf(stderr, "  %s run %d: ours %.1f ms %.1f MiB, bare %.1f ms %.1f MiB\n",
                     label.c_str(), i + 1, ours.startup_ms, ours.peak_mib, bare.startup_ms,
                     bare.peak_mib);
    }
    const double ours = bench::median(ours_ms), bare = bench::median(bare_ms);
    const double ours_c = bench::median(ours_cpu), bare_c = bench::median(bare_cpu);
    const double ours_m = bench::median(ours_mib), bare_m = bench::median(bare_mib);
    std::printf("row\tstart-up to first frame, %s (median of %d)\t%.1f ms\t%.1f ms (bare)\t"
                "%.2fx\t<= 1.3x\n",
                label.c_str(), runs, ours, bare, bare > 0 ? ours / bare : 0.0);
    std::printf("row\tprocessor time to first frame, %s\t%.1f ms\t%.1f ms (bare)\t%.2fx\t-\n",
                label.c_str(), ours_c, bare_c, bare_c > 0 ? ours_c / bare_c : 0.0);
    std::printf("row\tpeak RSS idle 1 s after start, %s\t%.1f MiB\t%.1f MiB (bare)\t%+.1f MiB\t"
                "<= +15 MB\n",
                label.c_str(), ours_m, bare_m, ours_m - bare_m);
    return 0;
}
