// The launcher that stands for esptool on Linux and macOS (resources/esptool.exe): it becomes
// (exec) the esptool bundled in `python/` beside it, run as `/usr/bin/python3 -s -P -m esptool`
// with that folder first on the module path, or the esptool that FIRMWARE_FLASHER_ESPTOOL
// names; every argument and the exit code pass unchanged and NO_COLOR=1 is set. With nothing
// to run it says why in one line and exits with 3.
#include "support/resource_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString launcher_path = QStringLiteral(LAUNCHER_PATH);
const QString vendored_esptool = QStringLiteral(VENDORED_ESPTOOL_DIR);

// The flash form as the program passes it, with the items that break a careless launcher:
// spaces, an empty item, a glob, non-ASCII text.
const QStringList our_arguments{QStringLiteral("--chip"),
                                QStringLiteral("esp32c5"),
                                QStringLiteral("-b"),
                                QStringLiteral("460800"),
                                QStringLiteral("--before"),
                                QStringLiteral("default-reset"),
                                QStringLiteral("--after"),
                                QStringLiteral("hard-reset"),
                                QStringLiteral("write-flash"),
                                QStringLiteral(" 0x2000 "),
                                QStringLiteral("/home/op/my images/固件 v1.bin"),
                                QString(),
                                QStringLiteral("*")};

// A Python stand-in for esptool: records the interpreter, its PID, NO_COLOR, ESPTOOL_PORT,
// whether it runs with -P, the folder its module came from and its arguments into the file
// LAUNCHER_RECORD names, each ended by a NUL byte, then exits with LAUNCHER_EXIT.
const QByteArray python_recorder = R"(import os, sys
items = [sys.executable, str(os.getpid()), os.environ.get("NO_COLOR", "-"),
         os.environ.get("ESPTOOL_PORT", "-"), str(sys.flags.safe_path),
         os.path.dirname(os.path.dirname(os.path.realpath(__file__)))] + sys.argv[1:]
with open(os.environ["LAUNCHER_RECORD"], "w", encoding="utf-8") as record:
    record.write("".join(item + "\0" for item in items))
sys.exit(int(os.environ["LAUNCHER_EXIT"]))
)";

// The same record written by a sh stand-in (no interpreter: "-", not safe-path: "-").
const QByteArray sh_recorder = R"(#!/bin/sh
{ printf '%s\0' sh "$$" "${NO_COLOR:--}" "${ESPTOOL_PORT:--}" - -
  for a in "$@"; do printf '%s\0' "$a"; done; } > "$LAUNCHER_RECORD"
exit "$LAUNCHER_EXIT"
)";

bool write_file(const QString& path, const QByteArray& contents, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) < 0)
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

// A package folder as installed: the launcher and `python/` beside it. `esptool_package` is
// the folder that holds the `esptool` package, linked in as `python`; empty: no `python/`.
QString make_package(const QDir& root, const QString& esptool_package) {
    const QString package = root.filePath(QStringLiteral("package"));
    QDir().mkpath(package);
    QFile::copy(launcher_path, package + QStringLiteral("/esptool.exe"));
    if (!esptool_package.isEmpty())
        QFile::link(esptool_package, package + QStringLiteral("/python"));
    return package;
}

// The fake `esptool` package that runs python_recorder, in `folder`.
bool write_fake_esptool(const QString& folder) {
    return write_file(folder + QStringLiteral("/esptool/__init__.py"), {}) &&
           write_file(folder + QStringLiteral("/esptool/__main__.py"), python_recorder);
}

// A scratch folder: the fake `esptool` package in `bundled/`, a package folder whose `python`
// links to it (or that holds the launcher alone), and the file the stand-ins record into.
struct Scratch {
    QTemporaryDir dir;
    QDir root{dir.path()};
    QString bundled = root.filePath(QStringLiteral("bundled"));
    QString record = root.filePath(QStringLiteral("record"));
    QString launcher;
    bool ready = false;

