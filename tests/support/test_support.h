// The message boxes and the file dialog of the window tests: scripted dialogs that answer for
// the operator and record what was shown.
#pragma once

#include "app/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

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

private:
    // Records a box or dialog as shown, then calls on_show.
    void show(const char* kind, const QString& title, const QString& text);
    // The next scripted answer, `otherwise` when none is left.
    template <typename T> static T next(std::deque<T>& script, T otherwise);
};
