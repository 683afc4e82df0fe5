#include "support/resource_dir.h"

#include "support/transcript_format.h"

#include <QDirIterator>
#include <QFile>
#include <qtestsupport_core.h> // QTest::qWaitFor without Qt Test: this library is Qt Core only

// QTemporaryDir replaces the six X's with random characters, so "work" becomes something like
// "workAb3dEf" and directories of the same name do not collide.
ResourceDir::ResourceDir(const QString& name)
    : dir_(name.isEmpty()
               ? QTemporaryDir()
               : QTemporaryDir(QDir(QDir::tempPath()).filePath(name + QStringLiteral("XXXXXX")))) {
    const QString tool = file(QStringLiteral("esptool.exe"));
    QFile::copy(QStringLiteral(FAKE_ESPTOOL_PATH), tool);
    QFile::setPermissions(tool, QFile::permissions(QStringLiteral(FAKE_ESPTOOL_PATH)));
}

ResourceDir::~ResourceDir() {
#ifdef Q_OS_WIN
    // Wine gives a console program started without a console window a console host of its
    // own, which keeps the program's working directory (this one) for a moment after the
    // program has ended; the directory cannot be removed until then.
    if (!QTest::qWaitFor([this] { return QDir(dir_.path()).removeRecursively(); }, 10000))
        qWarning("the resource directory is still in use");
#endif
}

void ResourceDir::add_builtin_image(qint64 size) {
    QFile image(file(QStringLiteral("ESP32-C5_mpy.bin")));
    if (image.open(QIODevice::WriteOnly))
        image.write(QByteArray(size, '\x5a'));
}

void ResourceDir::set_script(const QString& script) {
    QFile out(file(QStringLiteral("esptool.script")));
    // Truncating drops the previous script whole, even when the new one is shorter.
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(script.toUtf8());
}

// The gate is an empty file; its appearance is the signal, so nothing is written to it.
void ResourceDir::release(const QString& name) {
    QFile gate(file(name));
    if (gate.open(QIODevice::WriteOnly))
        gate.close();
}

QStringList ResourceDir::recorded() const {
    QStringList items = read_nul_separated(file(QStringLiteral("esptool.record")));
    // Only the working directory is converted; the arguments after it must stay exactly as
    // received, backslashes included.
    if (!items.isEmpty())
        items.first() = QDir::fromNativeSeparators(items.first());
    return items;
}

QStringList read_nul_separated(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QStringList items = QString::fromUtf8(in.readAll()).split(QChar(u'\0'));
    // Each item ends with a NUL, so "a\0b\0" splits into "a", "b" and an empty tail, which is
    // dropped. Only one is removed: "a\0\0" keeps its empty second item. An empty file gives an
    // empty list.
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

QStringList files_under(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // QDirIterator promises no order; sorting lets callers compare against a fixed list.
    files.sort();
    return files;
}

QByteArray file_contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString transcript_path(const QString& name) {
    return QStringLiteral(TEST_DATA_DIR "/") + name;
}

Transcript load_transcript(const QString& name) {
    const QString file_name =
        name.endsWith(QStringLiteral(".txt")) ? name : name + QStringLiteral(".txt");
    QFile file(transcript_path(file_name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    // The view borrows the bytes of `all`, which must outlive its use.
    const std::string_view text(all.constData(), size_t(all.size()));
    const auto output = transcript_format::output(text);
    if (!output)
        return {};
    Transcript transcript;
    transcript.loaded = true;
    transcript.output = QByteArray(output->data(), qsizetype(output->size()));
    transcript.exit_code = transcript_format::exit_code(text).value_or(-1);
    transcript.path = file.fileName();
    // A missing expected log leaves expected_log empty, but the transcript still counts as loaded.
    QFile expected(QStringLiteral(TEST_DATA_DIR "/../core/expected/") + file_name);
    if (expected.open(QIODevice::ReadOnly))
        transcript.expected_log = QString::fromUtf8(expected.readAll());
    return transcript;
}

QString Transcript::script() const {
    // The output is named by path, not copied in: code 2 gives "transcript PATH" followed by "exit
    // 2".
    return QStringLiteral("transcript %1\nexit %2").arg(path).arg(exit_code);
}
