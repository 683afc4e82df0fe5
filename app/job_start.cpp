// Starting a job: the start guards, the operator's confirmation and the busy state.
#include "app/flasher_app.h"

#include "core/address_rule.h"
#include "core/builtin_image.h"
#include "jobs/job_runner.h"
#include "ui/firmware_list.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

void FlasherApp::start_flashing() {
    const bool external = firmware_mode.get() != firmware_source::builtin;
    if (external) {
        bool any_in_use = false;
        for (const FirmwareRowValues& row : firmware_files_frame->values()) {
            if (!row.in_use())
                continue;
            any_in_use = true;
            if (!validate_flash_address(row.flash_addr)) {
                dialogs_->error(QStringLiteral("错误"),
                                QStringLiteral("烧录地址格式不正确: ") + row.flash_addr);
                return;
            }
        }
        if (!any_in_use) {
            dialogs_->error(QStringLiteral("错误"), QStringLiteral("请至少选择一个固件文件"));
            return;
        }
    }
    const QString source = external ? QStringLiteral("外部固件") : QStringLiteral("内置固件");
    if (!dialogs_->ask_yes_no(QStringLiteral("确认"), QStringLiteral("开始烧录%1吗？").arg(source)))
        return;
    enter_busy_state(QStringLiteral("烧录中..."), JobKind::Flash);
}

void FlasherApp::start_erasing() {
    if (!dialogs_->ask_yes_no(QStringLiteral("确认"),
                              QStringLiteral("确定要擦除Flash吗？此操作将删除所有数据！")))
        return;
    enter_busy_state(QStringLiteral("擦除中..."), JobKind::Erase);
}

void FlasherApp::enter_busy_state(const QString& status, JobKind kind) {
    flashing = true;
    flash_button->setEnabled(false);
    erase_button->setEnabled(false);
    progress->setRange(0, 0); // the toolkit's own busy animation
    status_var.set(status);
    output_text->clear();

    JobContext context;
    context.run = run_;
    context.esptool_path = esptool_path;
    context.default_firmware_path = default_firmware_path;
    context.default_firmware_available = default_firmware_available;
    // These run on the UI thread only, through the link, while this object exists: the
    // controller closes the link before the object goes.
    context.chip_type = [this] { return chip_type.get(); };
    context.baud_rate = [this] { return baud_rate.get(); };
    context.firmware_mode = [this] { return firmware_mode.get(); };
    context.firmware_rows = [this] { return firmware_files_frame->values(); };
    context.append_output = [this](const QString& text) { append_output(text); };
    context.flashing_done = [this](qint64 code) { flashing_done(code); };
    context.erase_done = [this](qint64 code) { erase_done(code); };
    context.flashing_error = [this](const QString& text) { flashing_error(text); };
    jobs_->start(kind, std::move(context));
}
