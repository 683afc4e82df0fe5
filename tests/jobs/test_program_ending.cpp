// The built program ended from outside while a job runs. SIGTERM, SIGHUP and SIGINT end it as
// closing the window does, without the question: the tool is stopped, the temporary copy of
// the built-in image removed, a copy that never returns included, and the program exits with
// 0. So does a second or third signal, however soon it follows (it only hurries the end), a
// signal in the program's first milliseconds and one during a drag from the log pane. When the
// X server goes away during a job, the same clean-up runs and the program exits with 1. After
// SIGKILL the tool dies with the program (its temporary copy stays: nothing of a killed program
// runs to remove it).
//
// Each row starts the program in a packaged run (a copy of the executable beside the package
// marker in a resource directory holding the stand-in as esptool.exe and the built-in image),
// with a temporary directory of its own. The closedriver plugin (tests/stress) is its operator:
// it presses 开始烧录, answers boxes and closes the window as the row asks. The stand-in is
// told not to ask for a signal at its parent's death itself, so that only the program's own
// care can stop it when the program dies. The rows of a real X display run the program on an
// Xvfb of their own, which the display rows kill.
#include "jobs/job_bench.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>

using namespace job_test;

namespace {

// Where the job is when the program is ended.
enum class Phase {
    ToolRunning,            // the stand-in runs and waits
    ToolIgnoresTermination, // the same, but it ignores SIGTERM
    CopyBlocked,            // the built-in image is a FIFO: its copy waits for a writer forever
    StartQuestion,          // 开始烧录内置固件吗？ is open, unanswered
    CloseQuestion, // the tool runs and 操作正在进行中，确定要退出吗？ is open, unanswered
    Dragging,      // the tool runs and the driver drags the log pane's text, button held
    Frozen,        // the tool runs and the UI thread is held, as by a very long layout
    FileDialog, // no built-in image; the file dialog of 浏览 is open
    Starting,   // the program has just been started: the row's delay counts from then
};

// Where the program shows its window.
enum class Platform {
    Offscreen, // Qt's offscreen platform
    Xvfb,      // a real X server of the row's own, on Qt's X11 platform
};

// What ends the program besides the row's signals.
constexpr int close_window = 0;   // the driver closes the window
constexpr int kill_x_server = -1; // the row kills its X server

// A signal's bit in the masks of /proc/PID/status.
bool catches(qint64 pid, int signal_number) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal_number - 1)) & 1;
    }
    return false;
}

// An X server of the test's own, on a display number it picks itself.
class XServer {
public:
    XServer() {
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1024x768x24")});
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        server_.start(QIODevice::ReadOnly);
        if (!server_.waitForStarted())
            return;
        while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
        }
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty())
            display_ = u':' + QString::fromLatin1(number);
    }
    ~XServer() { kill(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when the server did not start.
    QString display() const { return display_; }
    // Killed, as a server that crashes or loses its machine goes; the socket and the lock file
    // that it had no time to remove go with it, so that no row leaves them in /tmp.
    void kill() {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.kill();
        server_.waitForFinished();
        if (display_.isEmpty())
            return;
        const QString number = display_.mid(1);
        QFile::remove(QStringLiteral("/tmp/.X11-unix/X") + number);
        QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(number));
    }

private:
    QProcess server_;
    QString display_;
};

// The closedriver's settings for a row (see close_driver_plugin.cpp).
QString driver_settings(Phase phase, int signal_number) {
    switch (phase) {
    case Phase::StartQuestion:
    case Phase::Starting:
        return QStringLiteral("never:0");
    case Phase::Dragging:
        return QStringLiteral("drag");
    case Phase::Frozen:
        return QStringLiteral("freeze");
    case Phase::FileDialog:
        return QStringLiteral("browse");
    case Phase::CloseQuestion:
        return QStringLiteral("log:1");
    case Phase::CopyBlocked:
        return signal_number == close_window ? QStringLiteral("copy") : QStringLiteral("never");
    case Phase::ToolRunning:
    case Phase::ToolIgnoresTermination:
        break;
    }
    return signal_number == close_window ? QStringLiteral("log") : QStringLiteral("never");
}

