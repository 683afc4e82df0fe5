#include "support/window_bench.h"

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
        window = std::make_unique<AppUnderTest>(RunLocation{resources.path()});
    } else {
        const QString old_dir = QDir::currentPath();
        QDir::setCurrent(resources.path());
        window = std::make_unique<AppUnderTest>(RunLocation{});
        QDir::setCurrent(old_dir);
    }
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
