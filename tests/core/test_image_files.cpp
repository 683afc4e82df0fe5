// The image files of the external firmware list: the path the tool is given, and the guard that
// refuses a file the tool could not write before a job starts.
#include "core/image_files.h"

#include "support/read_permission.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using Refusal = std::optional<QString>;
// An empty Refusal means that the file is accepted; otherwise it holds the message. It is
// registered so that it can be a column of the test table.
Q_DECLARE_METATYPE(Refusal)

class TestImageFiles : public QObject {
    Q_OBJECT

private slots:
    void tool_image_path_data();
    void tool_image_path();
    void refusal_data();
    void refusal();
    void unreadable_file_is_refused();
};

void TestImageFiles::tool_image_path_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("given"); // {dir} is the tool's working directory

#ifdef Q_OS_WIN
    QTest::newRow("absolute") << "C:\\fw\\a b.bin"
                              << "C:\\fw\\a b.bin";
    // An absolute path is not converted: its slashes stay, whereas the joined path in the next row
    // gets backslashes.
    QTest::newRow("absolute with slashes, as typed") << "C:/fw/a.bin"
                                                     << "C:/fw/a.bin";
    QTest::newRow("relative") << "fw\\a.bin"
                              << "{dir}\\fw\\a.bin";
#else
    QTest::newRow("absolute") << "/home/op/fw/a b.bin"
                              << "/home/op/fw/a b.bin";
    QTest::newRow("absolute, not cleaned") << "/home/op/../op/a.bin"
                                           << "/home/op/../op/a.bin";
    QTest::newRow("relative") << "fw/a.bin"
                              << "{dir}/fw/a.bin";
    // No shell is involved, so "~" is an ordinary folder name and the path counts as relative.
    QTest::newRow("a home folder is not the shell's") << "~/a.bin"
                                                      << "{dir}/~/a.bin";
#endif
    // Once joined, the argument starts with the folder and not with dashes, so it no longer looks
    // like an option.
    QTest::newRow("an option is a file name") << "--help"
                                              << "{dir}/--help";
    QTest::newRow("blanks kept") << " a .bin "
                                 << "{dir}/ a .bin ";
    QTest::newRow("Chinese") << "固件 一.bin"
                             << "{dir}/固件 一.bin";
}

void TestImageFiles::tool_image_path() {
    QFETCH(QString, typed);
    QFETCH(QString, given);

    // A path the program joined is in the system's own form; an absolute one stays as typed.
    const QString dir = QDir::temp().filePath(QStringLiteral("资源 目录"));
    // Only rows with {dir} are converted to native separators; doing it to all would change the
    // absolute Windows row that must keep its slashes.
    if (given.contains(QStringLiteral("{dir}")))
        given = QDir::toNativeSeparators(given.replace(QStringLiteral("{dir}"), dir));
    // The leading :: is needed because inside this class the plain name finds the test slot of the
    // same name.
    QCOMPARE(::tool_image_path(typed, dir), given);
}

