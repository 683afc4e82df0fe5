// Close-the-window stress run: starts the real program again and again, lets it start a
// flash job whose stand-in tool writes output for a long time and then hangs, closes the
// window at a random moment, answers OK, and counts what was left behind.
//
// Not run by CI (it takes minutes). Build and run:
//
//   cmake -S . -B build-stress -G Ninja
//   ninja -C build-stress stress_close
//   build-stress/tests/stress_close [cycles]          (default 200)
//
// The same target in an AddressSanitizer build (preset asan) runs the instrumented program;
// its reports land on standard error and are counted.
//
// The program is driven from the outside only: the window, its buttons and the message
// boxes are worked by the closedriver plugin (close_driver_plugin.cpp), which Qt loads
// through QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS. Every other cycle is a packaged run (a
// copy of the executable beside the marker file in the resource directory, started from
// elsewhere), so that the temporary copy of the built-in image is made; the others are plain
// runs started in the resource directory. Each child gets a private TMPDIR, so the
// temporary directories counted are its own.
//
// Per cycle it counts: an exit by signal or a non-zero exit code, a hang (no exit within
// 30 s), messages on standard error (but for the offscreen platform's remark on fixed-size
// windows), stand-in tools still alive when the program has exited
// (processes whose executable is that cycle's esptool.exe), and firmware-flasher-*
// directories left in the private temporary directory. The totals are printed at the end;
// the exit code is 0 only when every count is zero.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <cstdio>

namespace {

// The stand-in's script: a start like the real tool's, a few seconds of progress lines in
// bursts, then no end until it is stopped.
QString tool_script() {
    QString script = QStringLiteral("line esptool.py v4.7.0\n"
                                    "line Serial port /dev/ttyUSB0\n"
                                    "line Connecting....\n"
                                    "line Chip is ESP32-C5 (revision v0.1)\n");
    for (int burst = 0; burst < 200; ++burst) {
        script += QStringLiteral("repeat 50 Writing at 0x%1{i}... (1 %%)\\n\nsleep 20\n")
                      .arg(burst, 4, 16, QLatin1Char('0'));
    }
    script += QStringLiteral("hang\n");
    return script;
}

bool copy_executable(const QString& from, const QString& to) {
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// Processes whose executable is `tool` (canonical path); zombies have no exe link.
QList<qint64> processes_running(const QString& tool) {
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString exe = QFile::symLinkTarget(proc.filePath(entry + QStringLiteral("/exe")));
        if (exe == tool)
            found.append(pid);
    }
    return found;
}

struct Totals {
    int cycles = 0;
    int packaged = 0;
    int tool_started = 0;   // the stand-in recorded a run
    int close_question = 0; // the close handler asked "退出"
    int crashes = 0;        // ended by a signal
    int nonzero_exits = 0;
    int hangs = 0;
    int stderr_complaints = 0; // cycles with anything on standard error
    int tools_alive = 0;
    int temp_dirs_left = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const QString program = QStringLiteral(FLASHER_PROGRAM_PATH);
    const QString fake_tool = QStringLiteral(FAKE_ESPTOOL_PATH);
    QTextStream out(stdout);

    QTemporaryDir base;
    if (!base.isValid())
        return 2;
    const QString work_dir = base.filePath(QStringLiteral("work"));
    const QString temp_root = base.filePath(QStringLiteral("tmp"));
    const QString runtime_dir = base.filePath(QStringLiteral("runtime"));
    QDir().mkpath(work_dir);
    QDir().mkpath(temp_root);
    QDir().mkpath(runtime_dir);
    QFile::setPermissions(runtime_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A plain run needs an executable with no marker file beside it (the build tree may hold
    // one for installing), so both kinds of run start copies.
    const QString plain_dir = base.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain_dir);
    const QString plain_program = QDir(plain_dir).filePath(QStringLiteral("firmware-flasher"));
    if (!copy_executable(program, plain_program))
        return 2;

    Totals totals;
    QMap<QString, int> complaints; // stderr line -> cycles
    QRandomGenerator& random = *QRandomGenerator::global();

    for (int cycle = 0; cycle < cycles; ++cycle) {
        const bool packaged = cycle % 2 == 1;
        const int close_delay_ms = int(random.bounded(301));
        QTemporaryDir resources(base.filePath(QStringLiteral("res-XXXXXX")));
        const QDir res(resources.path());
        const QString tool = res.filePath(QStringLiteral("esptool.exe"));
        copy_executable(fake_tool, tool);
        {
            QFile script(res.filePath(QStringLiteral("esptool.script")));
            script.open(QIODevice::WriteOnly);
            script.write(tool_script().toUtf8());
            QFile image(res.filePath(QStringLiteral("ESP32-C5_mpy.bin")));
            image.open(QIODevice::WriteOnly);
            image.write(QByteArray(2249312, '\x5a'));
        }
        const QString temp_dir = QDir(temp_root).filePath(QString::number(cycle));
        QDir().mkpath(temp_dir);

        QProcess child;
        if (packaged) {
            const QString copy = res.filePath(QStringLiteral("firmware-flasher"));
            copy_executable(program, copy);
            QFile(res.filePath(QStringLiteral("firmware-flasher.package")))
                .open(QIODevice::WriteOnly);
            child.setProgram(copy);
            child.setWorkingDirectory(work_dir);
        } else {
            child.setProgram(plain_program);
            child.setWorkingDirectory(res.path());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CLOSE_DRIVER_PLUGIN_DIR));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                   QStringLiteral("closedriver:%1").arg(close_delay_ms));
        env.insert(QStringLiteral("TMPDIR"), temp_dir);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        child.setProcessEnvironment(env);
        child.start();

