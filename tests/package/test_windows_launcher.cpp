// The Windows esptool.exe (launcher/windows/): it finds an esptool (first in the esptool
// folder beside itself, then installed on the machine) and runs it with our arguments
// unchanged and NO_COLOR=1, passes its exit status back, takes it down when it is itself
// ended, or says in English and then in Chinese where to put esptool.exe and exits with 3.
// esptool writes into the program's pipe directly, through the standard handles it inherits.
//
// The installed programs are played by a stand-in (launcher_stand_in.cpp) copied under their
// names into a folder that the launcher's PATH names, or into the esptool folder beside the
// launcher; the launcher runs from a folder of its own, as in the package.
#include "core/job_kind.h"
#include "core/output_filter.h"
#include "core/result_wording.h"
#include "support/resource_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

namespace {

// The flash form as the program passes it, with the items that a careless command line
// breaks: spaces, an empty item, a quote, a trailing backslash, Chinese.
const QStringList our_arguments{QStringLiteral("--chip"),
                                QStringLiteral("esp32c5"),
                                QStringLiteral("-b"),
                                QStringLiteral("460800"),
                                QStringLiteral("write_flash"),
                                QStringLiteral("0x2000"),
                                QStringLiteral("C:\\Users\\操作员\\my images\\固件 v1.bin"),
                                QString(),
                                QStringLiteral("say \"hi\""),
                                QStringLiteral("C:\\trailing\\")};

// A scratch folder with the launcher in "package\" and room for stand-ins in "bin\".
class Scratch {
public:
    Scratch() {
        QVERIFY(dir_.isValid());
        QVERIFY(root().mkpath(QStringLiteral("bin")));
        QVERIFY(root().mkpath(QStringLiteral("package")));
        QVERIFY(QFile::copy(QStringLiteral(LAUNCHER_PATH), launcher()));
    }

    QDir root() const { return QDir(dir_.path()); }
    QString path(const QString& relative) const {
        return QDir::toNativeSeparators(root().filePath(relative));
    }
    QString launcher() const { return path(QStringLiteral("package/esptool.exe")); }
    // The folder where the operator puts Espressif's esptool.exe, as the launcher names it.
    QString esptool_folder() const { return path(QStringLiteral("package/esptool")); }

