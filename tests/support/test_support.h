// Shared pieces of the tests: scripted dialogs, a resource directory with the stand-in tool,
// and a window with its application object.
#pragma once

#include "app/dialogs.h"
#include "app/flasher_app.h"
#include "app/root_window.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>

// Answers for the operator and records every box and dialog shown.
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind; // "information", "warning", "error", "yes_no", "ok_cancel", "open_file"
        QString title;
        QString text; // for "open_file": the filters joined by ";;"

        bool operator==(const Shown&) const = default;
    };

    void information(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    bool ask_ok_cancel(const QString& title, const QString& text) override;
    QString open_file(const QString& title, const QStringList& filters) override;

    // What the next questions answer (true: Yes or OK); when empty, questions answer true.
    std::deque<bool> answers;
    // What the next file dialogs return (empty: cancelled); when empty, the dialog cancels.
    std::deque<QString> files;
    QList<Shown> shown;
    // Called as each box or dialog is shown, after it has been recorded: a test can look at
    // the window at the very moment the operator would see the box.
    std::function<void()> on_show;
};

// A fresh resource directory: the stand-in tool as "esptool.exe", its script, and the
// built-in image when asked for.
class ResourceDir {
public:
    // `name` begins the directory's name in the system's temporary directory (the test
    // program's name when empty).
    explicit ResourceDir(const QString& name = {});

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // Writes "ESP32-C5_mpy.bin" of `size` bytes.
    void add_builtin_image(qint64 size = 2249312);
    // The stand-in's script for its next runs (see tests/fake_esptool/fake_esptool.cpp).
    void set_script(const QString& script);
    // What the stand-in recorded on its last run: working directory first, then arguments.
    QStringList recorded() const;
    // Lets a stand-in waiting on "await NAME" go on.
    void release(const QString& name = QStringLiteral("go"));

private:
    QTemporaryDir dir_;
};

// A window with its application object, made the way main() makes it.
struct AppUnderTest {
    explicit AppUnderTest(const RunLocation& run);
    ~AppUnderTest();

    ScriptedDialogs* dialogs = nullptr; // owned by the application object
    QPointer<RootWindow> root;          // gone once the close handler has destroyed it
    std::unique_ptr<FlasherApp> app;

    // Waits until the running job's result handler has run.
    bool wait_until_idle(int timeout_ms = 20000);
};

// The items of a file that holds NUL-ended items (what the stand-ins record); empty when the
// file cannot be read.
QStringList read_nul_separated(const QString& path);

// The path of a recorded tool transcript under tests/data.
QString transcript_path(const QString& name);