    explicit Scratch(bool with_bundled = true) {
        ready = dir.isValid() && write_fake_esptool(bundled);
        launcher =
            make_package(root, with_bundled ? bundled : QString()) + QStringLiteral("/esptool.exe");
    }
};

struct Run {
    int exit_code = -1;
    qint64 pid = 0;
    QString output;
};

// Runs `program`; a run that takes longer than `time_limit_ms` is killed and has no exit code.
Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
        const QString& working_dir = {}, int time_limit_ms = 60000) {
    Run result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return result;
    result.pid = process.processId();
    if (!process.waitForFinished(time_limit_ms)) {
        process.kill();
        process.waitForFinished();
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exit_code = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

QProcessEnvironment base_environment(const QString& record, int exit_code) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("ESPTOOL_PORT"), QStringLiteral("/dev/ttyUSB7"));
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    env.insert(QStringLiteral("LAUNCHER_RECORD"), record);
    env.insert(QStringLiteral("LAUNCHER_EXIT"), QString::number(exit_code));
    env.remove(QStringLiteral("NO_COLOR"));
    env.remove(QStringLiteral("PYTHONPATH"));
    env.remove(QStringLiteral("FIRMWARE_FLASHER_ESPTOOL"));
    return env;
}

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT

private slots:
    void becomes_bundled_esptool_data();
    void becomes_bundled_esptool();
    void becomes_chosen_esptool_data();
    void becomes_chosen_esptool();
    void says_why_nothing_runs_data();
    void says_why_nothing_runs();
    void refuses_what_would_mislead_data();
    void refuses_what_would_mislead();
    void runs_vendored_esptool_data();
    void runs_vendored_esptool();
};

void TestLauncher::becomes_bundled_esptool_data() {
    QTest::addColumn<QString>("started_as"); // how the program names the launcher
    QTest::addColumn<QString>("decoy");      // where an "esptool" package that must not win lies
    QTest::addColumn<int>("exit_code");

    QTest::newRow("success") << "package/esptool.exe"
                             << "" << 0;
    QTest::newRow("no device") << "package/esptool.exe"
                               << "" << 2;
    QTest::newRow("other failure") << "package/esptool.exe"
                                   << "" << 7;
    QTest::newRow("through a symlink") << "elsewhere/esptool.exe"
                                       << "" << 2;
    QTest::newRow("decoy in the working directory") << "package/esptool.exe"
                                                    << "workdir" << 0;
    QTest::newRow("decoy on PYTHONPATH") << "package/esptool.exe"
                                         << "pythonpath" << 0;
}

