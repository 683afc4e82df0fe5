// The temporary copy of the built-in image and the removal of its directory.
#include "core/temp_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <atomic>
#include <optional>
#include <thread>

// Exercises make_temporary_copy, which puts an image into a fresh firmware-flasher-* directory,
// and failure_removing_tree, which deletes such a directory. The first returns either a
// TemporaryCopy or a failure text, the second an optional failure text that is empty on success.
// The copy tests write a source with known bytes, times and permissions, copy it, and compare the
// result on disk, with separate variants for Windows attributes and Unix modes. Others vary the
// temporary-folder variable and the working directory, which belong to the whole process and are
// put back by scope guards. The last ones remove missing, nested and concurrently deleted trees.
class TestTempCopy : public QObject {
    Q_OBJECT

private slots:
#ifdef Q_OS_WIN
    void copy_keeps_contents_attributes_and_times_data();
    void copy_keeps_contents_attributes_and_times();
#else
    void copy_keeps_contents_mode_and_times_data();
    void copy_keeps_contents_mode_and_times();
#endif
    void missing_source_leaves_no_directory();
    void copy_lands_in_a_temporary_folder_data();
    void copy_lands_in_a_temporary_folder();
    void remove_missing_path_is_no_failure();
    void remove_nested_tree();
    void two_threads_remove_the_same_tree();
};

namespace {

// The firmware-flasher-* directories in the system's temporary directory.
QStringList flasher_dirs() {
    // entryList sorts by name by default, so two listings of an unchanged folder compare equal.
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("firmware-flasher-*")}, QDir::Dirs | QDir::Hidden);
}

#ifndef Q_OS_WIN
// Keeps the permission, set-id and sticky bits and drops the file type. A failed stat gives 0,
// which matches none of the modes expected in this file, so the comparison fails visibly.
mode_t mode_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}
#endif

// Fills `dir` with a few levels of files and folders.
void make_tree(const QString& dir) {
    // Builds 5 folders with 20 files of 100 bytes each. mkpath creates the missing parents, so
    // `dir` itself need not exist beforehand.
    QDir root(dir);
    for (int a = 0; a < 5; ++a) {
        const QString sub = QStringLiteral("level-%1/inner").arg(a);
        root.mkpath(sub);
        for (int f = 0; f < 20; ++f) {
            QFile file(root.filePath(sub + QStringLiteral("/file-%1.bin").arg(f)));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(100, 'x'));
        }
    }
}

// A source image of 70000 varied bytes with the given times; returns its contents.
QByteArray write_source(const QString& path, const QDateTime& modified, const QDateTime& accessed) {
    // The pattern repeats every 251 bytes, which divides no power-of-two block size, so a lost,
    // repeated or swapped block changes the contents. Byte 1 is 31 and byte 9 is 279 % 251 = 28.
    // The size is a little over 64 KiB.
    QByteArray contents;
    for (int i = 0; i < 70000; ++i)
        contents.append(char(i * 31 % 251));
    QFile file(path);
    // The order matters: buffered bytes are flushed before the times are set, because a later
    // write would move the modification time again. Failure at any step returns an empty array,
    // which callers check for.
    if (!file.open(QIODevice::ReadWrite) || file.write(contents) != contents.size() ||
        !file.flush() || !file.setFileTime(modified, QFileDevice::FileModificationTime) ||
        !file.setFileTime(accessed, QFileDevice::FileAccessTime))
        return {};
    return contents;
}

#ifdef Q_OS_WIN
// Qt strings are UTF-16 and so is wchar_t on Windows, so the cast passes non-ASCII paths
// unchanged.
DWORD attributes_of(const QString& path) {
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()));
}
#endif

} // namespace

