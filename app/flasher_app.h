// The application object: one per run, created by main() on the top-level window and living
// as long as it. It owns the operator's selections, the firmware rows, the widgets that the
// handlers touch and the job state, and it has one method per operator action, window event
// or job step. The work itself lives below it: the layout in ui/, the pure job logic and the
// worker body in jobs/. Everything here runs on the UI thread; a job's worker reaches it only
// through the UI link (jobs/ui_link.h).
#pragma once

#include "app/dialogs.h"
#include "app/run_location.h"
#include "jobs/shared_value.h"
#include "jobs/tool_process.h"
#include "ui/bound_value.h"
#include "ui/firmware_row.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class JobRunner;
class QGroupBox;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class RootWindow;
class UiLink;

class FlasherApp {
public:
    // `dialogs` defaults to the toolkit's own boxes over `root`.
    explicit FlasherApp(RootWindow* root, const RunLocation& run = RunLocation::detect(),
                        std::unique_ptr<Dialogs> dialogs = nullptr);
    ~FlasherApp();
    FlasherApp(const FlasherApp&) = delete;
    FlasherApp& operator=(const FlasherApp&) = delete;

    void create_widgets();
    // `event` is the chip drop-down's index and is not used.
    void on_chip_type_changed(int event);
    void update_firmware_mode_options();
    void add_firmware_row();
    void remove_firmware_row(qsizetype index);
    void toggle_firmware_mode();
    void browse_file(BoundText file_path_var);
    void start_flashing();
    void start_erasing();
    // Job bodies, run on a worker thread by the start handlers.
    void flash_firmware();
    void erase_flash();
    // Any thread: reads the chip through the UI link when a line needs it.
    std::optional<QString> filter_output(const QString& line);
    static bool validate_flash_address(const QString& address);
    // Any thread: posts append_output onto the UI thread and returns at once.
    void update_output(const QString& text);
    void append_output(const QString& text);
    void flashing_done(int return_code);
    void erase_done(int return_code);
    void flashing_error(const QString& error_msg);
    void on_closing();

    // The message boxes and the file dialog (tests put a scripted double here).
    Dialogs& dialogs() { return *dialogs_; }
    const RunLocation& run_location() const { return run_; }

    // State fields.
    RootWindow* root;
    QString esptool_path;
    bool default_firmware_available = false;
    QString default_firmware_path;
    // Written by the worker, read by the close handler.
    SharedValue<QString> temp_firmware_path;
    std::vector<FirmwareRow> firmware_files;
    BoundText chip_type;
    BoundText baud_rate;
    BoundText firmware_mode;
    bool flashing = false;
    // The tool process started last; written by the worker, used by the close handler.
    SharedValue<std::shared_ptr<ToolProcess>> process;

    // Widget fields, set by create_widgets().
    QGroupBox* mode_frame = nullptr;
    QGroupBox* file_frame = nullptr;
    QWidget* firmware_files_frame = nullptr;
    QGroupBox* default_info_frame = nullptr; // null when the built-in image was not found
    QPushButton* flash_button = nullptr;
    QPushButton* erase_button = nullptr;
    QPlainTextEdit* output_text = nullptr;
    QProgressBar* progress = nullptr;
    BoundText status_var;

private:
    JobRunner make_job_runner();
    void enter_busy_state(const QString& status, void (FlasherApp::*job)());
    void leave_busy_state();
    void apply_report(const struct JobReport& report);
    // Stops every later post and read of a running worker; pending ones are dropped.
    void detach_workers();

    RunLocation run_;
    std::unique_ptr<Dialogs> dialogs_;
    // Receives the worker's posts on the UI thread; deleted when the window goes, which makes
    // Qt drop the posts still queued.
    std::unique_ptr<QObject> post_target_;
    std::shared_ptr<UiLink> link_;
};
