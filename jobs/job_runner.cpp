#include "jobs/job_runner.h"

#include "core/builtin_image.h"
#include "core/image_files.h"
#include "core/line_reader.h"
#include "core/output_filter.h"
#include "core/result_wording.h"
#include "core/temp_copy.h"
#include "core/tool_arguments.h"

#include <QProcess>

JobRunner::JobRunner(std::shared_ptr<UiLink> link, JobWindow* window, JobSetup setup,
                     JobCells cells)
    : link_(std::move(link)), window_(window), setup_(std::move(setup)), cells_(std::move(cells)) {}

QString JobRunner::working_directory() const {
    return tool_working_directory(setup_.run, setup_.esptool_path);
}

void JobRunner::run(JobKind kind) {
    if (kind == JobKind::Flash)
        flash_firmware();
    else
        erase_flash();
}

bool JobRunner::update_output(const QString& text) {
    return link_->post([window = window_, text] { window->append_output(text); },
                       text.size() * qsizetype(sizeof(QChar)));
}

void JobRunner::post_failure(const QString& text) {
    link_->post([window = window_, text] { window->flashing_error(text); });
}

void JobRunner::post_result(JobKind kind, const ToolEnd& end) {
    if (!end.exit_code) {
        post_failure(end.error);
    } else if (kind == JobKind::Flash) {
        link_->post([window = window_, code = *end.exit_code] { window->flashing_done(code); });
    } else {
        link_->post([window = window_, code = *end.exit_code] { window->erase_done(code); });
    }
}

void JobRunner::flash_firmware() {
    const auto selections =
        link_->read<JobSelections>([window = window_] { return window->current_selections(); });
    if (!selections)
        return; // the window has gone

    QList<FlashImage> images;
    if (builtin_image_is_source(selections->firmware_mode, selections->chip,
                                setup_.default_firmware_available)) {
        QString image = setup_.default_firmware_path;
        if (setup_.run.packaged()) {
            // The directory is named from the moment it exists: should the copy never
            // return (a hung mount), the end of the program still removes it.
            auto copy = make_temporary_copy(
                image, builtin_image::file_name.toString(),
                [this](const QString& dir) { cells_.copy_in_progress.set(dir); });
            // A complete copy is named as such before it stops being named as in progress.
            if (const auto* made = std::get_if<TemporaryCopy>(&copy))
                cells_.temp_firmware_path.set(made->dir);
            cells_.copy_in_progress.set(QString());
            if (const QString* reason = std::get_if<QString>(&copy)) {
                post_failure(prepare_failure_text(*reason));
                return;
            }
            // A window closed during the copy: run_tool() starts nothing, and the copy is
            // removed below like any other.
            image = std::get<TemporaryCopy>(copy).file;
        }
        images.append({builtin_image::address.toString(), image});
    } else {
        for (const FirmwareRowValues& row : selections->rows) {
            if (row.in_use())
                images.append(
                    {row.flash_addr, tool_image_path(row.file_path, working_directory())});
        }
    }

    ToolEnd end =
        run_tool(flash_arguments(setup_.esptool_path, selections->chip, selections->baud, images));
    const auto removal_error = remove_temporary_copy();
    if (end.abandoned)
        return;
    // A tool that succeeded still fails the job when its copy could not be removed.
    if (end.exit_code && removal_error)
        end = {std::nullopt, *removal_error, false};
    post_result(JobKind::Flash, end);
}

void JobRunner::erase_flash() {
    const auto selections =
        link_->read<JobSelections>([window = window_] { return window->current_selections(); });
    if (!selections)
        return; // the window has gone
    const ToolEnd end =
        run_tool(erase_arguments(setup_.esptool_path, selections->chip, selections->baud));
    if (!end.abandoned)
        post_result(JobKind::Erase, end);
}

std::optional<QString> JobRunner::remove_temporary_copy() {
    const QString dir = cells_.temp_firmware_path.get();
    if (dir.isEmpty())
        return std::nullopt;
    // A directory that the close handler removed first, wholly or in part, is no failure.
    const auto error = failure_removing_tree(dir);
    // After a failure the job still fails with that first text, but tries once more, so that
    // nothing is left behind when the obstacle was passing.
    if (!error || !failure_removing_tree(dir))
        cells_.temp_firmware_path.compare_and_set(dir, QString());
    // Still named when both attempts failed: the close handler tries again.
    return error;
}

JobRunner::ToolEnd JobRunner::run_tool(const QStringList& argv) {
    if (!link_->is_open())
        return {std::nullopt, {}, true}; // the window went before the tool was started
    QProcess tool;
    if (const auto failure = start_tool(tool, argv, working_directory()))
        return {std::nullopt, start_failure_text(argv.first(), *failure), false};

    auto handle = std::make_shared<ToolProcess>(tool.processId());
    cells_.process.set(handle);

    // Stops the tool and reaps it, so that no job ends while its tool still holds the port.
    const auto stop_tool = [&] {
        handle->kill();
        tool.waitForFinished(-1);
        handle->mark_ended();
    };
    // A close request may have come between the operator's yes and this start.
    if (!link_->is_open()) {
        stop_tool();
        return {std::nullopt, {}, true};
    }

    // The chip for a line that reports a failure to reach the device: the one selected when
    // the line is read, which the operator may have changed since the job began.
    const auto current_chip = [this] {
        return link_->read<QString>([window = window_] { return window->current_chip(); })
            .value_or(QString());
    };
    bool window_gone = false;
    const LineReader::Sink sink = [&](const QString& line) {
        const auto shown = filter_output(line, current_chip);
        if ((shown && !update_output(*shown)) || !link_->is_open()) {
            window_gone = true;
            return false;
        }
        return true;
    };

    // Each line is posted as it is read; a post waits while the UI link's queue is full, so
    // the tool is held back by the pipe rather than its output piling up in memory.
    LineReader reader;
    bool reading = true;
    while (reading) {
        if (tool.bytesAvailable() == 0 && !tool.waitForReadyRead(-1))
            break; // output closed: the tool has ended or closed its end of the pipe
        reading = reader.feed(tool.readAll(), sink);
    }
    if (reading)
        reading = reader.feed(tool.readAll(), sink) && reader.finish(sink);
    if (window_gone) {
        stop_tool();
        return {std::nullopt, {}, true};
    }
    if (!reading) {
        // Output that cannot be shown (undecodable, or a line past the cap) must not cost the
        // chip its write: the tool is left to run to its end, its output read and dropped so
        // that it never blocks on a full pipe, and the failure is reported after it. Closing
        // the window still stops it.
        while (tool.waitForReadyRead(-1) || tool.bytesAvailable() > 0) {
            tool.readAll();
            if (!link_->is_open()) {
                stop_tool();
                return {std::nullopt, {}, true};
            }
        }
    }

    if (tool.state() != QProcess::NotRunning && !tool.waitForFinished(-1)) {
        const QString error = tool.errorString();
        stop_tool();
        return {std::nullopt, error, false};
    }
    handle->mark_ended();
    if (!reading)
        return {std::nullopt, reader.error(), false};
    return {tool_exit_status(tool), {}, false};
}
