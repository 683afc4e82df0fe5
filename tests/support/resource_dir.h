// Test files: a resource directory with the stand-in tool, what the stand-ins record, and the
// recorded tool transcripts. Qt Core only, so that the core tests can use it too.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh resource directory: the stand-in tool as "esptool.exe", its script, and the
// built-in image when asked for.
class ResourceDir {
public:
    // `name` begins the directory's name in the system's temporary directory (the test
    // program's name when empty).
    explicit ResourceDir(const QString& name = {});
    ~ResourceDir();
    ResourceDir(const ResourceDir&) = delete;
    ResourceDir& operator=(const ResourceDir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // Writes "ESP32-C5_mpy.bin" of `size` bytes.
    void add_builtin_image(qint64 size = 2249312);
    // The stand-in's script for its next runs (see tests/fake_esptool/fake_esptool.cpp).
    void set_script(const QString& script);
    // What the stand-in recorded on its last run: working directory first (with "/" for
    // separators, as Qt writes paths), then the arguments as received.
    QStringList recorded() const;
    // Lets a stand-in waiting on "await NAME" go on.
    void release(const QString& name = QStringLiteral("go"));

private:
    QTemporaryDir dir_;
};

// The items of a file that holds NUL-ended items (what the stand-ins record); empty when the
// file cannot be read.
QStringList read_nul_separated(const QString& path);

// The files under `folder`, hidden ones included, as paths relative to it, sorted.
QStringList files_under(const QString& folder);

// What the file at `path` holds; empty when it cannot be read.
QByteArray file_contents(const QString& path);

// The path of a recorded tool transcript under tests/data.
QString transcript_path(const QString& name);

// A recorded tool transcript: the tool's output byte for byte, the exit code it ended with, and
// the lines the operator is meant to see of it.
struct Transcript {
    bool loaded = false; // false when the file cannot be read or has no output marker
    QByteArray output;
    int exit_code = -1; // -1 when the file names none
    QString path;
    // What the log pane is to show of it (tests/core/expected); empty when there is no such file.
    QString expected_log;

    // The stand-in's script that plays the transcript and ends as the tool did.
    QString script() const;
};

// The transcript `name` under tests/data (".txt" may be left off).
Transcript load_transcript(const QString& name);
