// The built program ended from outside while a job runs. SIGTERM, SIGHUP and SIGINT end it as
// closing the window does, without the question: the tool is stopped, the temporary copy of
// the built-in image removed, a copy that never returns included, and the program exits with
// 0. After SIGKILL the tool dies with the program (its temporary copy stays: nothing of a
// killed program runs to remove it).
//
// Each row starts the program in a packaged run (a copy of the executable beside the package
// marker in a resource directory holding the stand-in as esptool.exe and the built-in image),
// with a temporary directory of its own. The closedriver plugin (tests/stress) is its operator:
// it presses 开始烧录, answers boxes and closes the window as the row asks. The stand-in is
// told not to ask for a signal at its parent's death itself, so that only the program's own
// care can stop it when the program dies.
#include "jobs/job_bench.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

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
};

// The closedriver's settings for a row (see close_driver_plugin.cpp).
QString driver_settings(Phase phase, int signal_number) {
    switch (phase) {
    case Phase::StartQuestion:
        return QStringLiteral("never:0");
    case Phase::CloseQuestion:
        return QStringLiteral("log:1");
    case Phase::CopyBlocked:
        return signal_number == 0 ? QStringLiteral("copy") : QStringLiteral("never");
    case Phase::ToolRunning:
    case Phase::ToolIgnoresTermination:
        break;
    }
    return signal_number == 0 ? QStringLiteral("log") : QStringLiteral("never");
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

} // namespace

Q_DECLARE_METATYPE(Phase)

class TestProgramEnding : public QObject {
    Q_OBJECT
private slots:
    void program_ends_cleanly_data();
    void program_ends_cleanly();
};

void TestProgramEnding::program_ends_cleanly_data() {
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<int>("signal_number"); // 0: the driver closes the window instead
    QTest::addColumn<bool>("killed");       // the program dies of the signal
    QTest::addColumn<bool>("tool_started");
    QTest::addColumn<bool>("close_question");
    QTest::addColumn<int>("copies_left");

    QTest::newRow("SIGTERM, tool running")
        << Phase::ToolRunning << SIGTERM << false << true << false << 0;
    QTest::newRow("SIGHUP, tool running")
        << Phase::ToolRunning << SIGHUP << false << true << false << 0;
    QTest::newRow("SIGINT, tool running")
        << Phase::ToolRunning << SIGINT << false << true << false << 0;
    QTest::newRow("SIGTERM, tool ignores termination")
        << Phase::ToolIgnoresTermination << SIGTERM << false << true << false << 0;
    QTest::newRow("SIGKILL, tool running")
        << Phase::ToolRunning << SIGKILL << true << true << false << 1;
    QTest::newRow("SIGKILL, tool ignores termination")
        << Phase::ToolIgnoresTermination << SIGKILL << true << true << false << 1;
    QTest::newRow("SIGTERM, copy blocked")
        << Phase::CopyBlocked << SIGTERM << false << false << false << 0;
    QTest::newRow("SIGHUP, copy blocked")
        << Phase::CopyBlocked << SIGHUP << false << false << false << 0;
    QTest::newRow("SIGKILL, copy blocked")
        << Phase::CopyBlocked << SIGKILL << true << false << false << 1;
    QTest::newRow("close, copy blocked") << Phase::CopyBlocked << 0 << false << false << false << 0;
    QTest::newRow("SIGTERM at the start question")
        << Phase::StartQuestion << SIGTERM << false << false << false << 0;
    QTest::newRow("SIGTERM at the close question")
        << Phase::CloseQuestion << SIGTERM << false << true << true << 0;
}

void TestProgramEnding::program_ends_cleanly() {
    QFETCH(Phase, phase);
    QFETCH(int, signal_number);
    QFETCH(bool, killed);
    QFETCH(bool, tool_started);
    QFETCH(bool, close_question);
    QFETCH(int, copies_left);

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
    if (phase == Phase::CopyBlocked) {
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
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CLOSE_DRIVER_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
               QStringLiteral("closedriver:") + driver_settings(phase, signal_number));
    env.insert(QStringLiteral("TMPDIR"), temp_dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
    env.insert(QStringLiteral("FAKE_ESPTOOL_NO_DEATH_SIGNAL"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Should this test die, the program goes with it.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start();
    QVERIFY(child.waitForStarted());

    QByteArray shown;
    const auto shown_so_far = [&] {
        shown += child.readAllStandardOutput();
        return QString::fromUtf8(shown);
    };
    switch (phase) {
    case Phase::ToolRunning:
    case Phase::ToolIgnoresTermination:
        QTRY_VERIFY(QFileInfo::exists(resources.file(QStringLiteral("esptool.env"))));
        QCOMPARE(temporary_copies_under(temp_dir).size(), 1);
        break;
    case Phase::CopyBlocked:
        QTRY_COMPARE(temporary_copies_under(temp_dir).size(), 1);
        break;
    case Phase::StartQuestion:
        QTRY_VERIFY(shown_so_far().contains(QStringLiteral("box 确认: 开始烧录内置固件吗？")));
        break;
    case Phase::CloseQuestion:
        QTRY_VERIFY(shown_so_far().contains(QStringLiteral("box 退出")));
        break;
    }
    if (signal_number != 0)
        QCOMPARE(::kill(pid_t(child.processId()), signal_number), 0);
    QVERIFY(child.waitForFinished(60000));

    QCOMPARE(child.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(child.exitCode(), killed ? signal_number : 0);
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
    if (!killed)
        QCOMPARE(complaints(child.readAllStandardError()), QStringList());
}

QTEST_GUILESS_MAIN(TestProgramEnding)
#include "test_program_ending.moc"
