#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#ifdef Q_OS_WIN
#include "app/system_file_dialog.h"
#endif

namespace {

// A modal box over `parent` made as QMessageBox's static helpers make it (the same icon,
// buttons, default button and answer), but with its text shown as it is: the helpers take a
// text that looks like HTML as rich text, so that an address typed as <b>1</b> would show a
// bold 1 and a system text holding '<' would be garbled.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    box.exec();
    return box.standardButton(box.clickedButton());
}

} // namespace

void QtDialogs::information(const QString& title, const QString& text) {
    show_box(parent_, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::warning(const QString& title, const QString& text) {
    show_box(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::error(const QString& title, const QString& text) {
    show_box(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::ask_yes_no(const QString& title, const QString& text, Default default_answer) {
    return show_box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    default_answer == Default::yes ? QMessageBox::Yes : QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtDialogs::ask_ok_cancel(const QString& title, const QString& text) {
    return show_box(parent_, QMessageBox::Question, title, text,
                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

QString QtDialogs::open_file(const QString& title, const QStringList& filters) {
#ifdef Q_OS_WIN
    // Qt's dialog would keep its state in the registry, where keep_no_toolkit_settings()
    // cannot reach it.
    return system_open_file(parent_, title, filters);
#else
    // It neither reads nor keeps its state, once keep_no_toolkit_settings() has run.
    return QFileDialog::getOpenFileName(parent_, title, QString(),
                                        filters.join(QStringLiteral(";;")));
#endif
}