#ifdef Q_OS_WIN
void TestTempCopy::copy_keeps_contents_attributes_and_times_data() {
    QTest::addColumn<uint>("attributes");
    QTest::addColumn<QString>("file_name");
    QTest::newRow("none") << uint(FILE_ATTRIBUTE_NORMAL) << "ESP32-C5_mpy.bin";
    QTest::newRow("read-only") << uint(FILE_ATTRIBUTE_READONLY) << "ESP32-C5_mpy.bin";
    // Covers a target name with a space and non-ASCII characters that also differs from the
    // source's own name.
    QTest::newRow("hidden, other name") << uint(FILE_ATTRIBUTE_HIDDEN) << "固件 image.bin";
    QTest::newRow("read-only, hidden and system")
        << uint(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
        << "ESP32-C5_mpy.bin";
}

// Windows keeps no mode bits; what a package's image carries there are its attributes.
void TestTempCopy::copy_keeps_contents_attributes_and_times() {
    QFETCH(uint, attributes);
    QFETCH(QString, file_name);

    QTemporaryDir source_dir;
    QVERIFY(source_dir.isValid());
    const QString source = QDir::toNativeSeparators(source_dir.filePath("source image.bin"));
    // The 250 ms show whether fractions of a second survive. The access time lies 50,000,000
    // seconds later, so swapped times would be noticed.
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000).addMSecs(250);
    const QDateTime accessed = QDateTime::fromSecsSinceEpoch(1'650'000'000);
    const QByteArray contents = write_source(source, modified, accessed);
    QVERIFY(!contents.isEmpty());
    // Set after the contents are written, since a read-only file could not be opened for writing.
    QVERIFY(SetFileAttributesW(reinterpret_cast<const wchar_t*>(source.utf16()), attributes));
    // Clears the attributes before source_dir is destroyed, as Windows refuses to delete a
    // read-only file. Locals are destroyed in reverse order, so this guard must be declared after
    // source_dir.
    const auto restore = qScopeGuard([&] {
        SetFileAttributesW(reinterpret_cast<const wchar_t*>(source.utf16()), FILE_ATTRIBUTE_NORMAL);
    });

    const auto made = make_temporary_copy(source, file_name);
    // Null when the copy succeeded, so the message is dereferenced only on failure.
    const QString* failure = std::get_if<QString>(&made);
    QVERIFY2(!failure, failure ? qPrintable(*failure) : "");
    const TemporaryCopy copy = std::get<TemporaryCopy>(made);
    // Needed for early exits: a failed QCOMPARE returns from the slot at once. On the normal path
    // the directory is already gone by then, which failure_removing_tree accepts.
    const auto cleanup = qScopeGuard([&] { failure_removing_tree(copy.dir); });

    QCOMPARE(copy.file, QDir(copy.dir).filePath(file_name));
    QCOMPARE(QFileInfo(copy.dir).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QVERIFY(QFileInfo(copy.dir).fileName().startsWith("firmware-flasher-"));
    // The System filter is needed to list the copy that is both hidden and system. The directory
    // must hold that one file and nothing else.
    QCOMPARE(QDir(copy.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System),
             QStringList{file_name});

    const QFileInfo info(copy.file);
    QCOMPARE(info.lastModified(), modified);
    QCOMPARE(info.lastRead(), accessed);
    // Compares just these three bits, because the file system may set others, such as the archive
    // bit. For the "none" row the masked value is 0.
    const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    QCOMPARE(attributes_of(copy.file) & kept, attributes & kept);
    QFile copied(copy.file);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), contents);
    // Closed before the removal below, since an open file can block its own deletion on Windows.
    copied.close();
    QCOMPARE(attributes_of(source) & kept, attributes & kept); // the source is left as it was

    // Read-only or not, the copy goes with its directory.
    QCOMPARE(failure_removing_tree(copy.dir), std::nullopt);
    QVERIFY(!QFileInfo::exists(copy.dir));
}
#else
void TestTempCopy::copy_keeps_contents_mode_and_times_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("file_name");
    // The leading zeros make these octal, as chmod expects.
    QTest::newRow("0640") << 0640 << "ESP32-C5_mpy.bin";
    QTest::newRow("read-only 0444") << 0444 << "ESP32-C5_mpy.bin";
    QTest::newRow("executable 0755, other name") << 0755 << "固件 image.bin";
}

