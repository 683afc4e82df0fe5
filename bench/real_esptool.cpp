// A 2 MB image written through the window against the same esptool command typed in a shell:
// both run the bundled esptool v5.3.1 through the program's launcher and write into the
// simulated chip (tests/sim_chip) over a TCP port. Linux only.
//
//   bench_real_esptool [RUNS]
//
// Each run starts a fresh simulated chip with erased flash, so that both sides do the same
// work. The window is a shown packaged
// run flashing its built-in image (so it also makes and removes the temporary copy); the time
// runs from start_flashing to the result box. The shell runs
// `sh -c 'esptool.exe --chip esp32c5 -b 460800 ... write_flash 0x2000 IMAGE >/dev/null 2>&1'`
// from the same resource directory; the time runs from the spawn to its exit. RUNS runs of
// each (default 5), alternating after one warm-up of each; medians. Prints a table row like
// the other benchmarks; details go to standard error.
#include "bench_common.h"
#include "jobs/sim_chip.h"
#include "support/window_bench.h"
#include "ui/root_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace sim_test;

constexpr qsizetype image_size = 2 << 20;

// Bytes that compress to about half, as a firmware image does.
QByteArray firmware_like_image() {
    QRandomGenerator random(2);
    QByteArray bytes(image_size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(16) * 17);
    bytes[0] = '\x5a'; // no image header: esptool writes the bytes as they are
    return bytes;
}

const QStringList simulator_options{QStringLiteral("--flash-size"), QStringLiteral("4MB")};

bool flash_holds(const SimChip& chip, const QByteArray& image) {
    return chip.flash().mid(0x2000, image.size()) == image;
}

// One flash job from start_flashing to the result box; -1 when no success box came.
double window_run(fixture::Bench& window, const QByteArray& image) {
    SimChip chip(simulator_options);
    EsptoolPort port(chip.url());
    QEventLoop loop;
    std::int64_t result_ns = 0;
    window.dialogs().on_show = [&] {
        if (window.dialogs().shown.last().kind == u"yes_no")
            return;
        result_ns = bench::monotonic_ns();
        loop.quit();
    };
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    const std::int64_t started = bench::monotonic_ns();
    window.app().start_flashing();
    if (result_ns == 0)
        loop.exec();
    window.dialogs().on_show = nullptr;
    const bool ok = result_ns != 0 && window.dialogs().shown.last().kind == u"information" &&
                    flash_holds(chip, image);
    if (!ok)
        std::fprintf(stderr, "  window run failed: %s\n",
                     qPrintable(window.app().status_var.get()));
    return ok ? double(result_ns - started) / 1e6 : -1;
}

// The same command in a shell, from the resource directory; -1 when it failed.
double shell_run(const ResourceDir& resources, const QString& image_path, const QByteArray& image) {
    SimChip chip(simulator_options);
    EsptoolPort port(chip.url());
    const QByteArray tool = QFile::encodeName(resources.file(QStringLiteral("esptool.exe")));
    const QByteArray path = QFile::encodeName(image_path);
    const char* argv[] = {"sh",
                          "-c",
                          "\"$0\" --chip esp32c5 -b 460800 --before default_reset "
                          "--after hard_reset write_flash 0x2000 \"$1\" >/dev/null 2>&1",
                          tool.constData(),
                          path.constData(),
                          nullptr};
    const std::int64_t started = bench::monotonic_ns();
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const std::int64_t ended = bench::monotonic_ns();
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && flash_holds(chip, image);
    if (!ok)
        std::fprintf(stderr, "  shell run failed (status %d)\n", status);
    return ok ? double(ended - started) / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    ResourceDir resources;
    const QByteArray image = firmware_like_image();
    QFile file(resources.file(QStringLiteral("ESP32-C5_mpy.bin")));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() ||
        !use_real_esptool(resources, Esptool::V5)) {
        std::fprintf(stderr, "the resource directory could not be made\n");
        return 1;
    }
    file.close();
    fixture::Bench window{RunLocation{resources.path()}};
    window.root->show();
    if (!QTest::qWaitForWindowExposed(window.root)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    const QString image_path = window.app().default_firmware_path;

    window_run(window, image); // warm-up of both, so that both find Python's caches warm
    shell_run(resources, image_path, image);
    std::vector<double> through_window, in_shell;
    for (int i = 0; i < runs; ++i) {
        through_window.push_back(window_run(window, image));
        in_shell.push_back(shell_run(resources, image_path, image));
        std::fprintf(stderr, "  run %d: window %.0f ms, shell %.0f ms\n", i + 1,
                     through_window.back(), in_shell.back());
    }
    const double ours = bench::median(through_window), shell = bench::median(in_shell);
    std::printf("row\t2 MB image to the simulated chip, esptool v5.3.1 (median of %d)\t%.0f ms\t"
                "%.0f ms (same command in a shell)\tratio %.3f\t<= 1.05\n",
                runs, ours, shell, ours > 0 && shell > 0 ? ours / shell : -1.0);
    std::fflush(stdout);
    return 0;
}