void TestLauncher::becomes_bundled_esptool() {
    QFETCH(QString, started_as);
    QFETCH(QString, decoy);
    QFETCH(int, exit_code);

    const Scratch scratch;
    QVERIFY(scratch.ready);
    const QDir& root = scratch.root;
    QVERIFY(root.mkpath(QStringLiteral("elsewhere")));
    QVERIFY(QFile::link(scratch.launcher, root.filePath(QStringLiteral("elsewhere/esptool.exe"))));

    QProcessEnvironment env = base_environment(scratch.record, exit_code);
    const QString workdir = root.filePath(QStringLiteral("workdir"));
    QVERIFY(root.mkpath(QStringLiteral("workdir")));
    const QByteArray decoy_main = "import sys\nprint('decoy')\nsys.exit(99)\n";
    if (!decoy.isEmpty()) {
        const QString folder = root.filePath(decoy);
        QVERIFY(write_file(folder + QStringLiteral("/esptool/__init__.py"), {}));
        QVERIFY(write_file(folder + QStringLiteral("/esptool/__main__.py"), decoy_main));
        if (decoy == u"pythonpath")
            env.insert(QStringLiteral("PYTHONPATH"), folder);
    }

    const Run result = run(root.filePath(started_as), our_arguments, env, workdir);
    QCOMPARE(result.output, QString());
    QCOMPARE(result.exit_code, exit_code);

    const QStringList recorded = read_nul_separated(scratch.record);
    QCOMPARE(recorded.size(), 6 + our_arguments.size());
    QCOMPARE(recorded[0], QStringLiteral("/usr/bin/python3"));
    QCOMPARE(recorded[1].toLongLong(), result.pid); // exec: the launcher became esptool
    QCOMPARE(recorded[2], QStringLiteral("1"));     // NO_COLOR
    QCOMPARE(recorded[3], QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(recorded[4], QStringLiteral("True")); // -P
    QCOMPARE(recorded[5], QFileInfo(scratch.bundled).canonicalFilePath());
    QCOMPARE(recorded.mid(6), our_arguments);
}

void TestLauncher::becomes_chosen_esptool_data() {
    QTest::addColumn<QString>("chosen"); // the file FIRMWARE_FLASHER_ESPTOOL names
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("with_bundled");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("expected_interpreter");

    QTest::newRow("executable") << "bin/esptool" << true << true << 0 << "sh";
    QTest::newRow("executable, exit code") << "bin/esptool" << true << true << 2 << "sh";
    QTest::newRow("no bundled copy needed") << "bin/esptool" << true << false << 7 << "sh";
    QTest::newRow("esptool.py not executable")
        << "bin/esptool.py" << false << true << 2 << "/usr/bin/python3";
}

void TestLauncher::becomes_chosen_esptool() {
    QFETCH(QString, chosen);
    QFETCH(bool, executable);
    QFETCH(bool, with_bundled);
    QFETCH(int, exit_code);
    QFETCH(QString, expected_interpreter);

    const Scratch scratch(with_bundled);
    QVERIFY(scratch.ready);
    const QString tool = scratch.root.filePath(chosen);
    QVERIFY(write_file(tool, chosen.endsWith(u".py") ? python_recorder : sh_recorder, executable));

    QProcessEnvironment env = base_environment(scratch.record, exit_code);
    env.insert(QStringLiteral("FIRMWARE_FLASHER_ESPTOOL"), tool);
    const Run result = run(scratch.launcher, our_arguments, env);
    QCOMPARE(result.output, QString());
    QCOMPARE(result.exit_code, exit_code);

    const QStringList recorded = read_nul_separated(scratch.record);
    QCOMPARE(recorded.size(), 6 + our_arguments.size());
    QCOMPARE(recorded[0], expected_interpreter);
    QCOMPARE(recorded[1].toLongLong(), result.pid);
    QCOMPARE(recorded[2], QStringLiteral("1"));
    QCOMPARE(recorded[3], QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(recorded.mid(6), our_arguments);
}

void TestLauncher::says_why_nothing_runs_data() {
    QTest::addColumn<bool>("with_bundled");
    QTest::addColumn<QString>("chosen"); // FIRMWARE_FLASHER_ESPTOOL, relative to the scratch dir
    QTest::addColumn<QString>("expected_start");

    QTest::newRow("no bundled copy") << false << ""
                                     << "Error: the bundled esptool is missing";
    QTest::newRow("chosen file missing") << true << "bin/esptool"
                                         << "Error: FIRMWARE_FLASHER_ESPTOOL names no esptool";
    QTest::newRow("chosen file not executable")
        << true << "bin/notes.txt"
        << "Error: FIRMWARE_FLASHER_ESPTOOL names no esptool";
}

void TestLauncher::says_why_nothing_runs() {
    QFETCH(bool, with_bundled);
    QFETCH(QString, chosen);
    QFETCH(QString, expected_start);

    const Scratch scratch(with_bundled);
    QVERIFY(scratch.ready);
    QVERIFY(write_file(scratch.root.filePath(QStringLiteral("bin/notes.txt")), "not a program\n"));

    QProcessEnvironment env = base_environment(scratch.record, 0);
    if (!chosen.isEmpty())
        env.insert(QStringLiteral("FIRMWARE_FLASHER_ESPTOOL"), scratch.root.filePath(chosen));
    const Run result = run(scratch.launcher, our_arguments, env);

    QCOMPARE(result.exit_code, 3); // neither success (0) nor esptool's failure (2)
    QCOMPARE(result.output.count(u'\n'), 1);
    QVERIFY2(result.output.startsWith(expected_start), qPrintable(result.output));
    QVERIFY(!QFile::exists(scratch.record));
}

// A Python older than 3.11 in place of /usr/bin/python3: it answers -V as Python 3.9 does
// and stops at -P as it does, with 2 (esptool's code for "no device").
const QByteArray old_python = R"(#!/bin/sh
[ "$1" = -V ] && { echo "Python 3.9.2"; exit 0; }
echo "Unknown option: -P" >&2
exit 2
)";

void TestLauncher::refuses_what_would_mislead_data() {
    QTest::addColumn<QString>("chosen"); // FIRMWARE_FLASHER_ESPTOOL; {root} is the scratch dir
    QTest::addColumn<QString>("setup");  // "old python", "user site" or nothing
    QTest::addColumn<QString>("error");  // the start of the one line; empty: the job runs

    const QString not_absolute = "Error: FIRMWARE_FLASHER_ESPTOOL must name esptool by its "
                                 "absolute path: ";
    QTest::newRow("itself") << "{root}/package/esptool.exe"
                            << ""
                            << "Error: FIRMWARE_FLASHER_ESPTOOL names this launcher itself, not "
                               "an esptool: {root}/package/esptool.exe";
    QTest::newRow("itself through a link, as ~/.local/bin/esptool")
        << "{root}/home/.local/bin/esptool"
        << ""
        << "Error: FIRMWARE_FLASHER_ESPTOOL names this launcher itself, not an esptool: "
           "{root}/home/.local/bin/esptool";
    QTest::newRow("a bare name") << "esptool"
                                 << "" << not_absolute + "esptool";
    QTest::newRow("a relative path") << "bin/esptool"
                                     << "" << not_absolute + "bin/esptool";
    QTest::newRow("a folder") << "{root}/bin"
                              << ""
                              << "Error: FIRMWARE_FLASHER_ESPTOOL names no esptool that can be "
                                 "run: {root}/bin";
    QTest::newRow("an old Python")
        << ""
        << "old python"
        << "Error: /usr/bin/python3 is Python 3.9.2; the bundled esptool needs Python 3.11 or "
           "newer. Install a newer python3, or name another esptool in FIRMWARE_FLASHER_ESPTOOL";
    QTest::newRow("a .pth file in the operator's user site") << ""
                                                             << "user site"
                                                             << "";
}

// What would mislead the operator (a launcher running itself for ever, a name run through PATH,
// code from ~/.local, an interpreter that rejects -P with esptool's 2) is refused at once with
// the launcher's own line and 3, or kept out of the job.
void TestLauncher::refuses_what_would_mislead() {
    QFETCH(QString, chosen);
    QFETCH(QString, setup);
    QFETCH(QString, error);

    const Scratch scratch;
    QVERIFY(scratch.ready);
    const QDir& root = scratch.root;
    const QString& launcher = scratch.launcher;
    QVERIFY(write_file(root.filePath(QStringLiteral("bin/esptool")), sh_recorder, true));
    QVERIFY(root.mkpath(QStringLiteral("home/.local/bin")));
    QVERIFY(QFile::link(launcher, root.filePath(QStringLiteral("home/.local/bin/esptool"))));

    QProcessEnvironment env = base_environment(scratch.record, 0);
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    chosen.replace(QStringLiteral("{root}"), root.path());
    error.replace(QStringLiteral("{root}"), root.path());
    if (!chosen.isEmpty())
        env.insert(QStringLiteral("FIRMWARE_FLASHER_ESPTOOL"), chosen);

    QString program = launcher;
    QStringList arguments = our_arguments;
    const QString marker = root.filePath(QStringLiteral("pth-ran"));
    if (setup == u"user site") {
        // The user site of this HOME, as /usr/bin/python3 computes it.
        QProcess python;
        python.setProcessEnvironment(env);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral("import site; "
                                                           "print(site.getusersitepackages())")});
        QVERIFY(python.waitForFinished(20000));
        const QString site = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
        QVERIFY2(site.startsWith(root.path()), qPrintable(site));
        QVERIFY(write_file(site + QStringLiteral("/zz-operator.pth"),
                           "import os; open('" + QFile::encodeName(marker) + "', 'w').close()\n"));
    }
    if (setup == u"old python") {
        // /usr/bin/python3 replaced by the stand-in in a mount namespace of the launcher's own.
        const QString stand_in = root.filePath(QStringLiteral("python3.9"));
        QVERIFY(write_file(stand_in, old_python, true));
        program = QStringLiteral("unshare");
        arguments = QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                QStringLiteral("private")};
        if (::geteuid() != 0)
            arguments.prepend(QStringLiteral("--map-root-user"));
        arguments << QStringLiteral("--") << QStringLiteral("sh") << QStringLiteral("-c")
                  << QStringLiteral("mount --bind \"$1\" /usr/bin/python3 && shift && exec \"$@\"")
                  << QStringLiteral("sh") << stand_in << launcher << our_arguments;
        QProcess probe;
        probe.start(QStringLiteral("unshare"), arguments.mid(0, arguments.indexOf("--")) +
                                                   QStringList{QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            QSKIP("No mount namespace can be made here (unshare), so /usr/bin/python3 cannot "
                  "be replaced by an old one for the launcher alone");
    }

    QElapsedTimer clock;
    clock.start();
    const Run result = run(program, arguments, env, {}, 2000);
    if (error.isEmpty()) {
        // The job runs as if nothing were there.
        QCOMPARE(result.output, QString());
        QCOMPARE(result.exit_code, 0);
        QCOMPARE(read_nul_separated(scratch.record).mid(6), our_arguments);
        QVERIFY2(!QFile::exists(marker), "the .pth file's code ran");
        return;
    }
    QVERIFY2(result.exit_code == 3, qPrintable(QStringLiteral("exit %1 after %2 ms: %3")
                                                   .arg(result.exit_code)
                                                   .arg(clock.elapsed())
                                                   .arg(result.output)));
    QCOMPARE(result.output, error + u'\n');
    QVERIFY(!QFile::exists(scratch.record));
}