void TestTempCopy::copy_keeps_contents_mode_and_times() {
    QFETCH(int, mode);
    QFETCH(QString, file_name);

    QTemporaryDir source_dir;
    QVERIFY(source_dir.isValid());
    const QString source = source_dir.filePath("source image.bin");
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'600'000'000).addMSecs(250);
    const QDateTime accessed = QDateTime::fromSecsSinceEpoch(1'650'000'000);
    const QByteArray contents = write_source(source, modified, accessed);
    QVERIFY(!contents.isEmpty());
    // Done after writing, because 0444 would keep an ordinary user from opening the file for
    // writing. chmod also sets the exact bits regardless of the umask and leaves the modification
    // time alone.
    QVERIFY(::chmod(QFile::encodeName(source).constData(), mode_t(mode)) == 0);

    const auto made = make_temporary_copy(source, file_name);
    const QString* failure = std::get_if<QString>(&made);
    QVERIFY2(!failure, failure ? qPrintable(*failure) : "");
    const TemporaryCopy copy = std::get<TemporaryCopy>(made);
    // Removes the copy however the slot ends, including a return from a failed check.
    const auto cleanup = qScopeGuard([&] { failure_removing_tree(copy.dir); });

    QCOMPARE(copy.file, QDir(copy.dir).filePath(file_name));
    QCOMPARE(QFileInfo(copy.dir).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QVERIFY(QFileInfo(copy.dir).fileName().startsWith("firmware-flasher-"));
    // The directory is open to its owner alone, whatever mode the image inside carries.
    QCOMPARE(mode_of(copy.dir), mode_t(0700));
    QCOMPARE(QDir(copy.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{file_name});

    // Times first: reading the copy may move its access time.
    const QFileInfo info(copy.file);
    QCOMPARE(info.lastModified(), modified);
    QCOMPARE(info.lastRead(), accessed);
    QCOMPARE(mode_of(copy.file), mode_t(mode));
    QFile copied(copy.file);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), contents);
    // The source is left as it was.
    QCOMPARE(mode_of(source), mode_t(mode));
}
#endif

void TestTempCopy::missing_source_leaves_no_directory() {
    QTemporaryDir source_dir;
    QVERIFY(source_dir.isValid());
    // The listing is compared with an earlier one instead of with an empty list, since other runs
    // may have left directories of their own.
    const QStringList before = flasher_dirs();
    const auto made = make_temporary_copy(source_dir.filePath("missing.bin"), "ESP32-C5_mpy.bin");
    QVERIFY(std::holds_alternative<QString>(made));
    QVERIFY(!std::get<QString>(made).isEmpty());
    QCOMPARE(flasher_dirs(), before);
}

// TMPDIR may name a folder that does not exist; the copy then goes to the system's own
// temporary folder, never into the working directory.
// The variable that names the user's temporary folder first.
#ifdef Q_OS_WIN
const char* const tmpdir_variable = "TMP";
#else
const char* const tmpdir_variable = "TMPDIR";
#endif

void TestTempCopy::copy_lands_in_a_temporary_folder_data() {
    // An empty string and "-" are different cases: the first sets the variable to nothing, the
    // second removes it.
    QTest::addColumn<QString>("tmpdir"); // relative to a scratch folder; "-" leaves TMPDIR unset
    QTest::addColumn<bool>("in_tmpdir"); // the copy lands in TMPDIR, else in /tmp
    QTest::newRow("TMPDIR is a folder") << "tmp" << true;
#ifndef Q_OS_WIN // the fallback to /tmp is Unix's
    QTest::newRow("TMPDIR names nothing") << "gone" << false;
    QTest::newRow("TMPDIR is a file") << "file" << false;
    QTest::newRow("TMPDIR is empty") << "" << false;
    QTest::newRow("TMPDIR unset") << "-" << false;
#endif
}

void TestTempCopy::copy_lands_in_a_temporary_folder() {
    QFETCH(QString, tmpdir);
    QFETCH(bool, in_tmpdir);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // The scratch folder gets a folder "tmp" and a file "file", but no "gone", which is what makes
    // the "names nothing" row true.
    QDir(scratch.path()).mkdir("tmp");
    QFile file(scratch.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QFile source(scratch.filePath("image.bin"));
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("image");
    source.close();

    const QByteArray old_tmpdir = qgetenv(tmpdir_variable);
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag is
    // needed to restore the right one of the two.
    const bool had_tmpdir = qEnvironmentVariableIsSet(tmpdir_variable);
    const QString old_cwd = QDir::currentPath();
    // Set up before anything is changed, so a failed check still restores the environment. It also
    // leaves the scratch folder before that folder is deleted, because scratch was declared
    // earlier and is destroyed later.
    const auto restore = qScopeGuard([&] {
        if (had_tmpdir)
            qputenv(tmpdir_variable, old_tmpdir);
        else
            qunsetenv(tmpdir_variable);
        QDir::setCurrent(old_cwd);
    });
    if (tmpdir == "-")
        qunsetenv(tmpdir_variable);
    else
        qputenv(tmpdir_variable,
                QFile::encodeName(tmpdir.isEmpty() ? QString() : scratch.filePath(tmpdir)));
    // Makes the scratch folder the working directory, so a copy that wrongly landed there would
    // show up in the last check.
    QVERIFY(QDir::setCurrent(scratch.path()));

    const auto made = make_temporary_copy(source.fileName(), "ESP32-C5_mpy.bin");
    QVERIFY2(std::holds_alternative<TemporaryCopy>(made),
             qPrintable(std::get_if<QString>(&made) ? *std::get_if<QString>(&made) : QString()));
    const TemporaryCopy copy = std::get<TemporaryCopy>(made);
    const auto remove = qScopeGuard([&] { failure_removing_tree(copy.dir); });
    const QString parent = QFileInfo(copy.dir).absolutePath();
    // The expected folder is given with symbolic links resolved, in case the scratch path runs
    // through one.
    QCOMPARE(parent, in_tmpdir ? QFileInfo(scratch.filePath("tmp")).canonicalFilePath()
                               : QStringLiteral("/tmp"));
    QVERIFY(QFileInfo(copy.file).isFile());
    QVERIFY(QDir(scratch.path()).entryList({"firmware-flasher-*"}, QDir::Dirs).isEmpty());
}

// The second path lacks its parent as well, so both a missing last part and a missing folder in
// the middle count as already removed.
void TestTempCopy::remove_missing_path_is_no_failure() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(!failure_removing_tree(dir.filePath("never-made")));
    QVERIFY(!failure_removing_tree(dir.filePath("never-made/deeper")));
}

void TestTempCopy::remove_nested_tree() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tree = dir.filePath("tree");
    make_tree(tree);
    // A read-only file inside does not stop the removal.
    QVERIFY(::chmod(QFile::encodeName(tree + "/level-0/inner/file-0.bin").constData(), 0444) == 0);
    QVERIFY(!failure_removing_tree(tree));
    QVERIFY(!QFileInfo::exists(tree));
    // The removal must stop at the tree and leave the folder that holds it.
    QVERIFY(QFileInfo::exists(dir.path()));
}

