/*
 * Stands in for the operator: each call is recorded first, then on_show runs, and only then is an
 * answer taken from the script. Yes/no and OK/cancel questions draw on the same queue, in the
 * order they are asked.
 */
#include "support/test_support.h"

void ScriptedDialogs::show(const char* kind, const QString& title, const QString& text) {
    shown.append({QString::fromLatin1(kind), title, text});
    if (on_show)
        on_show();
}

// With answers holding just false, the first question gets false and the next falls back to
// `otherwise`.
template <typename T> T ScriptedDialogs::next(std::deque<T>& script, T otherwise) {
    if (script.empty())
        return otherwise;
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
}

void ScriptedDialogs::information(const QString& title, const QString& text) {
    show("information", title, text);
}

void ScriptedDialogs::warning(const QString& title, const QString& text) {
    show("warning", title, text);
}

void ScriptedDialogs::error(const QString& title, const QString& text) {
    show("error", title, text);
}

bool ScriptedDialogs::ask_yes_no(const QString& title, const QString& text, Default) {
    show("yes_no", title, text);
    // Taken after show(), so on_show can still queue the answer to this very question.
    return next(answers, true);
}

bool ScriptedDialogs::ask_ok_cancel(const QString& title, const QString& text) {
    show("ok_cancel", title, text);
    return next(answers, true);
}

QString ScriptedDialogs::open_file(const QString& title, const QStringList& filters) {
    show("open_file", title, filters.join(QStringLiteral(";;")));
    return next(files, QString());
}