    // Puts the stand-in into bin\ as `name` (e.g. "py"), or where `name` says when it holds a
    // folder ("package/esptool/esptool"), with its behaviour files; on every run, module
    // probes included, it prints "<name> speaks".
    void install(const QString& name, bool has_module = false) const {
        QVERIFY(root().mkpath(QFileInfo(stand_in(name, ".exe")).path()));
        QVERIFY(QFile::copy(QStringLiteral(STAND_IN_PATH), stand_in(name, ".exe")));
        touch(stand_in(name, ".out"), spoken_by(name));
        if (has_module)
            touch(stand_in(name, ".module"));
    }
    static QByteArray spoken_by(const QString& name) { return name.toUtf8() + " speaks\r\n"; }
    QString stand_in(const QString& name, const char* suffix) const {
        const QString stem = name.contains(u'/') ? name : QStringLiteral("bin/") + name;
        return path(stem + QLatin1String(suffix));
    }
    static void touch(const QString& path, const QByteArray& content = {}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // What the stand-in named `name` recorded: name, process id, NO_COLOR, ESPTOOL_PORT,
    // then its arguments.
    QStringList recorded(const QString& name) const {
        return read_nul_separated(stand_in(name, ".record"));
    }

    // Starts the launcher with `path_dirs` (relative to the scratch folder unless absolute)
    // as its whole PATH, in its own folder, as the program starts it. Wine does not pass the
    // Unix PATH on, and a real machine's PATH would let an installed esptool in.
    void start(QProcess& process, const QStringList& path_dirs,
               const QStringList& arguments = our_arguments) const {
        QStringList path_value;
        for (const QString& dir : path_dirs)
            path_value.append(QDir::isAbsolutePath(dir) ? dir : path(dir));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), path_value.join(u';'));
        env.insert(QStringLiteral("ESPTOOL_PORT"), QStringLiteral("COM7"));
        env.remove(QStringLiteral("NO_COLOR"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(path(QStringLiteral("package")));
        process.start(launcher(), arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    }

    // Wine's console host keeps the launcher's working directory, our package folder, for a
    // moment after the launcher has ended; the folder cannot be removed until then.
    ~Scratch() {
        if (!QTest::qWaitFor([this] { return root().removeRecursively(); }, 10000))
            qWarning("the scratch folder is still in use");
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

private:
    QTemporaryDir dir_;
};

// Waits for `process` and gives its exit status as Windows has it: QProcess calls statuses
// from 0x80000000 up a crash, but keeps their bits.
quint32 finished_status(QProcess& process) {
    if (!process.waitForFinished(30000))
        return 0xFFFFFFFEu;
    return static_cast<quint32>(process.exitCode());
}

} // namespace

class TestWindowsLauncher : public QObject {
    Q_OBJECT

private slots:
    void runs_installed_esptool_data();
    void runs_installed_esptool();
    void arguments_reach_esptool_unchanged_data();
    void arguments_reach_esptool_unchanged();
    void passes_exit_status_back_data();
    void passes_exit_status_back();
    void says_how_to_install_esptool_data();
    void says_how_to_install_esptool();
    void ending_the_launcher_ends_esptool();
};

void TestWindowsLauncher::runs_installed_esptool_data() {
    QTest::addColumn<QStringList>("installed");       // stand-ins in bin\; "+" marks the module
    QTest::addColumn<QStringList>("path_dirs");       // the launcher's PATH
    QTest::addColumn<QString>("expected_tool");       // the stand-in that ran
    QTest::addColumn<QStringList>("expected_prefix"); // its arguments before ours

    const QStringList bin{"bin"};
    QTest::newRow("esptool.exe") << QStringList{"esptool"} << bin << "esptool" << QStringList{};
    QTest::newRow("esptool.exe before the python module")
        << QStringList{"esptool", "py+", "python+"} << bin << "esptool" << QStringList{};
    QTest::newRow("py -3 -m esptool")
        << QStringList{"py+", "python+"} << bin << "py" << QStringList{"-3", "-m", "esptool"};
    QTest::newRow("python -m esptool when py has no module")
        << QStringList{"py", "python+"} << bin << "python" << QStringList{"-m", "esptool"};
    QTest::newRow("python -m esptool without py")
        << QStringList{"python+"} << bin << "python" << QStringList{"-m", "esptool"};
    QTest::newRow("own folder first on PATH is passed over")
        << QStringList{"esptool"} << QStringList{"package", "bin"} << "esptool" << QStringList{};
    QTest::newRow("own folder spelled otherwise is passed over")
        << QStringList{"esptool"} << QStringList{"PACKAGE\\", "bin"} << "esptool" << QStringList{};
    QTest::newRow("another copy of the launcher is passed over")
        << QStringList{"esptool"} << QStringList{"copy", "bin"} << "esptool" << QStringList{};

    // The operator's copy in the esptool folder beside the launcher comes first.
    const QString own = QStringLiteral("package/esptool/esptool");
    QTest::newRow("esptool folder alone") << QStringList{own} << bin << own << QStringList{};
    QTest::newRow("esptool folder before PATH and the python module")
        << QStringList{own, "esptool", "py+", "python+"} << bin << own << QStringList{};
    QTest::newRow("esptool folder with nothing on PATH")
        << QStringList{own} << QStringList{} << own << QStringList{};
    QTest::newRow("a copy of the launcher in the esptool folder is passed over")
        << QStringList{"esptool"} << QStringList{"esptool-folder-copy", "bin"} << "esptool"
        << QStringList{};
}

void TestWindowsLauncher::runs_installed_esptool() {
    QFETCH(QStringList, installed);
    QFETCH(QStringList, path_dirs);
    QFETCH(QString, expected_tool);
    QFETCH(QStringList, expected_prefix);

    Scratch scratch;
    for (QString name : installed) {
        const bool has_module = name.endsWith(u'+');
        name.remove(u'+');
        scratch.install(name, has_module);
    }
    if (path_dirs.contains(QStringLiteral("copy"))) {
        QVERIFY(scratch.root().mkpath(QStringLiteral("copy")));
        QVERIFY(QFile::copy(scratch.launcher(), scratch.path(QStringLiteral("copy/esptool.exe"))));
    }
    if (path_dirs.removeAll(QStringLiteral("esptool-folder-copy")) > 0) {
        // An operator who copied the launcher there by mistake: it would run us again.
        QVERIFY(scratch.root().mkpath(QStringLiteral("package/esptool")));
        QVERIFY(QFile::copy(scratch.launcher(),
                            scratch.path(QStringLiteral("package/esptool/esptool.exe"))));
    }

    QProcess launcher;
    scratch.start(launcher, path_dirs);
    const quint32 status = finished_status(launcher);
    // esptool's output reaches our pipe; a module probe's does not.
    QCOMPARE(launcher.readAll(), Scratch::spoken_by(expected_tool));
    QCOMPARE(status, 0u);

    const QStringList recorded = scratch.recorded(expected_tool);
    QCOMPARE(recorded.size(), 4 + expected_prefix.size() + our_arguments.size());
    QCOMPARE(recorded[0], expected_tool.section(u'/', -1) + QStringLiteral(".exe"));
    QCOMPARE(recorded[2], QStringLiteral("1"));    // NO_COLOR
    QCOMPARE(recorded[3], QStringLiteral("COM7")); // the rest of the environment passes on
    QCOMPARE(recorded.mid(4), expected_prefix + our_arguments);
}

void TestWindowsLauncher::arguments_reach_esptool_unchanged_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("spaces") << QStringList{"a b", " leading", "trailing ", "\ttab"};
    QTest::newRow("empty") << QStringList{"", "x", ""};
    QTest::newRow("quotes") << QStringList{"\"", "say \"hi\"", "\"\"", "a\"b"};
    QTest::newRow("backslashes") << QStringList{"C:\\dir\\", "C:\\my dir\\", "a\\\\", "a\\\"b",
                                                "\\\\server\\share"};
    QTest::newRow("Chinese") << QStringList{"固件", "C:\\用户\\固件 v1.bin", "烧录\\"};
    QTest::newRow("shell characters") << QStringList{"*", "?", "%PATH%", "a&b", "a|b", "^", "<>"};
}

void TestWindowsLauncher::arguments_reach_esptool_unchanged() {
    QFETCH(QStringList, arguments);

    Scratch scratch;
    scratch.install(QStringLiteral("esptool"));
    QProcess launcher;
    scratch.start(launcher, {QStringLiteral("bin")}, arguments);
    QCOMPARE(finished_status(launcher), 0u);
    QCOMPARE(scratch.recorded(QStringLiteral("esptool")).mid(4), arguments);
}

void TestWindowsLauncher::passes_exit_status_back_data() {
    QTest::addColumn<QString>("tool"); // the stand-in that plays esptool
    QTest::addColumn<quint32>("status");

    for (const quint32 status : {0u, 1u, 2u, 3u, 3221225477u, 4294967295u}) {
        QTest::addRow("esptool.exe %u", status) << "esptool" << status;
        QTest::addRow("py %u", status) << "py" << status;
    }
}

void TestWindowsLauncher::passes_exit_status_back() {
    QFETCH(QString, tool);
    QFETCH(quint32, status);

    Scratch scratch;
    scratch.install(tool, true);
    Scratch::touch(scratch.stand_in(tool, ".exit"), QByteArray::number(status));
    QProcess launcher;
    scratch.start(launcher, {QStringLiteral("bin")});
    QCOMPARE(finished_status(launcher), status);
}

void TestWindowsLauncher::says_how_to_install_esptool_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("path_dirs");