// The worker and the close handler can both remove the directory at the same moment.
void TestTempCopy::two_threads_remove_the_same_tree() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A race may not show in a single try, so it is repeated, each round with a full tree under a
    // new name.
    for (int round = 0; round < 20; ++round) {
        const QString tree = dir.filePath(QStringLiteral("tree-%1").arg(round));
        make_tree(tree);
        // Both threads spin on this flag, so neither gets a head start from being created first.
        std::atomic<bool> go{false};
        std::optional<QString> first;
        std::optional<QString> second;
        std::thread a([&] {
            while (!go)
                std::this_thread::yield();
            first = failure_removing_tree(tree);
        });
        std::thread b([&] {
            while (!go)
                std::this_thread::yield();
            second = failure_removing_tree(tree);
        });
        // Each thread writes its own optional, and the joins order those writes before the reads
        // below. The checks come after both joins because a failed one returns, and destroying a
        // thread that is not joined ends the program.
        go = true;
        a.join();
        b.join();
        // A thread that finds an entry already deleted by the other must treat it as done, not as
        // a failure.
        QVERIFY2(!first, qPrintable(first.value_or(QString())));
        QVERIFY2(!second, qPrintable(second.value_or(QString())));
        QVERIFY(!QFileInfo::exists(tree));
    }
}

QTEST_GUILESS_MAIN(TestTempCopy)
#include "test_temp_copy.moc"
