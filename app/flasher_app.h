// The application object: one per run, created by main() on the top-level window and living
// as long as it. It owns the operator's selections, the widgets that the handlers touch and
// the job state, and it has one method per operator action, window event or job step. It
// conducts: the widgets come from ui/, the rules from core/, and the running job belongs to
// its JobController from jobs/, which it serves as the JobWindow. Everything here runs on the
// UI thread; a job's worker reaches it only through the controller's UI link.
#pragma once

#include "app/dialogs.h"
#include "core/job_kind.h"
#include "core/run_location.h"
#include "jobs/job_controller.h"
#include "jobs/job_window.h"
#include "ui/bound_value.h"
#include "ui/firmware_row.h"

#include <QString>

#include <memory>
#include <vector>

class FirmwareList;
class FirmwareSourceBox;
class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class RootWindow;
struct JobReport;

class FlasherApp final : public JobWindow {
    // First, so that it is there for the widgets' handlers.
    const std::shared_ptr<JobController> jobs_;

public:
    // `dialogs` defaults to the toolkit's own boxes over `root`.
    explicit FlasherApp(RootWindow* root, const RunLocation& run = RunLocation::detect(),
                        std::unique_ptr<Dialogs> dialogs = nullptr);
    // Stops a job still running; its worker posts nothing more.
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
    void append_output(const QString& text) override;
    void flashing_done(qint64 return_code) override;
    void erase_done(qint64 return_code) override;
    void flashing_error(const QString& error_msg) override;
    void on_closing();

    // What a job reads, on the UI thread (JobWindow).
    JobSelections current_selections() const override;
    QString current_chip() const override;

    // The rows of the external firmware list in display order.
    const std::vector<FirmwareRow>& firmware_files() const;
    // The message boxes and the file dialog (tests put a scripted double here).
    Dialogs& dialogs() { return *dialogs_; }
    const RunLocation& run_location() const { return run_; }
    // The running job's owner, which alone ends a job (stop()); main() keeps it past the
    // application object for the end of the program.
    const std::shared_ptr<JobController>& jobs() const { return jobs_; }

    // State fields.
    RootWindow* root;
    QString esptool_path;
    bool default_firmware_available = false;
    QString default_firmware_path;
    BoundText chip_type;
    BoundText baud_rate;
    BoundText firmware_mode;
    bool flashing = false;

    // Widget fields, set by create_widgets().
    FirmwareSourceBox* mode_frame = nullptr;
    QGroupBox* file_frame = nullptr;
    FirmwareList* firmware_files_frame = nullptr;
    QGroupBox* default_info_frame = nullptr; // null when the built-in image was not found
    QPushButton* flash_button = nullptr;
    QPushButton* erase_button = nullptr;
    QPlainTextEdit* output_text = nullptr;
    QProgressBar* progress = nullptr;
    BoundText status_var;

private:
    bool builtin_image_offered() const;
    void enter_busy_state(const QString& status, JobKind kind);
    void leave_busy_state();
    void apply_report(const JobReport& report);

    RunLocation run_;
    std::unique_ptr<Dialogs> dialogs_;
};
