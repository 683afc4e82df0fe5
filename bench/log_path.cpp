// The log path: lines from the stand-in tool through the real pipeline (the job runner on its
// worker, the UI link's posts, append_output) into the log pane of a shown window.
//
//   bench_log_path [LINES] [RUNS]
//   bench_log_path --line BYTES [KIND]
//   bench_log_path --paste CHARACTERS
//   bench_log_path --line-flood CHARACTERS KIND [MS]
//   bench_log_path --flood SECONDS
//   bench_log_path --no-line-end SECONDS
//
// 1. Flood: LINES passed progress lines (default 100,000); lines per second from the start
//    of the job to its result box, the longest event-loop stall meanwhile (a 5 ms timer that
//    measures its own lateness) and the peak resident memory at the end. The stand-in alone,
//    printing the same script into a drained pipe, is the reference.
// 2. Realistic transcripts played at full speed: the time from the start of the job to its
//    result box, against the time the stand-in alone takes to print the transcript into a
//    pipe; RUNS runs of each, alternating, medians; and the time from the tool's end to the
//    result box.
// --line: one kept line of about BYTES bytes (UTF-8) without a space, of digits, tabs, Thai,
//    Devanagari, Arabic or all of them mixed (KIND: digits, tabs, thai, devanagari, arabic,
//    mixed); the longest event-loop stall with the UI thread's processor time in it, and the
//    peak resident memory above the idle window, also per character.
// --paste: the operator pastes a line of CHARACTERS digits without a space into the pane; the
//    time until the pane is painted with it, wall clock and UI-thread processor time.
// --line-flood: kept lines of CHARACTERS characters of KIND as fast as the job takes them for
//    MS milliseconds (default 2000); the time from the tool's end to the result box.
// --flood: kept progress lines at full speed for SECONDS; the lines shown, the longest stall,
//    the peak resident memory above the idle window and the time from the tool's end (the
//    stand-in's own stamp) to the result box.
// --no-line-end: output without a line end at full speed for SECONDS (the job fails once the
//    line passes the reader's cap, and lets the tool run to its end); the peak resident
//    memory above the idle window and the time from the tool's end to the result box.
// Each mode runs in a process of its own, so that its memory figures are its own.
// Prints table rows like bench_startup; details go to standard error.
#include "bench_common.h"
#include "jobs/job_controller.h"
#include "support/window_bench.h"
#include "ui/root_window.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A 5 ms timer that keeps the longest gap between two of its firings beyond its interval:
// the longest time the event loop was kept from running.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval_ms);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const std::int64_t now = bench::monotonic_ns();
            const std::int64_t cpu = bench::thread_cpu_ns();
            const std::int64_t late = now - last_ - std::int64_t(interval_ms) * 1000000;
            if (last_ != 0 && late > longest_) {
                longest_ = late;
                longest_cpu_ = cpu - last_cpu_;
                longest_end_ = now;
            }
            last_ = now;
            last_cpu_ = cpu;
        });
    }
    void start() {
        longest_ = 0;
        longest_cpu_ = 0;
        last_ = 0;
        started_ = bench::monotonic_ns();
        started_cpu_ = bench::thread_cpu_ns();
        timer_.start();
    }
    double stop_ms() {
        timer_.stop();
        total_cpu_ = bench::thread_cpu_ns() - started_cpu_;
        return double(longest_) / 1e6;
    }
    // The UI thread's processor time within the longest stall, and from start() to stop().
    double longest_cpu_ms() const { return double(longest_cpu_) / 1e6; }
    double total_cpu_ms() const { return double(total_cpu_) / 1e6; }
    // When the longest stall ended, in ms from start().
    double longest_end_ms() const { return double(longest_end_ - started_) / 1e6; }

private:
    static constexpr int interval_ms = 5;
    QTimer timer_;
    std::int64_t started_ = 0;
    std::int64_t started_cpu_ = 0;
    std::int64_t total_cpu_ = 0;
    std::int64_t last_ = 0;
    std::int64_t last_cpu_ = 0;
    std::int64_t longest_ = 0;
    std::int64_t longest_cpu_ = 0;
    std::int64_t longest_end_ = 0;
};

struct Job {
    double ms = -1;
    QString kind;
    std::int64_t result_ns = 0; // on CLOCK_MONOTONIC
};