    QTest::newRow("nothing on PATH") << QStringList{} << QStringList{"bin"};
    QTest::newRow("py and python without the module")
        << QStringList{"py", "python"} << QStringList{"bin"};
    QTest::newRow("only the launcher itself on PATH")
        << QStringList{} << QStringList{"package", "bin"};
    QTest::newRow("an empty esptool folder")
        << QStringList{"package/esptool/"} << QStringList{"bin"};
    // The installer's empty folder lies in the launcher's working directory, where Python
    // takes it for a namespace package called esptool, which cannot run.
    QTest::newRow("an empty esptool folder, py and python without the module")
        << QStringList{"package/esptool/", "py", "python"} << QStringList{"bin"};
}

void TestWindowsLauncher::says_how_to_install_esptool() {
    QFETCH(QStringList, installed);
    QFETCH(QStringList, path_dirs);

    Scratch scratch;
    for (const QString& name : installed) {
        if (name.endsWith(u'/'))
            QVERIFY(scratch.root().mkpath(name));
        else
            scratch.install(name);
    }
    QProcess launcher;
    scratch.start(launcher, path_dirs);
    const quint32 status = finished_status(launcher);
    // In the active code page (936 here), as the program decodes it.
    const QString output = QString::fromLocal8Bit(launcher.readAll());

    QCOMPARE(status, 3u); // neither success (0) nor "no device" (2)
    // Only our lines: the module probes' output went nowhere.
    const QString folder = scratch.esptool_folder();
    QCOMPARE(output.split(QStringLiteral("\r\n")),
             (QStringList{QStringLiteral("Error: esptool.exe not found (see "
                                         "使用指南.html, section 3)."),
                          QStringLiteral("错误（Error）：找不到 esptool。请把乐鑫的 esptool.exe "
                                         "放进文件夹 ") +
                              folder + QStringLiteral("，然后重试。"),
                          QString()}));
    for (const QString& name : installed) // only the module probes ran
        if (!name.endsWith(u'/'))
            QVERIFY(scratch.recorded(name).contains(QStringLiteral("-c")));

    // What the operator sees of it: both lines in the log pane, unchanged, and the status
    // line that says the tool failed, not that the board could not be reached.
    QString pane;
    for (const QString& line : output.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const auto shown = filter_output(line, [] { return QStringLiteral("esp32c5"); });
        QVERIFY2(shown, qPrintable(line));
        pane += *shown + u'\n';
    }
    QCOMPARE(pane, output.split(QStringLiteral("\r\n")).mid(0, 2).join(u'\n') + u'\n');
    const JobReport report =
        exit_code_report(JobKind::Flash, qint64(status), pane, QStringLiteral("esp32c5"));
    QCOMPARE(report.status, QStringLiteral("烧录失败，错误代码: 3"));
    QCOMPARE(report.log_change, LogChange::Unchanged);
}

void TestWindowsLauncher::ending_the_launcher_ends_esptool() {
    Scratch scratch;
    scratch.install(QStringLiteral("esptool"));
    Scratch::touch(scratch.stand_in(QStringLiteral("esptool"), ".hang"));
    QProcess launcher;
    scratch.start(launcher, {QStringLiteral("bin")});
    QTRY_VERIFY_WITH_TIMEOUT(scratch.recorded(QStringLiteral("esptool")).size() >= 2, 30000);

    const auto pid = static_cast<DWORD>(scratch.recorded(QStringLiteral("esptool"))[1].toULong());
    const HANDLE esptool = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    QVERIFY(esptool);
    const auto cleanup = qScopeGuard([esptool] {
        TerminateProcess(esptool, 1); // a survivor would hold the test's output open
        CloseHandle(esptool);
    });
    QCOMPARE(WaitForSingleObject(esptool, 0), DWORD(WAIT_TIMEOUT)); // it hangs as asked

    launcher.kill(); // TerminateProcess, as the program stops a job
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(WaitForSingleObject(esptool, 30000), DWORD(WAIT_OBJECT_0));
}

QTEST_GUILESS_MAIN(TestWindowsLauncher)
#include "test_windows_launcher.moc"
