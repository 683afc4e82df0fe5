// Starting a job: the start guards, the operator's confirmation and the busy state.
#include "app/flasher_app.h"

#include "core/address_rule.h"
#include "core/builtin_image.h"
#include "core/image_files.h"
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
        // Each file as the tool would get it: a file it cannot write starts nothing.
        const QString tool_dir = tool_working_directory(run_, esptool_path);
        for (const FirmwareRowValues& row : firmware_files_frame->values()) {
            if (!row.in_use())
                continue;
            if (const auto refusal = image_file_refusal(row.file_path, tool_dir)) {
                dialogs_->error(QStringLiteral("错误"), *refusal);
                return;
            }
        }
    }
    const QString source = external ? QStringLiteral("外部固件") : QStringLiteral("内置固件");
    if (!dialogs_->ask_yes_no(QStringLiteral("确认"), QStringLiteral("开始烧录%1吗？").arg(source),
                              Dialogs::Default::yes))
        return;
    enter_busy_state(QStringLiteral("烧录中..."), JobKind::Flash);
}

void FlasherApp::start_erasing() {
    // No by default: the whole flash, calibration and settings included, must not go on a
    // reflex press of Enter.
    if (!dialogs_->ask_yes_no(QStringLiteral("确认"),
                              QStringLiteral("确定要擦除Flash吗？此操作将删除所有数据！"),
                              Dialogs::Default::no))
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

    jobs_->start(kind, {run_, esptool_path, default_firmware_path, default_firmware_available});
}

JobSelections FlasherApp::current_selections() const {
    return {chip_type.get(), baud_rate.get(), firmware_mode.get(), firmware_files_frame->values()};
}

QString FlasherApp::current_chip() const {
    return chip_type.get();
}