QString tool_script(Phase phase) {
    // "env" writes esptool.env: the test's sign that the lines before it have run.
    const QString ready =
        QStringLiteral("env READY\nline Chip is ESP32-C5 (revision v0.1)\nhang\n");
    return phase == Phase::ToolIgnoresTermination ? QStringLiteral("ignore-term\n") + ready : ready;
}

bool copy_executable(const QString& from, const QString& to) {
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

// Standard error without the offscreen platform's remark on fixed-size windows.
QStringList complaints(const QByteArray& errors) {
    QStringList lines;
    for (const QString& line : QString::fromUtf8(errors).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && trimmed != u"This plugin does not support propagateSizeHints()")
            lines.append(trimmed);
    }
    return lines;
}

// The signals of a row, in order.
struct Signals {
    int number = close_window; // or kill_x_server
    int count = 1;
    int gap_ms = 0; // between two of them
};

} // namespace

Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(Platform)
Q_DECLARE_METATYPE(Signals)

class TestProgramEnding : public QObject {
    Q_OBJECT
private slots:
    void program_ends_cleanly_data();
    void program_ends_cleanly();
};

void TestProgramEnding::program_ends_cleanly_data() {
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<Signals>("ending");
    QTest::addColumn<int>("delay_ms");  // Starting: from the start to the first signal
    QTest::addColumn<int>("exit_code"); // negative: killed by that signal
    QTest::addColumn<bool>("tool_started");
    QTest::addColumn<bool>("close_question");
    QTest::addColumn<int>("copies_left");

    const auto add = [](const char* name, Phase phase, Signals ending, int exit_code,
                        bool tool_started, int copies_left = 0, bool close_question = false,
                        Platform platform = Platform::Offscreen, int delay_ms = 0) {
        QTest::newRow(name) << phase << platform << ending << delay_ms << exit_code << tool_started
                            << close_question << copies_left;
    };
    add("SIGTERM, tool running", Phase::ToolRunning, {SIGTERM}, 0, true);
    add("SIGHUP, tool running", Phase::ToolRunning, {SIGHUP}, 0, true);
    add("SIGINT, tool running", Phase::ToolRunning, {SIGINT}, 0, true);
    add("SIGTERM, tool ignores termination", Phase::ToolIgnoresTermination, {SIGTERM}, 0, true);
    add("SIGKILL, tool running", Phase::ToolRunning, {SIGKILL}, -SIGKILL, true, 1);
    add("SIGKILL, tool ignores termination", Phase::ToolIgnoresTermination, {SIGKILL}, -SIGKILL,
        true, 1);
    add("SIGTERM, copy blocked", Phase::CopyBlocked, {SIGTERM}, 0, false);
    add("SIGHUP, copy blocked", Phase::CopyBlocked, {SIGHUP}, 0, false);
    add("SIGKILL, copy blocked", Phase::CopyBlocked, {SIGKILL}, -SIGKILL, false, 1);
    add("close, copy blocked", Phase::CopyBlocked, {close_window}, 0, false);
    add("SIGTERM at the start question", Phase::StartQuestion, {SIGTERM}, 0, false);
    add("SIGTERM at the close question", Phase::CloseQuestion, {SIGTERM}, 0, true, 0, true);

    // A second or third signal hurries the end but never skips the clean-up. The tool ignores
    // termination, so that the first signal alone would leave the program waiting for it.
    for (const int number : {SIGTERM, SIGINT}) {
        for (const int count : {2, 3}) {
            for (const int gap : {0, 5, 500}) {
                const QByteArray name = QByteArray(number == SIGTERM ? "SIGTERM" : "SIGINT") +
                                        " x" + QByteArray::number(count) + ", " +
                                        QByteArray::number(gap) + " ms apart";
                add(name.constData(), Phase::ToolIgnoresTermination, {number, count, gap}, 0, true);
            }
        }
    }
    add("SIGTERM x2 5 ms apart, copy blocked", Phase::CopyBlocked, {SIGTERM, 2, 5}, 0, false);
    // The second during the wait for the blocked copy, which the first alone makes 3 s long.
    add("SIGTERM x2 500 ms apart, copy blocked", Phase::CopyBlocked, {SIGTERM, 2, 500}, 0, false);

    // The program's first milliseconds, counted from its first own instruction: the window is
    // not there yet.
    for (const int delay : {0, 10, 25, 50}) {
        const QByteArray name = "SIGTERM " + QByteArray::number(delay) + " ms into the program";
        add(name.constData(), Phase::Starting, {SIGTERM}, 0, false, 0, false, Platform::Offscreen,
            delay);
    }

    add("SIGTERM at the file dialog", Phase::FileDialog, {SIGTERM}, 0, false);
    // A UI thread that cannot answer: the clean-up runs without it, after a grace of 3 s or
    // at once on the second signal.
    add("SIGTERM, window frozen", Phase::Frozen, {SIGTERM}, 0, true);
    add("SIGINT x2 5 ms apart, window frozen", Phase::Frozen, {SIGINT, 2, 5}, 0, true);
    add("SIGTERM during a drag from the log pane", Phase::Dragging, {SIGTERM}, 0, true, 0, false,
        Platform::Xvfb);
    add("X server lost, tool running", Phase::ToolRunning, {kill_x_server}, 1, true, 0, false,
        Platform::Xvfb);
    add("X server lost, tool ignores termination", Phase::ToolIgnoresTermination, {kill_x_server},
        1, true, 0, false, Platform::Xvfb);
}