// One flash job of the built-in image from start_flashing to its result box. The dialogs
// answer every question with yes.
Job run_job(FlasherApp& app, ScriptedDialogs& dialogs) {
    QEventLoop loop;
    std::int64_t result_ns = 0;
    dialogs.on_show = [&] {
        if (dialogs.shown.last().kind == u"yes_no")
            return;
        result_ns = bench::monotonic_ns();
        loop.quit();
    };
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    const std::int64_t started = bench::monotonic_ns();
    app.start_flashing();
    if (result_ns == 0)
        loop.exec();
    dialogs.on_show = nullptr;
    if (result_ns == 0)
        return {};
    return {double(result_ns - started) / 1e6, dialogs.shown.last().kind, result_ns};
}

// The stand-in writes "stamp tool-end" as its last step: its CLOCK_MONOTONIC time then.
QString tool_end_stamp(const ResourceDir& resources) {
    return resources.file(QStringLiteral("tool-end"));
}

// From the tool's end to the result box, in ms; -1 without a stamp or a result.
double tool_end_to_result_ms(const ResourceDir& resources, const Job& job) {
    QFile stamp(tool_end_stamp(resources));
    if (job.result_ns == 0 || !stamp.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 end_ns = stamp.readAll().trimmed().toLongLong(&ok);
    return ok ? double(job.result_ns - end_ns) / 1e6 : -1;
}

// A shown window on a packaged run (each flash job also makes and removes the temporary copy
// of the image), answering every question with yes.
struct ShownWindow {
    ResourceDir resources;
    std::unique_ptr<fixture::Bench> window;

    bool show() {
        resources.add_builtin_image();
        window = std::make_unique<fixture::Bench>(RunLocation{resources.path()});
        return window->show();
    }
    FlasherApp& app() { return window->app(); }
    ScriptedDialogs& dialogs() { return window->dialogs(); }
    Job run(const QString& script) {
        QFile::remove(tool_end_stamp(resources));
        resources.set_script(script);
        return run_job(app(), dialogs());
    }
};

// The resident memory of the idle window, after its first events have settled; the peak is
// lowered to it, so that the next peak_rss_kib() is the peak of what follows.
long settle_and_reset_peak() {
    QTest::qWait(500);
    const long idle = bench::rss_kib();
    if (!bench::reset_peak_rss())
        std::fprintf(stderr, "  the peak resident memory could not be reset\n");
    return idle;
}

double mib(long kib) {
    return double(kib) / 1024.0;
}

// The characters of the long lines: each kind a pattern repeated without a space between.
// Tabs, and scripts whose characters take combining marks (Thai, Devanagari), are shaped and
// laid out at more cost than digits; Arabic runs right to left; "mixed" holds them all, with
// characters outside the Basic Multilingual Plane.
QString pattern(const QString& kind) {
    if (kind == u"tabs")
        return QStringLiteral("\t").repeated(10);
    if (kind == u"thai")
        return QStringLiteral("กำลังเขียนข้อมูลลงหน่วยความจำแฟลช");
    if (kind == u"devanagari")
        return QStringLiteral("फ़्लैशमेंलिखाजारहाहै");
    if (kind == u"arabic")
        return QStringLiteral("جاريالكتابةفيذاكرةالفلاش");
    if (kind == u"mixed")
        return QStringLiteral("07\tกำลังक्षिשָׁלוֹםجاري写入😀ab");
    return QStringLiteral("0123456789");
}

// The pattern as the tool prints it: tabs are written as the stand-in's escape.
QString as_script(const QString& text) {
    QString script = text;
    return script.replace(u'\t', QStringLiteral("\\t"));
}

// A kept line (ended by a "%") of about `bytes` bytes of UTF-8 of the kind's characters.
int long_line(ShownWindow& shown, long bytes, const QString& kind) {
    const QString unit = pattern(kind);
    const long unit_bytes = long(unit.toUtf8().size());
    const long repeats = std::max(1L, bytes / unit_bytes);
    const long chars = repeats * long(unit.size()) + 1;
    const long idle_kib = settle_and_reset_peak();
    StallMeter stalls;
    stalls.start();
    const Job job = shown.run(
        QStringLiteral("repeat %1 %2\nline %\nexit 0\n").arg(repeats).arg(as_script(unit)));
    const double longest_stall_ms = stalls.stop_ms();
    const long peak_kib = bench::peak_rss_kib();
    const QString log = shown.app().output_text->toPlainText();
    std::fprintf(stderr,
                 "  %ld-byte line of %s (%ld characters): %s after %.0f ms, %lld characters in "
                 "the pane, UI thread %.0f ms of CPU in all\n",
                 bytes, qPrintable(kind), chars, qPrintable(job.kind), job.ms,
                 static_cast<long long>(log.size()), stalls.total_cpu_ms());
    const QString size = bytes % 1000000 == 0 ? QStringLiteral("%1 MB").arg(bytes / 1000000)
                                              : QStringLiteral("%1-byte").arg(bytes);
    const QString goal =
        bytes <= 1000000 ? QStringLiteral("<= 250 ms")
                         : QStringLiteral("<= %1 ms").arg(std::max(1L, bytes / 10000000) * 2500);
    std::printf("row\tlongest event-loop stall, a %s line of %s\t%.0f ms\t%.0f ms UI-thread CPU "
                "(%.0f ms in all)\t-\t%s\n",
                qPrintable(size), qPrintable(kind), longest_stall_ms, stalls.longest_cpu_ms(),
                stalls.total_cpu_ms(), qPrintable(goal));
    std::printf("row\tpeak RSS above idle, a %s line of %s\t%.1f MiB\t%.1f MiB idle\t"
                "%.1f bytes per character\t<= 50 bytes per character\n",
                qPrintable(size), qPrintable(kind), mib(peak_kib - idle_kib), mib(idle_kib),
                double(peak_kib - idle_kib) * 1024.0 / double(chars));
    return job.result_ns != 0 ? 0 : 1;
}

// The operator pastes one line of `chars` digits without a space into the pane: the time from
// the paste to the pane painted with it, wall clock and UI-thread CPU.
int paste_line(ShownWindow& shown, long chars) {
    QPlainTextEdit* pane = shown.app().output_text;
    const QString line = QStringLiteral("0123456789").repeated(chars / 10);
    QGuiApplication::clipboard()->setText(line);
    pane->setFocus();
    pane->moveCursor(QTextCursor::End);
    settle_and_reset_peak();
    StallMeter stalls;
    stalls.start();
    const std::int64_t started = bench::monotonic_ns();
    const std::int64_t started_cpu = bench::thread_cpu_ns();
    pane->paste();
    pane->viewport()->repaint();
    const double wall_ms = double(bench::monotonic_ns() - started) / 1e6;
    const double cpu_ms = double(bench::thread_cpu_ns() - started_cpu) / 1e6;
    QTest::qWait(200);
    const double longest_stall_ms = stalls.stop_ms();
    std::fprintf(stderr, "  pasted %ld characters: %lld characters in the pane\n", chars,
                 static_cast<long long>(pane->toPlainText().size()));
    const QString size = chars % 1000000 == 0 ? QStringLiteral("%1 MB").arg(chars / 1000000)
                                              : QStringLiteral("%1-character").arg(chars);
    std::printf("row\tpaste of a %s line without spaces, to the pane painted\t%.0f ms\t"
                "%.0f ms UI-thread CPU\tlongest stall %.0f ms\t<= 500 ms\n",
                qPrintable(size), wall_ms, cpu_ms, longest_stall_ms);
    return 0;
}

// Kept lines of `chars` characters of the kind, as fast as the job takes them, for `ms`
// milliseconds: the time from the tool's end (its stamp) to the result box.
int line_flood(ShownWindow& shown, long chars, const QString& kind, long ms) {
    const QString unit = pattern(kind);
    QString line;
    while (line.size() < chars - 1)
        line += unit;
    line.truncate(chars - 1);
    if (line.back().isHighSurrogate())
        line.back() = u'x';
    line += u'%';
    StallMeter stalls;
    stalls.start();
    const Job job = shown.run(
        QStringLiteral("for %1 %2\\n\nstamp tool-end\nexit 0\n").arg(ms).arg(as_script(line)));
    const double longest_stall_ms = stalls.stop_ms();
    const double end_to_result_ms = tool_end_to_result_ms(shown.resources, job);
    const int lines = shown.app().output_text->blockCount() - 1;
    std::fprintf(stderr, "  %ld-character lines of %s for %ld ms: %s, %d blocks in the pane\n",
                 chars, qPrintable(kind), ms, qPrintable(job.kind), lines);
    std::printf("row\ttool's end to the result box, %ld-character lines of %s\t%.0f ms\t"
                "%.0f ms UI-thread CPU in the flood (longest stall %.0f ms)\t-\t<= 250 ms\n",
                chars, qPrintable(kind), end_to_result_ms, stalls.total_cpu_ms(), longest_stall_ms);
    return job.result_ns != 0 ? 0 : 1;
}

// Output without a line end at full speed for `seconds`.
int no_line_end(ShownWindow& shown, double seconds) {
    const long idle_kib = settle_and_reset_peak();
    const Job job = shown.run(QStringLiteral("for %1 0123456789\nstamp tool-end\nexit 0\n")
                                  .arg(qRound64(seconds * 1000)));
    const long peak_kib = bench::peak_rss_kib();
    const double end_to_result_ms = tool_end_to_result_ms(shown.resources, job);
    std::fprintf(stderr, "  %.0f s without a line end: %s after %.0f ms: %s\n", seconds,
                 qPrintable(job.kind), job.ms, qPrintable(shown.app().status_var.get()));
    const QString what = QStringLiteral("%1 s of output without a line end").arg(seconds);
    std::printf("row\tpeak RSS above idle, %s\t%.1f MiB\t%.1f MiB idle\t-\t-\n", qPrintable(what),
                mib(peak_kib - idle_kib), mib(idle_kib));
    std::printf("row\ttool's end to the result box, %s\t%.1f ms\t-\t-\t<= 100 ms\n",
                qPrintable(what), end_to_result_ms);
    return job.result_ns != 0 ? 0 : 1;
}

// Kept progress lines at full speed for `seconds`.
int timed_flood(ShownWindow& shown, double seconds) {
    const long idle_kib = settle_and_reset_peak();
    StallMeter stalls;
    stalls.start();
    const Job job =
        shown.run(QStringLiteral("for %1 Writing at 0x{i}... (50 %)\\n\nstamp tool-end\nexit 0\n")
                      .arg(qRound64(seconds * 1000)));
    const double longest_stall_ms = stalls.stop_ms();
    const long peak_kib = bench::peak_rss_kib();
    const double end_to_result_ms = tool_end_to_result_ms(shown.resources, job);
    const int lines = shown.app().output_text->blockCount() - 1;
    std::fprintf(stderr,
                 "  %.0f s flood: %s after %.0f ms, %d lines in the pane; the longest stall "
                 "ended %.0f ms after the start\n",
                 seconds, qPrintable(job.kind), job.ms, lines, stalls.longest_end_ms());
    const QString what = QStringLiteral("%1 s of kept lines at full speed").arg(seconds);
    std::printf("row\t%s: lines shown\t%d\t%.0f lines/s\t-\t-\n", qPrintable(what), lines,
                job.ms > 0 ? lines / (job.ms / 1000) : 0.0);
    std::printf("row\tlongest event-loop stall, %s\t%.1f ms\t-\t-\t<= 100 ms\n", qPrintable(what),
                longest_stall_ms);
    std::printf("row\tpeak RSS above idle, %s\t%.1f MiB\t%.1f MiB idle\t-\t< 150 MiB\n",
                qPrintable(what), mib(peak_kib - idle_kib), mib(idle_kib));
    std::printf("row\ttool's end to the result box, %s\t%.1f ms\t-\t-\t<= 100 ms\n",
                qPrintable(what), end_to_result_ms);
    return job.result_ns != 0 ? 0 : 1;
}

// The stand-in alone, with the same arguments form, its output (both streams) into a pipe
// that is drained, until it has ended.
double run_stand_in(const QString& tool) {
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const QByteArray program = QFile::encodeName(tool);
    const char* args[] = {program.constData(), "--chip", "esp32c5",          "-b",   "460800",
                          "write_flash",       "0x2000", "ESP32-C5_mpy.bin", nullptr};
    pid_t pid = 0;
    const std::int64_t started = bench::monotonic_ns();
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr,
                                    const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[65536];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR)
            break;
    }
    ::close(out[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return double(bench::monotonic_ns() - started) / 1e6;
}

int flood_and_transcripts(ShownWindow& shown, int argc, char** argv) {
    const long lines = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100000L;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    ResourceDir& resources = shown.resources;
    FlasherApp& app = shown.app();
    ScriptedDialogs& dialogs = shown.dialogs();
    const QString tool = resources.file(QStringLiteral("esptool.exe"));

    // 1. The flood.
    resources.set_script(
        QStringLiteral("repeat %1 Writing at 0x{i}... (50 %)\\n\nexit 0\n").arg(lines));
    const double stand_in_flood_ms = run_stand_in(tool);
    StallMeter stalls;
    stalls.start();
    const Job flood = run_job(app, dialogs);
    const double longest_stall_ms = stalls.stop_ms();
    const long flood_peak_kib = bench::peak_rss_kib();
    const int blocks = app.output_text->blockCount();
    std::fprintf(stderr, "  flood: %s after %.0f ms, %d blocks in the pane (want %ld)\n",
                 qPrintable(flood.kind), flood.ms, blocks, lines + 1);
    std::printf("row\tflood of %ld passed lines into the log pane\t%.0f lines/s\t"
                "%.0f lines/s (stand-in alone)\t%.0f ms in all\t-\n",
                lines, flood.ms > 0 ? double(lines) / (flood.ms / 1000) : 0.0,
                stand_in_flood_ms > 0 ? double(lines) / (stand_in_flood_ms / 1000) : 0.0, flood.ms);
    std::printf("row\tlongest event-loop stall during the flood\t%.1f ms\t-\t-\t<= 100 ms\n",
                longest_stall_ms);
    std::printf("row\tpeak RSS at the end of the flood\t%.1f MiB\t-\t-\t-\n",
                double(flood_peak_kib) / 1024.0);

    // 2. Realistic transcripts.
    for (const char* name : {"v5-write-ok.txt", "v4-write-ok.txt"}) {
        const QString script = QStringLiteral("transcript %1\nstamp tool-end\nexit 0\n")
                                   .arg(transcript_path(QString::fromLatin1(name)));
        shown.run(script); // warm-up, and the pane of the flood goes
        run_stand_in(tool);
        std::vector<double> ours, alone, end_to_result;
        QString kinds;
        for (int i = 0; i < runs; ++i) {
            const Job job = shown.run(script);
            ours.push_back(job.ms);
            end_to_result.push_back(tool_end_to_result_ms(resources, job));
            alone.push_back(run_stand_in(tool));
            if (!kinds.contains(job.kind))
                kinds += job.kind + u' ';
        }
        const double ours_ms = bench::median(ours), alone_ms = bench::median(alone);
        std::fprintf(stderr, "  %s: results %s, %d blocks in the pane\n", name, qPrintable(kinds),
                     app.output_text->blockCount());
        std::printf("row\ttime to the result, %s (median of %d)\t%.1f ms\t"
                    "%.1f ms (stand-in alone)\t%+.1f ms\t<= +50 ms\n",
                    name, runs, ours_ms, alone_ms, ours_ms - alone_ms);
        std::printf("row\ttool's end to the result box, %s (median of %d)\t%.1f ms\t-\t-\t"
                    "<= 100 ms\n",
                    name, runs, bench::median(end_to_result));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    ShownWindow shown;
    if (!shown.show()) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    int status = 0;
    const auto kind = [&](int at) {
        return argc > at ? QString::fromLocal8Bit(argv[at]) : QStringLiteral("digits");
    };
    if (mode == u"--line" && argc > 2)
        status = long_line(shown, std::max(10L, std::atol(argv[2])), kind(3));
    else if (mode == u"--paste" && argc > 2)
        status = paste_line(shown, std::max(10L, std::atol(argv[2])));
    else if (mode == u"--line-flood" && argc > 3)
        status = line_flood(shown, std::max(2L, std::atol(argv[2])), kind(3),
                            argc > 4 ? std::max(1L, std::atol(argv[4])) : 2000L);
    else if (mode == u"--flood" && argc > 2)
        status = timed_flood(shown, std::max(0.1, std::atof(argv[2])));
    else if (mode == u"--no-line-end" && argc > 2)
        status = no_line_end(shown, std::max(0.1, std::atof(argv[2])));
    else
        status = flood_and_transcripts(shown, argc, argv);
    std::fflush(stdout);
    return status;
}
