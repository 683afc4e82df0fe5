#include "app/flasher_app.h"

#include "app/dialogs.h"
#include "app/root_window.h"
#include "jobs/temp_copy.h"
#include "jobs/ui_link.h"

#include <QFileInfo>
#include <QIcon>
#include <QObject>

namespace {

void set_window_icon(QWidget* window, const RunLocation& run) {
    // A missing or unreadable icon leaves the toolkit's default one, without a message.
    const QIcon icon(resource_path(QStringLiteral("app.ico"), run));
    if (!icon.isNull())
        window->setWindowIcon(icon);
}

} // namespace

FlasherApp::FlasherApp(RootWindow* root_window, const RunLocation& run,
                       std::unique_ptr<Dialogs> dialogs)
    : root(root_window), run_(run), dialogs_(std::move(dialogs)),
      post_target_(std::make_unique<QObject>()),
      link_(std::make_shared<UiLink>(post_target_.get())) {
    if (!dialogs_)
        dialogs_ = std::make_unique<QtDialogs>(root);
    root->setWindowTitle(QStringLiteral("固件烧录工具v1.0"));
    root->resize(460, 600);
    root->setFixedSize(460, 600);
    set_window_icon(root, run_);
    esptool_path = resource_path(QStringLiteral("esptool.exe"), run_);
    default_firmware_available = false;
    default_firmware_path.clear();
    temp_firmware_path.set(QString());
    default_firmware_path = resource_path(QStringLiteral("ESP32-C5_mpy.bin"), run_);
    default_firmware_available = QFileInfo::exists(default_firmware_path);
    firmware_files.clear();
    chip_type.set(QStringLiteral("esp32c5"));
    baud_rate.set(QStringLiteral("460800"));
    flashing = false;
    process.set(nullptr);
    firmware_mode.set(chip_type.get() == u"esp32c5" && default_firmware_available
                          ? QStringLiteral("default")
                          : QStringLiteral("external"));
    create_widgets();
}

FlasherApp::~FlasherApp() {
    detach_workers();
    // A job still running has lost its window: ask its tool to end (no effect once ended).
    if (const auto tool = process.get())
        tool->terminate();
}

void FlasherApp::detach_workers() {
    link_->close();
    post_target_.reset();
}

void FlasherApp::on_closing() {
    if (flashing && process.get()) {
        if (!dialogs_->ask_ok_cancel(QStringLiteral("退出"),
                                     QStringLiteral("操作正在进行中，确定要退出吗？")))
            return;
        // Closing the link first: a worker that starts a tool after this moment sees it and
        // stops that tool itself. The tool to stop is read only now, after the answer, since
        // the job may have started another one while the question was open.
        detach_workers();
        if (const auto tool = process.get())
            tool->terminate();
    } else {
        detach_workers();
    }
    // Read after the answer: the worker may have made or removed the copy meanwhile.
    const QString dir = temp_firmware_path.get();
    if (!dir.isEmpty() && QFileInfo::exists(dir))
        remove_tree(dir); // a directory the worker removed first is no failure
    root->destroy_window();
}
