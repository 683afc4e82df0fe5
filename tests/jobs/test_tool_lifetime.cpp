// A tool started with end_with_this_program() ends when the program that started it ends,
// however that happens: killed (SIGKILL; TerminateProcess on Windows), aborted, or leaving
// without waiting for it.
//
// The test program plays all three parts: run with "--hold" it is the program, which starts
// itself with "--sleep" as its tool, prints the tool's process id and then ends as told on
// standard input; the test kills or instructs it and looks for the tool.
#include "jobs/tool_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

// The program's part: starts the tool, says its id, ends as the first line of input says.
int hold(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess tool;
    tool.setProgram(QCoreApplication::applicationFilePath());
    tool.setArguments({QStringLiteral("--sleep")});
#ifdef Q_OS_WIN
    // As from the windowed program, the tool gets a console of its own: one shared with this
    // program would end it with the program regardless. The modifier is kept, as run_tool()'s.
    tool.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#endif
    end_with_this_program(tool);
    tool.start(QIODevice::ReadOnly);
    if (!tool.waitForStarted(-1))
        return 2;
    std::printf("%lld\n", static_cast<long long>(tool.processId()));
    std::fflush(stdout);
    std::string how;
    std::getline(std::cin, how);
    if (how == "abort")
        std::abort();
    std::_Exit(0); // "exit", or the end of the input
}

bool process_gone(qint64 pid) {
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return true;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    // A killed tool is a zombie until whoever adopted it reaps it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && (line[state] == 'Z' || line[state] == 'X');
#endif
}

void kill_process(qint64 pid) {
#ifdef Q_OS_WIN
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

} // namespace

class TestToolLifetime : public QObject {
    Q_OBJECT
private slots:
    void tool_ends_with_the_program_data();
    void tool_ends_with_the_program();
};

void TestToolLifetime::tool_ends_with_the_program_data() {
    QTest::addColumn<QString>("ending"); // "kill", or the line the program is sent
    QTest::newRow("killed") << QStringLiteral("kill");
    QTest::newRow("aborted") << QStringLiteral("abort");
    QTest::newRow("leaves without waiting") << QStringLiteral("exit");
}

void TestToolLifetime::tool_ends_with_the_program() {
    QFETCH(QString, ending);

    QProcess program;
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold")});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY(program.canReadLine());
    bool numeric = false;
    const qint64 tool = program.readLine().trimmed().toLongLong(&numeric);
    QVERIFY(numeric);
    // Whatever the outcome, no tool outlives the test.
    const auto cleanup = qScopeGuard([tool] {
        if (!process_gone(tool))
            kill_process(tool);
    });
    QVERIFY(!process_gone(tool));

    if (ending == u"kill")
        program.kill();
    else
        program.write(ending.toLatin1() + '\n');
    QVERIFY(program.waitForFinished());
    QTRY_VERIFY(process_gone(tool));
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--hold") == 0)
        return hold(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--sleep") == 0) {
        for (;;)
            QThread::sleep(1000);
    }
    QCoreApplication app(argc, argv);
    TestToolLifetime test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tool_lifetime.moc"
