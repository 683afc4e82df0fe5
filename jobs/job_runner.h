// The body of a flash job and of an erase job, run on a worker thread.
//
// A JobRunner holds no pointer to the window or the application object: it holds copies of
// the handles it needs (the UI link, the shared `process` and `temp_firmware_path`) and
// functions that it runs on the UI thread through the link, to read the operator's current
// selections and to hand over lines and the result. When the link closes (the window has
// gone) the job stops its tool, cleans up and ends without posting anything.
#pragma once

#include "core/firmware_row_values.h"
#include "core/job_kind.h"
#include "core/run_location.h"
#include "jobs/shared_value.h"
#include "jobs/tool_process.h"
#include "jobs/ui_link.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct JobContext {
    std::shared_ptr<UiLink> link;
    RunLocation run;
    QString esptool_path;
    QString default_firmware_path;
    bool default_firmware_available = false;
    SharedValue<QString> temp_firmware_path;
    // The directory of a copy of the built-in image while it is being made, else empty.
    SharedValue<QString> copy_in_progress;
    SharedValue<std::shared_ptr<ToolProcess>> process;

    // Run on the UI thread through `link`.
    std::function<QString()> chip_type;
    std::function<QString()> baud_rate;
    std::function<QString()> firmware_mode;
    std::function<QList<FirmwareRowValues>()> firmware_rows;
    std::function<void(const QString&)> append_output;
    std::function<void(qint64)> flashing_done; // the exit code, see exit_code_report()
    std::function<void(qint64)> erase_done;
    std::function<void(const QString&)> flashing_error;
};

class JobRunner {
public:
    explicit JobRunner(JobContext context);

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

    std::optional<QString> read_text(const std::function<QString()>& reader);
    ToolEnd run_tool(const QStringList& argv);
    // Posts a line that the output filter passed to the log pane; false once the link closed.
    bool update_output(const QString& text);
    std::optional<QString> remove_temporary_copy();

    JobContext context_;
};
