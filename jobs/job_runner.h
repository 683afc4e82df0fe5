// The body of a flash job and of an erase job, run on a worker thread.
//
// A JobRunner never touches the window: it holds the UI link, the window as a JobWindow that
// only calls posted through the link may use, what the job works from (JobSetup) and handles
// onto the controller's shared cells. It reads the operator's selections once, when it builds
// the command line, runs the tool, posts each line that the output filter passes and then
// exactly one result. When the link closes (the window has gone) the job stops its tool,
// cleans up and ends without posting anything.
#pragma once

#include "core/job_kind.h"
#include "core/run_location.h"
#include "jobs/job_window.h"
#include "jobs/shared_value.h"
#include "jobs/tool_process.h"
#include "jobs/ui_link.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What a job works from besides the selections; fixed for the life of the window.
struct JobSetup {
    RunLocation run;
    QString esptool_path;
    QString default_firmware_path;
    bool default_firmware_available = false;
};

// Handles onto the cells that a job's worker writes and the UI thread reads (the controller
// owns them and says who reads what).
struct JobCells {
    SharedValue<std::shared_ptr<ToolProcess>> process;
    SharedValue<QString> temp_firmware_path;
    SharedValue<QString> copy_in_progress;
};

class JobRunner {
public:
    JobRunner(std::shared_ptr<UiLink> link, JobWindow* window, JobSetup setup, JobCells cells);

    // Worker thread: the body of a job of `kind`.
    void run(JobKind kind);
    // Worker thread. Each ends by posting exactly one result, or nothing once the link closed.
    void flash_firmware();
    void erase_flash();

    // The tool's working directory: the package folder in a packaged run, else the folder
    // that holds the tool (both are the resource directory).
    QString working_directory() const;

private:
    struct ToolEnd {
        std::optional<qint64> exit_code; // set when the tool ran to its end
        QString error;                   // set when the job failed
        bool abandoned = false;          // the window went away
    };

    // Posts the job's one result: the tool's end, or the failure text.
    void post_result(JobKind kind, const ToolEnd& end);
    void post_failure(const QString& text);
    ToolEnd run_tool(const QStringList& argv);
    // Posts a line that the output filter passed to the log pane; false once the link closed.
    bool update_output(const QString& text);
    std::optional<QString> remove_temporary_copy();

    std::shared_ptr<UiLink> link_;
    JobWindow* window_; // used only by calls that run on the UI thread through link_
    JobSetup setup_;
    JobCells cells_;
};
