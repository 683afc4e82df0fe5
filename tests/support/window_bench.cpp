/*
 * Sets up a window with its application object on a prepared resource directory, drives it the way
 * a user would, and turns what it showed into text for failure messages. Both constructors go
 * through start_window(), which passes the scripted dialogs to the application object and keeps a
 * plain pointer to them for the tests. The destructor takes down the application object, then the
 * window, and last waits for job workers.
 */
#include "support/window_bench.h"

#include "jobs/job_controller.h"
#include "ui/log_pane.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace fixture {

char* toString(const Seen& seen) {
    QString text = QStringLiteral("boxes:");
    for (const Shown& shown : seen.boxes)
        text += QStringLiteral("\n  ") + shown.kind + u'|' + shown.title + u'|' + shown.text;
    text += QStringLiteral("\nstatus: ") + seen.status + QStringLiteral("\nlog: ") + seen.log;
    // Qt Test frees the returned text with delete[], which matches what qstrdup allocates.
    return qstrdup(text.toUtf8().constData()); // as written, not escaped: the texts are Chinese
}

QString text_of(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    return widget->accessibleName();
}

bool pick(QComboBox* combo, const QString& text) {
    const int index = combo ? combo->findText(text) : -1;
    if (index < 0)
        return false;
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }))
        return false;
    // Setting the index only moves the highlight in the open list; the Return that follows commits
    // it.
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    return !view->isVisible() && combo->currentText() == text;
}

bool show_window(const FlasherApp& app) {
    app.root->show();
    return QTest::qWaitForWindowExposed(app.root);
}

Bench::Bench(Run run, bool builtin_image, const QString& script, const QString& dir_name)
    : resources(dir_name) {
    if (builtin_image)
        resources.add_builtin_image(4096);
    resources.set_script(script);
    if (run == Run::Packaged) {
        start_window(RunLocation{resources.path()});
    } else {
        // The current directory belongs to the whole process, so it is changed just while the
        // window is built and then put back.
        const QString old_dir = QDir::currentPath();
        QDir::setCurrent(resources.path());
        start_window(RunLocation{});
        QDir::setCurrent(old_dir);
    }
}

Bench::Bench(const RunLocation& run) {
    start_window(run);
}

void Bench::start_window(const RunLocation& run) {
    auto scripted = std::make_unique<ScriptedDialogs>();
    // Taken before the move below, which leaves `scripted` empty.
    dialogs_ = scripted.get();
    root = new RootWindow;
    app_ = std::make_unique<FlasherApp>(root, run, std::move(scripted));
    root->set_close_handler([this] { app_->on_closing(); });
}

Bench::~Bench() {
    // The application object goes first because it works on the window; `root` is null if the
    // window has already gone, and the delete then does nothing.
    app_.reset();
    delete root.data();
    // The tool of a job still running has been told to stop; let its worker wind down
    // without blocking the event loop.
    if (!QTest::qWaitFor([] { return JobController::running_workers() == 0; }, 10000))
        qWarning("a job worker is still running");
}

bool Bench::wait_until_idle(int timeout_ms) {
    return QTest::qWaitFor([this] { return !app_->flashing; }, timeout_ms);
}

QString Bench::log() {
    return log_pane_text(app().output_text);
}

QString Bench::status() {
    return app().status_var.get();
}

void Bench::start(JobKind kind) {
    if (kind == JobKind::Flash)
        app().start_flashing();
    else
        app().start_erasing();
}

} // namespace fixture
