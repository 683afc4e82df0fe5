// Starting a job, showing its output and reporting its end: the handlers of FlasherApp that
// conduct a job. The worker body itself is JobRunner (jobs/job_runner.h).
#include "app/flasher_app.h"

#include "app/dialogs.h"
#include "jobs/address_rule.h"
#include "jobs/job_runner.h"
#include "jobs/output_filter.h"
#include "jobs/result_wording.h"
#include "jobs/worker_threads.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

namespace {

const QString error_title = QStringLiteral("错误");

// Inserts `text` after everything the pane holds, wherever the operator's cursor is.
void insert_at_end(QPlainTextEdit* pane, const QString& text) {
    // A cursor made from the document is separate from the one the pane shows, so inserting
    // through it needs no change to the operator's own cursor or selection.
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

} // namespace

// ---- start ----------------------------------------------------------------------------

bool FlasherApp::validate_flash_address(const QString& address) {
    // The leading :: picks the free function. Without it the name would resolve to this member,
    // which would call itself without end.
    return ::validate_flash_address(address);
}

// Checks run before anything changes: each return below leaves the buttons, the status and the log
// as they were. Only a yes in the last dialog reaches enter_busy_state().
void FlasherApp::start_flashing() {
    // Any mode other than "default" counts as external, and only then are the rows checked.
    const bool external = firmware_mode.get() != u"default";
    if (external) {
        bool any_in_use = false;
        for (const FirmwareRow& row : firmware_files) {
            if (!row.in_use())
                continue;
            // Set before the address is checked, and only for rows in use. With a used row at
            // 0x1000 and another at 10000, the second stops the start because it lacks 0x; the
            // same bad text in an unused row is skipped.
            any_in_use = true;
            const QString address = row.flash_addr.get();
            if (!validate_flash_address(address)) {
                dialogs_->error(error_title, QStringLiteral("烧录地址格式不正确: ") + address);
                return;
            }
        }
        if (!any_in_use) {
            dialogs_->error(error_title, QStringLiteral("请至少选择一个固件文件"));
            return;
        }
    }
    const QString source = external ? QStringLiteral("外部固件") : QStringLiteral("内置固件");
    if (!dialogs_->ask_yes_no(QStringLiteral("确认"), QStringLiteral("开始烧录%1吗？").arg(source)))
        return;
    enter_busy_state(QStringLiteral("烧录中..."), &FlasherApp::flash_firmware);
}

void FlasherApp::start_erasing() {
    if (!dialogs_->ask_yes_no(QStringLiteral("确认"),
                              QStringLiteral("确定要擦除Flash吗？此操作将删除所有数据！")))
        return;
    enter_busy_state(QStringLiteral("擦除中..."), &FlasherApp::erase_flash);
}

// The member pointer serves only as a tag for which job to run. It is compared below and never
// called, as calling it would need `this` on the worker thread.
void FlasherApp::enter_busy_state(const QString& status, void (FlasherApp::*job)()) {
    flashing = true;
    flash_button->setEnabled(false);
    erase_button->setEnabled(false);
    progress->setRange(0, 0); // the toolkit's own busy animation
    status_var.set(status);
    output_text->clear();
    // The worker gets copies of handles, never `this`: it may outlive the window.
    start_worker([runner = make_job_runner(), job]() mutable {
        // Any pointer other than flash_firmware ends in an erase, so a third job needs its own
        // branch here.
        if (job == &FlasherApp::flash_firmware)
            runner.flash_firmware();
        else
            runner.erase_flash();
    });
}

// Runs the whole job on the calling thread with a fresh runner; the buttons' path through
// enter_busy_state() does not come here.
void FlasherApp::flash_firmware() {
    make_job_runner().flash_firmware();
}

void FlasherApp::erase_flash() {
    make_job_runner().erase_flash();
}

// Handles and paths are copied now, on the calling thread, while the selections are callbacks that
// read the fields when they are invoked.
JobRunner FlasherApp::make_job_runner() {
    JobContext context;
    context.link = link_;
    context.run = run_;
    context.esptool_path = esptool_path;
    context.default_firmware_path = default_firmware_path;
    context.temp_firmware_path = temp_firmware_path;
    context.process = process;
    // These run on the UI thread only, through the link, while this object exists.
    context.chip_type = [this] { return chip_type.get(); };
    context.baud_rate = [this] { return baud_rate.get(); };
    context.firmware_mode = [this] { return firmware_mode.get(); };
    context.firmware_rows = [this] {
        // Rows become plain values, unused ones included, so the caller gets nothing that refers
        // to the window's fields.
        QList<FirmwareRowValues> rows;
        for (const FirmwareRow& row : firmware_files)
            rows.append({row.use_var.get(), row.file_path.get(), row.flash_addr.get()});
        return rows;
    };
    context.append_output = [this](const QString& text) { append_output(text); };
    context.flashing_done = [this](int code) { flashing_done(code); };
    context.erase_done = [this](int code) { erase_done(code); };
    context.flashing_error = [this](const QString& text) { flashing_error(text); };
    return JobRunner(std::move(context));
}

// ---- output ---------------------------------------------------------------------------

std::optional<QString> FlasherApp::filter_output(const QString& line) {
    // The chip is fetched through the link only if the filter asks for it. When the link gives no
    // value, the chip is an empty string.
    return ::filter_output(line, [link = link_, this] {
        return link->read<QString>([this] { return chip_type.get(); }).value_or(QString());
    });
}

void FlasherApp::update_output(const QString& text) {
    // The text is captured by value because the append runs later, after the caller's string may
    // have gone.
    link_->post([this, text] { append_output(text); });
}

void FlasherApp::append_output(const QString& text) {
    insert_at_end(output_text, text);
    // The maximum is read after the insertion, so it covers the new text. This scrolls to the end
    // even if the operator had scrolled up.
    output_text->verticalScrollBar()->setValue(output_text->verticalScrollBar()->maximum());
}

// ---- results --------------------------------------------------------------------------

void FlasherApp::leave_busy_state() {
    flashing = false;
    flash_button->setEnabled(true);
    erase_button->setEnabled(true);
    // A range of 0 to 0 is what keeps the busy animation going, so a real range has to come back
    // before the value means anything.
    progress->setRange(0, 100);
    progress->setValue(0);
}

// Status and log are brought up to date before the box is shown, so the operator sees the final
// state behind it.
void FlasherApp::apply_report(const JobReport& report) {
    status_var.set(report.status);
    if (report.log_change == LogChange::ReplaceWithHint) {
        output_text->clear();
        insert_at_end(output_text, hint_lines(chip_type.get()));
    } else if (report.log_change == LogChange::AppendLine) {
        insert_at_end(output_text, report.log_line);
    }
    if (report.box_kind == BoxKind::Information)
        dialogs_->information(report.box_title, report.box_text);
    else
        dialogs_->error(report.box_title, report.box_text);
}

void FlasherApp::flashing_done(int return_code) {
    leave_busy_state();
    // The report is built from the full log before apply_report() runs, which may clear that log.
    apply_report(
        exit_code_report(JobKind::Flash, return_code, output_text->toPlainText(), chip_type.get()));
}

void FlasherApp::erase_done(int return_code) {
    leave_busy_state();
    apply_report(
        exit_code_report(JobKind::Erase, return_code, output_text->toPlainText(), chip_type.get()));
}

// For a job that ended without an exit code: the report comes from the message alone, and the log
// is not consulted.
void FlasherApp::flashing_error(const QString& error_msg) {
    leave_busy_state();
    apply_report(failure_report(error_msg, chip_type.get()));
}
