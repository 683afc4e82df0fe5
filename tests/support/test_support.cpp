#include "support/test_support.h"

#include "jobs/job_controller.h"

#include <QFile>
#include <QTest>

void ScriptedDialogs::information(const QString& title, const QString& text) {
    shown.append({QStringLiteral("information"), title, text});
    if (on_show)
        on_show();
}

void ScriptedDialogs::warning(const QString& title, const QString& text) {
    shown.append({QStringLiteral("warning"), title, text});
    if (on_show)
        on_show();
}

void ScriptedDialogs::error(const QString& title, const QString& text) {
    shown.append({QStringLiteral("error"), title, text});
    if (on_show)
        on_show();
}

bool ScriptedDialogs::ask_yes_no(const QString& title, const QString& text, Default) {
    shown.append({QStringLiteral("yes_no"), title, text});
    if (on_show)
        on_show();
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

bool ScriptedDialogs::ask_ok_cancel(const QString& title, const QString& text) {
    shown.append({QStringLiteral("ok_cancel"), title, text});
    if (on_show)
        on_show();
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

QString ScriptedDialogs::open_file(const QString& title, const QStringList& filters) {
    shown.append({QStringLiteral("open_file"), title, filters.join(QStringLiteral(";;"))});
    if (on_show)
        on_show();
    if (files.empty())
        return {};
    const QString file = files.front();
    files.pop_front();
    return file;
}

AppUnderTest::AppUnderTest(const RunLocation& run) {
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    root = new RootWindow;
    app = std::make_unique<FlasherApp>(root, run, std::move(scripted));
    root->set_close_handler([this] { app->on_closing(); });
}

AppUnderTest::~AppUnderTest() {
    app.reset();
    delete root.data();
    // The tool of a job still running has been told to stop; let its worker wind down
    // without blocking the event loop.
    if (!QTest::qWaitFor([] { return JobController::running_workers() == 0; }, 10000))
        qWarning("a job worker is still running");
}

bool AppUnderTest::wait_until_idle(int timeout_ms) {
    return QTest::qWaitFor([this] { return !app->flashing; }, timeout_ms);
}
