// The operator's panel: the chip pick, the firmware source and the external firmware list.
#include "app/flasher_app.h"

#include "core/builtin_image.h"
#include "ui/firmware_list.h"
#include "ui/firmware_source.h"

#include <QGroupBox>

// The leading :: picks the free function of the same name; without it the name would resolve to
// this member, which takes no arguments. The answer depends on the chip selected now, so it is
// asked again after each chip change.
bool FlasherApp::builtin_image_offered() const {
    return ::builtin_image_offered(chip_type.get(), default_firmware_available);
}

// A new chip resets the source: built-in if it is offered for that chip, external otherwise,
// whatever was chosen before. The mode is set first because the update below ends in
// toggle_firmware_mode(), which reads it.
void FlasherApp::on_chip_type_changed(int /*event*/) {
    firmware_mode.set(builtin_image_offered() ? firmware_source::builtin.toString()
                                              : firmware_source::external.toString());
    update_firmware_mode_options();
}

void FlasherApp::update_firmware_mode_options() {
    mode_frame->rebuild(builtin_image_offered());
    toggle_firmware_mode();
}

void FlasherApp::toggle_firmware_mode() {
    const bool builtin =
        builtin_image_is_source(firmware_mode.get(), chip_type.get(), default_firmware_available);
    // The two frames are shown in opposition, so a switch of source never leaves both visible.
    file_frame->setVisible(!builtin);
    if (default_info_frame)
        default_info_frame->setVisible(builtin);
}

void FlasherApp::add_firmware_row() {
    if (firmware_files_frame->full()) {
        dialogs_->warning(QStringLiteral("警告"), QStringLiteral("最多只能添加3个固件文件"));
        return;
    }
    firmware_files_frame->add_row();
}

void FlasherApp::remove_firmware_row(qsizetype index) {
    firmware_files_frame->remove_row(index);
}

void FlasherApp::browse_file(BoundText file_path_var) {
    const QString path =
        dialogs_->open_file(QStringLiteral("选择固件文件"), {QStringLiteral("Bin files (*.bin)"),
                                                             QStringLiteral("All files (*.*)")});
    // A cancelled dialog gives an empty path, and the row then keeps the path it had.
    if (!path.isEmpty())
        file_path_var.set(path);
}