void TestProgramEnding::program_ends_cleanly() {
    QFETCH(Phase, phase);
    QFETCH(Platform, platform);
    QFETCH(Signals, ending);
    QFETCH(int, delay_ms);
    QFETCH(int, exit_code);
    QFETCH(bool, tool_started);
    QFETCH(bool, close_question);
    QFETCH(int, copies_left);

    std::unique_ptr<XServer> x_server;
    if (platform == Platform::Xvfb) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed (package xvfb)");
        x_server = std::make_unique<XServer>();
        QVERIFY2(!x_server->display().isEmpty(), "Xvfb did not start");
    }

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString temp_dir = base.filePath(QStringLiteral("tmp"));
    const QString runtime_dir = base.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(temp_dir));
    QVERIFY(QDir().mkpath(runtime_dir));
    QFile::setPermissions(runtime_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ResourceDir resources;
    const QString resource_root = QFileInfo(resources.path()).canonicalFilePath();
    // However the row ends, no stand-in outlives it.
    const auto kill_stand_ins = qScopeGuard([&resource_root] {
        for (const QString& pid : stand_ins_under(resource_root))
            ::kill(pid_t(pid.toLongLong()), SIGKILL);
    });
    resources.set_script(tool_script(phase));
    if (phase == Phase::FileDialog) {
        // external images: the source box shows the rows with their 浏览
    } else if (phase == Phase::CopyBlocked) {
        QCOMPARE(
            ::mkfifo(QFile::encodeName(resources.file(QStringLiteral("ESP32-C5_mpy.bin"))), 0600),
            0);
    } else {
        resources.add_builtin_image(4096);
    }
    const QString program = resources.file(QStringLiteral("firmware-flasher"));
    QVERIFY(copy_executable(QStringLiteral(FLASHER_PROGRAM_PATH), program));
    QFile marker(resources.file(QString::fromLatin1(package_marker_name)));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    QProcess child;
    child.setProgram(program);
    child.setWorkingDirectory(base.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (x_server) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x_server->display());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Under AddressSanitizer the X11 plugin's own libraries trip two checks that are not
        // about this program: libxkbcommon-x11 strndup()s a name that has no NUL, which strict
        // string checks read past, and libdbus keeps allocations until exit. Every other row
        // keeps both checks for our code; later options override earlier ones.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":strict_string_checks=0:detect_leaks=0"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CLOSE_DRIVER_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
               QStringLiteral("closedriver:") + driver_settings(phase, ending.number));
    env.insert(QStringLiteral("TMPDIR"), temp_dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
    env.insert(QStringLiteral("FAKE_ESPTOOL_NO_DEATH_SIGNAL"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Should this test die, the program goes with it.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start();
    QVERIFY(child.waitForStarted());
    const auto pid = pid_t(child.processId());

    QByteArray shown;
    const auto shown_so_far = [&] {
        shown += child.readAllStandardOutput();
        return QString::fromUtf8(shown);
    };
    switch (phase) {
    case Phase::ToolRunning:
    case Phase::ToolIgnoresTermination:
    case Phase::Dragging:
    case Phase::Frozen:
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(resources.file(QStringLiteral("esptool.env"))),
                                 30000);
        QCOMPARE(temporary_copies_under(temp_dir).size(), 1);
        if (phase == Phase::Dragging)
            QTRY_VERIFY(shown_so_far().contains(QStringLiteral("drag running")));
        if (phase == Phase::Frozen)
            QTRY_VERIFY(shown_so_far().contains(QStringLiteral("frozen")));
        break;
    case Phase::FileDialog:
        QTRY_VERIFY_WITH_TIMEOUT(shown_so_far().contains(QStringLiteral("dialog ")), 30000);
        break;
    case Phase::CopyBlocked:
        QTRY_COMPARE_WITH_TIMEOUT(temporary_copies_under(temp_dir).size(), 1, 30000);
        break;
    case Phase::StartQuestion:
        QTRY_VERIFY(shown_so_far().contains(QStringLiteral("box 确认: 开始烧录内置固件吗？")));
        break;
    case Phase::CloseQuestion:
        QTRY_VERIFY(shown_so_far().contains(QStringLiteral("box 退出")));
        break;
    case Phase::Starting: {
        // Counted from the program's first own instruction: before it, in the dynamic loader,
        // nothing can catch a signal, and nothing has been made that could be left behind.
        QElapsedTimer caught;
        while (!catches(pid, SIGTERM))
            QVERIFY(child.state() == QProcess::Running);
        caught.start();
        // Sleeping, not waiting in an event loop: the delay is short against a loop's tick.
        while (caught.elapsed() < delay_ms)
            QThread::usleep(200);
        break;
    }
    }

    QElapsedTimer to_end;
    to_end.start();
    if (ending.number == kill_x_server) {
        x_server->kill();
    } else if (ending.number != close_window) {
        for (int i = 0; i < ending.count; ++i) {
            if (i > 0)
                QThread::usleep(ending.gap_ms * 1000);
            // A later signal may find the program gone already; that is no fault.
            const int sent = ::kill(pid, ending.number);
            QVERIFY2(sent == 0 || (i > 0 && errno == ESRCH), qPrintable(qt_error_string()));
        }
    }
    QVERIFY(child.waitForFinished(60000));
    qInfo("ended %lld ms after the first signal", qint64(to_end.elapsed()));

    QCOMPARE(child.exitStatus(), exit_code < 0 ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exit_code < 0 ? -exit_code : exit_code);
    // A tool that outlives the program is the fault.
    const QStringList tools_alive = [&] {
        QStringList alive;
        // A killed tool is reaped by whoever adopted it; it is gone from /proc soon after.
        [[maybe_unused]] const bool none =
            QTest::qWaitFor([&] { return (alive = stand_ins_under(resource_root)).isEmpty(); });
        return alive;
    }();
    QCOMPARE(tools_alive, QStringList());
    QCOMPARE(temporary_copies_under(temp_dir).size(), copies_left);
    QCOMPARE(!resources.recorded().isEmpty(), tool_started);
    QCOMPARE(shown_so_far().contains(QStringLiteral("box 退出")), close_question);
    if (ending.number == kill_x_server) {
        // Qt's own words on the lost display, and nothing else.
        QCOMPARE(complaints(child.readAllStandardError()),
                 QStringList{QStringLiteral(
                     "The X11 connection broke (error 1). Did the X11 server die?")});
    } else if (exit_code >= 0) {
        QCOMPARE(complaints(child.readAllStandardError()), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestProgramEnding)
#include "test_program_ending.moc"
