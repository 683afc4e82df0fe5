// Shared pieces of the window tests: scripted dialogs, and a window with its application
// object made the way main() makes it.
#pragma once

#include "app/dialogs.h"
#include "app/flasher_app.h"
#include "support/resource_dir.h"
#include "ui/root_window.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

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
    bool ask_yes_no(const QString& title, const QString& text, Default) override;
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