void TestImageFiles::refusal_data() {
    QTest::addColumn<QString>("typed"); // relative to the tool's folder, or {dir}/...
    QTest::addColumn<Refusal>("refusal");

    QTest::newRow("a file") << "a.bin" << Refusal();
    QTest::newRow("a file by its absolute path") << "{dir}/a.bin" << Refusal();
    QTest::newRow("one byte") << "one.bin" << Refusal();
    // The folder has "a.bin" but not " a.bin", so a trimmed name would be accepted wrongly. The
    // message shows two blanks, one of its own and one from the name.
    QTest::newRow("blanks around a file's name are part of it")
        << " a.bin" << Refusal("固件文件不存在:  a.bin");
    QTest::newRow("blanks only") << "   " << Refusal("固件文件路径为空:    ");
    // Blank means any white space, not only the ASCII space, and the message still repeats the
    // characters as typed.
    QTest::newRow("a tab and an ideographic space")
        << QStringLiteral("\t\u3000") << Refusal(QStringLiteral("固件文件路径为空: \t\u3000"));
    QTest::newRow("missing") << "{dir}/missing.bin" << Refusal("固件文件不存在: {dir}/missing.bin");
    QTest::newRow("an option") << "--help" << Refusal("固件文件不存在: --help");
    QTest::newRow("a folder") << "fw" << Refusal("固件文件不是普通文件: fw");
    QTest::newRow("a folder with a trailing separator")
        << "{dir}/fw/" << Refusal("固件文件不是普通文件: {dir}/fw/");
    QTest::newRow("empty") << "empty.bin" << Refusal("固件文件为空: empty.bin");
    // Nothing can exist below a regular file, so this is reported as missing.
    QTest::newRow("a file inside a file")
        << "a.bin/b.bin" << Refusal("固件文件不存在: a.bin/b.bin");
#ifdef Q_OS_UNIX
    // A link is judged by its target: this one leads to a regular file, and the next one to a name
    // that does not exist.
    QTest::newRow("a link to a file") << "link.bin" << Refusal();
    QTest::newRow("a link to nothing") << "dangling.bin" << Refusal("固件文件不存在: dangling.bin");
    QTest::newRow("a device") << "/dev/null" << Refusal("固件文件不是普通文件: /dev/null");
    // Opening a pipe for reading waits for a writer, so its type has to be found out without
    // opening it, or the test would hang.
    QTest::newRow("a pipe") << "fifo" << Refusal("固件文件不是普通文件: fifo");
#endif
}

void TestImageFiles::refusal() {
    QFETCH(QString, typed);
    QFETCH(Refusal, refusal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    // True only if the file opens and takes every byte. The QFile is closed when the lambda
    // returns, so the content is on disk before the check runs.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(root.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(QStringLiteral("a.bin"), QByteArray(4096, '\x5a')));
    QVERIFY(write(QStringLiteral("one.bin"), "x"));
    QVERIFY(write(QStringLiteral("empty.bin"), {}));
    QVERIFY(root.mkdir(QStringLiteral("fw")));
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(root.filePath(QStringLiteral("a.bin")), root.filePath("link.bin")));
    // gone.bin is never created; the link itself can still be made.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("gone.bin")), root.filePath("dangling.bin")));
    QCOMPARE(::mkfifo(QFile::encodeName(root.filePath(QStringLiteral("fifo"))).constData(), 0600),
             0);
#endif

    // The temporary folder has a new name in each run, so the placeholder is filled in both in the
    // input and in the expected message.
    typed.replace(QStringLiteral("{dir}"), dir.path());
    if (refusal)
        refusal->replace(QStringLiteral("{dir}"), dir.path());
    // Compares the optionals whole, so both the decision and the exact wording count.
    QCOMPARE(image_file_refusal(typed, dir.path()), refusal);
}

// A file that the operator may not read. Root reads it all the same; the test reads as an
// operator does (read_permission.h).
void TestImageFiles::unreadable_file_is_refused() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("locked.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file needs content, or it could be refused as empty instead of as unreadable.
    QVERIFY(file.write("firmware") == 8);
    file.close();
    // Leaves the owner's write bit alone, so nobody has read permission.
    QVERIFY(file.setPermissions(QFile::WriteOwner));
    // The permission helper must run before the trial open: the open shows whether the mode really
    // stops this process, and if it does not, the test is skipped.
    if (!read_permission::make_reads_obey_permissions() || QFile(path).open(QIODevice::ReadOnly))
        QSKIP("This system gives no file a mode that stops this test program from reading it "
              "(Windows, or root without the right to drop its capabilities)");

    // The message repeats the path as it was passed, absolute here and relative below.
    QCOMPARE(image_file_refusal(path, dir.path()), Refusal("固件文件没有读取权限: " + path));
    QCOMPARE(image_file_refusal(QStringLiteral("locked.bin"), dir.path()),
             Refusal(QStringLiteral("固件文件没有读取权限: locked.bin")));
}

QTEST_GUILESS_MAIN(TestImageFiles)
#include "test_image_files.moc"