        ++totals.cycles;
        totals.packaged += packaged ? 1 : 0;
        QString verdict;
        if (!child.waitForFinished(30000)) {
            ++totals.hangs;
            verdict = QStringLiteral("hang");
            child.kill();
            child.waitForFinished(-1);
        } else if (child.exitStatus() == QProcess::CrashExit) {
            ++totals.crashes;
            verdict = QStringLiteral("crash");
        } else if (child.exitCode() != 0) {
            ++totals.nonzero_exits;
            verdict = QStringLiteral("exit %1").arg(child.exitCode());
        }
        // Counted at once: a tool that outlives the program is exactly what must not happen.
        const QList<qint64> alive = processes_running(QFileInfo(tool).canonicalFilePath());
        totals.tools_alive += int(alive.size());
        for (qint64 pid : alive)
            ::kill(pid_t(pid), SIGKILL);

        const QStringList left =
            QDir(temp_dir).entryList({QStringLiteral("firmware-flasher-*")}, QDir::Dirs);
        totals.temp_dirs_left += int(left.size());
        QDir(temp_dir).removeRecursively();

        if (QFileInfo::exists(res.filePath(QStringLiteral("esptool.record"))))
            ++totals.tool_started;
        const QString shown = QString::fromUtf8(child.readAllStandardOutput());
        if (shown.contains(QStringLiteral("box 退出")))
            ++totals.close_question;
        QStringList error_lines;
        for (const QString& line : QString::fromUtf8(child.readAllStandardError()).split(u'\n')) {
            // The offscreen platform's own remark when a fixed-size window is shown.
            if (!line.trimmed().isEmpty() &&
                line.trimmed() != u"This plugin does not support propagateSizeHints()")
                error_lines.append(line.trimmed());
        }
        const QString errors = error_lines.join(u'\n');
        if (!errors.isEmpty()) {
            ++totals.stderr_complaints;
            for (const QString& line : errors.split(u'\n'))
                complaints[line.trimmed()] += 1;
        }
        if (!verdict.isEmpty() || !alive.isEmpty() || !left.isEmpty() || !errors.isEmpty()) {
            out << "cycle " << cycle << (packaged ? " packaged" : " plain") << " delay "
                << close_delay_ms << " ms: " << (verdict.isEmpty() ? QStringLiteral("ok") : verdict)
                << ", tools alive " << alive.size() << ", temp dirs left " << left.size()
                << Qt::endl;
        }
        if ((cycle + 1) % 20 == 0)
            out << (cycle + 1) << " cycles done" << Qt::endl;
    }

    out << "\ncycles:                  " << totals.cycles << " (" << totals.packaged
        << " packaged)\n"
        << "tool started:            " << totals.tool_started << "\n"
        << "close question answered: " << totals.close_question << "\n"
        << "crashes (signal):        " << totals.crashes << "\n"
        << "non-zero exits:          " << totals.nonzero_exits << "\n"
        << "hangs:                   " << totals.hangs << "\n"
        << "cycles with stderr:      " << totals.stderr_complaints << "\n"
        << "tools still alive:       " << totals.tools_alive << "\n"
        << "temp dirs left behind:   " << totals.temp_dirs_left << Qt::endl;
    for (auto it = complaints.cbegin(); it != complaints.cend(); ++it)
        out << "  stderr x" << it.value() << ": " << it.key() << Qt::endl;

    const bool clean = totals.crashes == 0 && totals.nonzero_exits == 0 && totals.hangs == 0 &&
                       totals.stderr_complaints == 0 && totals.tools_alive == 0 &&
                       totals.temp_dirs_left == 0;
    return clean ? 0 : 1;
}
