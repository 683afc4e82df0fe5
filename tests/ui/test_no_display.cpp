// Started where no display can be reached, the program says so in one line and exits with 1,
// instead of the toolkit's own abort.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

// Runs the built program as a child process whose environment names no display, or names an X
// display number with no socket file, and checks how it ends. Each data row carries one DISPLAY
// value into the test, where an empty one means the variable stays unset.
class TestNoDisplay : public QObject {
    Q_OBJECT
private slots:
    void says_so_in_one_line_data();
    void says_so_in_one_line();
};

void TestNoDisplay::says_so_in_one_line_data() {
    QTest::addColumn<QString>("display");
    QTest::newRow("no DISPLAY") << QString();
    // A display number with no X server behind it.
    int number = 473;
    // Counts up past numbers in use here: if X473 and X474 exist, the row gets :475.
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    QTest::newRow("no X server at DISPLAY") << QStringLiteral(":%1").arg(number);
}

void TestNoDisplay::says_so_in_one_line() {
    QFETCH(QString, display);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, since an inherited value such as offscreen would let the program
    // start with no display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QDir::tempPath());
    program.start(QStringLiteral(FLASHER_EXECUTABLE), {});
    QVERIFY(program.waitForFinished(30000));
    // Comes before the exit code, which means nothing after a crash such as an abort.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    const QStringList lines =
        QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("firmware-flasher: 没有可用的图形显示")),
             qPrintable(lines.first()));
}

QTEST_MAIN(TestNoDisplay)
#include "test_no_display.moc"