void TestLauncher::runs_vendored_esptool_data() {
    QTest::addColumn<bool>("plain_run"); // the repository's own resources/ folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("expected_start");

    const QStringList version{QStringLiteral("version")};
    const QStringList bad_chip{QStringLiteral("--chip"), QStringLiteral("esp99"),
                               QStringLiteral("version")};
    QTest::newRow("package folder, version") << false << version << 0 << "esptool v5.3.1\n5.3.1\n";
    QTest::newRow("plain run, version") << true << version << 0 << "esptool v5.3.1\n5.3.1\n";
    QTest::newRow("package folder, unknown chip") << false << bad_chip << 2 << "";
}

// The vendored esptool itself, run through the launcher as the program runs it.
void TestLauncher::runs_vendored_esptool() {
    QFETCH(bool, plain_run);
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, expected_start);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString launcher = plain_run ? launcher_path
                                       : make_package(QDir(scratch.path()), vendored_esptool) +
                                             QStringLiteral("/esptool.exe");
    const Run result = run(launcher, arguments, base_environment({}, 0), scratch.path());
    QCOMPARE(result.exit_code, exit_code);
    QVERIFY2(result.output.startsWith(expected_start), qPrintable(result.output));
    QVERIFY2(!result.output.contains(u'\x1b'), qPrintable(result.output)); // NO_COLOR
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "test_launcher.moc"
