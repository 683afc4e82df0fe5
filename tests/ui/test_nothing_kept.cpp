// Nothing kept, nothing read: the built program, run as the operator runs it, browses for a file
// and leaves the home folder and the system's configuration folder as they were, also where
// another Qt program has left its file dialog's settings there, and its file dialog starts in
// the working directory as at a first run whatever those settings say; and none of the
// toolkit's command-line options changes the window. The closedriver plugin (tests/stress) is
// the operator and says what it saw.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Everything under `root`, one entry a line: "path/" for a folder, "path = contents" for a file.
QStringList folder_as_it_is(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        QFile file(path);
        if (it.fileInfo().isDir())
            entries.append(name + u'/');
        else if (file.open(QIODevice::ReadOnly))
            entries.append(name + QStringLiteral(" = ") + QString::fromUtf8(file.readAll()));
        else
            entries.append(name + QStringLiteral(" (unreadable)"));
    }
    entries.sort();
    return entries;
}

bool write_file(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(contents) == contents.size();
}

// The file dialog's settings as another Qt program leaves them: a last folder, a history and a
// view of its own (the list, where the dialog shows the details by default).
QByteArray dialog_settings(const QString& folder) {
    const QByteArray url = "file://" + QFile::encodeName(folder);
    return "[FileDialog]\nhistory=" + url + "\nlastVisited=" + url +
           "\nqtVersion=6.4.2\nviewMode=List\n";
}

// The built program, in a folder of its own as the working directory (a plain run with no
// resource file: the external images, with their 浏览, are shown), with `home` as HOME and
// `system_config` as the system's configuration folder, driven by the closedriver as `drive`
// says.
class Program {
public:
    Program(const QString& drive, const QString& home, const QString& system_config,
            const QStringList& arguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), system_config);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(CLOSE_DRIVER_PLUGIN_DIR));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                   QStringLiteral("closedriver:") + drive);
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(work_.path());
        // Should this test die, the program goes with it.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(QStringLiteral(FLASHER_PROGRAM_PATH), arguments);
    }

    QString working_directory() const { return QDir(work_.path()).canonicalPath(); }
    // The first line of standard output that begins with `prefix`, waited for; empty when none
    // came.
    QString line_beginning(const QString& prefix) {
        QString found;
        const auto look = [&] {
            output_ += process_.readAllStandardOutput();
            for (const QString& line : QString::fromUtf8(output_).split(u'\n')) {
                if (line.startsWith(prefix) && output_.endsWith('\n'))
                    found = line;
            }
            return !found.isEmpty() || process_.state() == QProcess::NotRunning;
        };
        if (!QTest::qWaitFor(look, 30000))
            qWarning("no line beginning with %s came", qPrintable(prefix));
        return found;
    }
    QProcess& process() { return process_; }

private:
    QTemporaryDir work_;
    QTemporaryDir runtime_;
    QProcess process_;
    QByteArray output_;
};

} // namespace

class TestNothingKept : public QObject {
    Q_OBJECT
private slots:
    void browsing_leaves_the_settings_as_they_were_data();
    void browsing_leaves_the_settings_as_they_were();
    void toolkit_options_change_nothing_data();
    void toolkit_options_change_nothing();
};

void TestNothingKept::browsing_leaves_the_settings_as_they_were_data() {
    QTest::addColumn<bool>("users_settings");   // ~/.config/QtProject.conf of another program
    QTest::addColumn<bool>("systems_settings"); // QtProject.conf in the system's folder
    QTest::newRow("nothing there") << false << false;
    QTest::newRow("another Qt program's settings in the home folder") << true << false;
    QTest::newRow("Qt settings in the system's configuration folder") << false << true;
}

void TestNothingKept::browsing_leaves_the_settings_as_they_were() {
    QFETCH(bool, users_settings);
    QFETCH(bool, systems_settings);

    QTemporaryDir home;
    QTemporaryDir system_config;
    QTemporaryDir elsewhere; // where the other program's dialog was last
    QVERIFY(home.isValid() && system_config.isValid() && elsewhere.isValid());
    QStringList home_before;
    QStringList system_before;
    if (users_settings) {
        QVERIFY(write_file(home.filePath(QStringLiteral(".config/QtProject.conf")),
                           dialog_settings(elsewhere.path())));
        home_before = {QStringLiteral(".config/"),
                       QStringLiteral(".config/QtProject.conf = ") +
                           QString::fromUtf8(dialog_settings(elsewhere.path()))};
    }
    if (systems_settings) {
        QVERIFY(write_file(system_config.filePath(QStringLiteral("QtProject.conf")),
                           dialog_settings(elsewhere.path())));
        system_before = {QStringLiteral("QtProject.conf = ") +
                         QString::fromUtf8(dialog_settings(elsewhere.path()))};
    }
    QCOMPARE(folder_as_it_is(home.path()), home_before);
    QCOMPARE(folder_as_it_is(system_config.path()), system_before);

    Program program(QStringLiteral("browse"), home.path(), system_config.path());
    QVERIFY2(program.process().waitForStarted(), qPrintable(program.process().errorString()));
    // As a first run's dialog starts: in the working directory, as no folder is given, showing
    // the details, with nothing to go back to.
    const QString start = program.working_directory();
    QCOMPARE(program.line_beginning(QStringLiteral("dialog ")),
             QStringLiteral("dialog 选择固件文件 in %1, details, history: %1").arg(start));
    // The dialog is closed as the program ends (as Escape would), which is when the toolkit's
    // dialog would keep its settings.
    QVERIFY(::kill(pid_t(program.process().processId()), SIGTERM) == 0);
    QVERIFY(program.process().waitForFinished(30000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);

    QCOMPARE(folder_as_it_is(home.path()), home_before);
    QCOMPARE(folder_as_it_is(system_config.path()), system_before);
}

void TestNothingKept::toolkit_options_change_nothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("style_sheet"); // written into a file that {sheet} names

    QTest::newRow("no argument") << QStringList() << QByteArray();
    QTest::newRow("a title of the toolkit's, mirrored")
        << QStringList{"-qwindowtitle", "XYZ", "-reverse"} << QByteArray();
    QTest::newRow("a style and a style sheet")
        << QStringList{"-style", "windows", "-stylesheet", "{sheet}"}
        << QByteArray("QWidget { background: red; }\n");
    QTest::newRow("another platform") << QStringList{"-platform", "minimal"} << QByteArray();
    QTest::newRow("the toolkit's options in their other forms")
        << QStringList{"--reverse", "-style=windows", "-qwindowtitle=XYZ"} << QByteArray();
}

// What the window looks like is the program's own whatever the command line holds; the offscreen
// platform and its default style are the test's.
void TestNothingKept::toolkit_options_change_nothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, style_sheet);

    QTemporaryDir home;
    QTemporaryDir system_config;
    QTemporaryDir files;
    QVERIFY(home.isValid() && system_config.isValid() && files.isValid());
    const QString sheet = files.filePath(QStringLiteral("sheet.qss"));
    QVERIFY(write_file(sheet, style_sheet));
    arguments.replaceInStrings(QStringLiteral("{sheet}"), sheet);

    Program program(QStringLiteral("look"), home.path(), system_config.path(), arguments);
    QVERIFY2(program.process().waitForStarted(), qPrintable(program.process().errorString()));
    QCOMPARE(program.line_beginning(QStringLiteral("window ")),
             QStringLiteral("window 固件烧录工具v1.0 | left-to-right | fusion |  | offscreen"));
    QVERIFY(program.process().waitForFinished(30000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestNothingKept)
#include "test_nothing_kept.moc"
