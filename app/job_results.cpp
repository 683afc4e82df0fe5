// A job's output in the log pane, and its end: the busy state left and the result reported.
#include "app/flasher_app.h"

#include "core/result_wording.h"
#include "ui/log_pane.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace {

// The whole log pane for exit_code_report(), which reads it for a failure only: flattening
// a log of a few hundred thousand lines would hold up a success for a few hundred ms.
QString log_for_report(const QPlainTextEdit* pane, qint64 return_code) {
    return return_code == 0 ? QString() : log_pane_text(pane);
}

} // namespace

void FlasherApp::append_output(const QString& text) {
    append_to_log_pane(output_text, text);
    output_text->verticalScrollBar()->setValue(output_text->verticalScrollBar()->maximum());
}

void FlasherApp::leave_busy_state() {
    flashing = false;
    flash_button->setEnabled(true);
    erase_button->setEnabled(true);
    progress->setRange(0, 100);
    progress->setValue(0);
}

void FlasherApp::apply_report(const JobReport& report) {
    status_var.set(report.status);
    if (report.log_change == LogChange::Replace)
        output_text->clear();
    if (report.log_change != LogChange::Unchanged)
        append_to_log_pane(output_text, report.log_text);
    if (report.box_kind == BoxKind::Information)
        dialogs_->information(report.box_title, report.box_text);
    else
        dialogs_->error(report.box_title, report.box_text);
}

void FlasherApp::flashing_done(qint64 return_code) {
    leave_busy_state();
    apply_report(exit_code_report(JobKind::Flash, return_code,
                                  log_for_report(output_text, return_code), chip_type.get()));
}

void FlasherApp::erase_done(qint64 return_code) {
    leave_busy_state();
    apply_report(exit_code_report(JobKind::Erase, return_code,
                                  log_for_report(output_text, return_code), chip_type.get()));
}

void FlasherApp::flashing_error(const QString& error_msg) {
    leave_busy_state();
    apply_report(failure_report(error_msg, chip_type.get(), esptool_path));
}
