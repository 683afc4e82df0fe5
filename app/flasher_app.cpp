/*
 * Sets up the application's state and window, routes widget signals to the handlers, and closes
 * the program down. The constructor first resolves the tool and image paths, then sets the initial
 * selections, and builds the widgets last, since they are bound to those values. From then on each
 * operator action arrives through a connection made in create_widgets(). Closing and destruction
 * both stop the job through the shared controller.
 */
#include "app/flasher_app.h"

#include "app/startup.h"
#include "core/builtin_image.h"
#include "ui/firmware_list.h"
#include "ui/firmware_source.h"
#include "ui/root_window.h"
#include "ui/window_layout.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>

// The controller is built first, from a reference to an object whose other members do not exist
// yet; `root` is set before the body makes the fallback dialogs over it.
FlasherApp::FlasherApp(RootWindow* root_window, const RunLocation& run,
                       std::unique_ptr<Dialogs> dialogs)
    : jobs_(std::make_shared<JobController>(*this)), root(root_window), run_(run),
      dialogs_(std::move(dialogs)) {
    if (!dialogs_)
        dialogs_ = std::make_unique<QtDialogs>(root);
    root->setWindowTitle(QStringLiteral("固件烧录工具v1.0"));
    // At the toolkit's usual 9-point Latin face; another face or size grows it (see RootWindow).
    root->set_design_size(QSize(460, 600));
    set_window_icon(root, run_);
    esptool_path = resource_path(QStringLiteral("esptool.exe"), run_);
    default_firmware_path = resource_path(builtin_image::file_name.toString(), run_);
    default_firmware_available = QFileInfo::exists(default_firmware_path);
    chip_type.set(QStringLiteral("esp32c5"));
    baud_rate.set(QStringLiteral("460800"));
    // Needs both the chip and default_firmware_available, so it comes after the file check and the
    // chip default.
    firmware_mode.set(builtin_image_offered() ? firmware_source::builtin.toString()
                                              : firmware_source::external.toString());
    create_widgets();
}

FlasherApp::~FlasherApp() {
    // Stopped explicitly because the controller is shared: main() still holds it here, so dropping
    // jobs_ would not end the job.
    jobs_->stop();
}

void FlasherApp::create_widgets() {
    status_var.set(QStringLiteral("就绪"));
    // An empty path stands for a built-in image that was not found; default_info_frame is then
    // null.
    const WindowWidgets w =
        build_window(root, {chip_type, baud_rate, firmware_mode, status_var,
                            default_firmware_available ? default_firmware_path : QString()});
    mode_frame = w.mode_frame;
    file_frame = w.file_frame;
    firmware_files_frame = w.firmware_files_frame;
    default_info_frame = w.default_info_frame;
    flash_button = w.flash_button;
    erase_button = w.erase_button;
    output_text = w.output_text;
    progress = w.progress;

    // activated comes only from the operator's pick, not from an index set in code. Here and below
    // the sender is also the context object, so a connection goes with its widget.
    QObject::connect(w.chip_combo, &QComboBox::activated, w.chip_combo,
                     [this](int index) { on_chip_type_changed(index); });
    QObject::connect(w.add_button, &QPushButton::clicked, w.add_button,
                     [this] { add_firmware_row(); });
    QObject::connect(firmware_files_frame, &FirmwareList::remove_requested, firmware_files_frame,
                     [this](qsizetype index) { remove_firmware_row(index); });
    QObject::connect(firmware_files_frame, &FirmwareList::browse_requested, firmware_files_frame,
                     [this](const BoundText& path) { browse_file(path); });
    QObject::connect(mode_frame, &FirmwareSourceBox::chosen, mode_frame,
                     [this] { toggle_firmware_mode(); });
    QObject::connect(flash_button, &QPushButton::clicked, flash_button,
                     [this] { start_flashing(); });
    QObject::connect(erase_button, &QPushButton::clicked, erase_button,
                     [this] { start_erasing(); });

    add_firmware_row();
    update_firmware_mode_options();
    toggle_firmware_mode();
}

const std::vector<FirmwareRow>& FlasherApp::firmware_files() const {
    return firmware_files_frame->rows();
}

// Returning early keeps the window and the job. With `flashing` set but no process yet, the window
// closes without a question.
void FlasherApp::on_closing() {
    // Busy with a tool started: the tool of this job, or an ended one of an earlier job.
    if (flashing && jobs_->process() &&
        !dialogs_->ask_ok_cancel(QStringLiteral("退出"),
                                 QStringLiteral("操作正在进行中，确定要退出吗？")))
        return;
    // The job is stopped while the window still exists; destroying the window then makes main()'s
    // event loop quit.
    jobs_->stop();
    root->destroy_window();
}
