#include "jobs/job_runner.h"

#include "core/builtin_image.h"
#include "core/line_reader.h"
#include "core/output_filter.h"
#include "core/result_wording.h"
#include "core/temp_copy.h"
#include "core/tool_arguments.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

JobRunner::JobRunner(JobContext context) : context_(std::move(context)) {}

QString JobRunner::working_directory() const {
    if (context_.run.packaged())
        return context_.run.package_dir;
    return QFileInfo(context_.esptool_path).absolutePath();
}

std::optional<QString> JobRunner::read_text(const std::function<QString()>& reader) {
    return context_.link->read<QString>(reader);
}

void JobRunner::run(JobKind kind) {
    if (kind == JobKind::Flash)
        flash_firmware();
    else
        erase_flash();
}

bool JobRunner::update_output(const QString& text) {
    return context_.link->post([append = context_.append_output, text] { append(text); },
                               text.size() * qsizetype(sizeof(QChar)));
}

void JobRunner::flash_firmware() {
    const auto chip = read_text(context_.chip_type);
    const auto baud = read_text(context_.baud_rate);
    const auto mode = read_text(context_.firmware_mode);
    const auto chip_again = read_text(context_.chip_type);
    if (!chip || !baud || !mode || !chip_again)
        return; // the window has gone

    QList<FlashImage> images;
    if (builtin_image_is_source(*mode, *chip_again, context_.default_firmware_available)) {
        QString image = context_.default_firmware_path;
        if (context_.run.packaged()) {
            // The directory is named from the moment it exists: should the copy never
            // return (a hung mount), the end of the program still removes it.
            auto copy = make_temporary_copy(
                image, builtin_image::file_name.toString(),
                [this](const QString& dir) { context_.copy_in_progress.set(dir); });
            // A complete copy is named as such before it stops being named as in progress.
            if (const auto* made = std::get_if<TemporaryCopy>(&copy))
                context_.temp_firmware_path.set(made->dir);
            context_.copy_in_progress.set(QString());
            if (const QString* reason = std::get_if<QString>(&copy)) {
                context_.link->post([fail = context_.flashing_error,
                                     text = prepare_failure_text(*reason)] { fail(text); });
                return;
            }
            // A window closed during the copy: run_tool() starts nothing, and the copy is
            // removed below like any other.
            image = std::get<TemporaryCopy>(copy).file;
        }
        images.append({builtin_image::address.toString(), image});
    } else {
        const auto rows = context_.link->read<QList<FirmwareRowValues>>(context_.firmware_rows);
        if (!rows)
            return; // the window has gone
        for (const FirmwareRowValues& row : *rows) {
            if (row.in_use())
                images.append({row.flash_addr, row.file_path});
        }
    }

    const ToolEnd end = run_tool(flash_arguments(context_.esptool_path, *chip, *baud, images));
    const auto removal_error = remove_temporary_copy();
    if (end.abandoned)
        return;
    if (!end.exit_code) {
        context_.link->post([fail = context_.flashing_error, text = end.error] { fail(text); });
    } else if (removal_error) {
        context_.link->post(
            [fail = context_.flashing_error, text = *removal_error] { fail(text); });
    } else {
        context_.link->post([done = context_.flashing_done, code = *end.exit_code] { done(code); });
    }
}

void JobRunner::erase_flash() {
    const auto chip = read_text(context_.chip_type);
    const auto baud = read_text(context_.baud_rate);
    if (!chip || !baud)
        return;
    const ToolEnd end = run_tool(erase_arguments(context_.esptool_path, *chip, *baud));
    if (end.abandoned)
        return;
    if (end.exit_code)
        context_.link->post([done = context_.erase_done, code = *end.exit_code] { done(code); });
    else
        context_.link->post([fail = context_.flashing_error, text = end.error] { fail(text); });
}

std::optional<QString> JobRunner::remove_temporary_copy() {
    const QString dir = context_.temp_firmware_path.get();
    if (dir.isEmpty())
        return std::nullopt;
    // A directory that the close handler removed first, wholly or in part, is no failure.
    const auto error = remove_tree(dir);
    // After a failure the job still fails with that first text, but tries once more, so that
    // nothing is left behind when the obstacle was passing.
    if (!error || !remove_tree(dir))
        context_.temp_firmware_path.compare_and_set(dir, QString());
    // Still named when both attempts failed: the close handler tries again.
    return error;
}

JobRunner::ToolEnd JobRunner::run_tool(const QStringList& argv) {
    if (!context_.link->is_open())
        return {std::nullopt, {}, true}; // the window went before the tool was started
    QProcess tool;
    tool.setProgram(argv.first());
    tool.setArguments(argv.mid(1));
    tool.setWorkingDirectory(working_directory());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.setStandardInputFile(QProcess::nullDevice());
    // esptool v5 colours its output and redraws progress in place whenever TERM names a
    // terminal, even into a pipe; the log pane wants plain lines.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    tool.setProcessEnvironment(environment);
#ifdef Q_OS_WIN
    tool.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
#ifdef Q_OS_LINUX
    // A tool held back by a full pipe ends only once its last output is in the pipe, and all
    // of it is still to be shown then: one page of pipe rather than the default sixteen keeps
    // that short, so the result comes right after the last line. (Failing, it changes nothing.)
    tool.setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 4096); });
#endif
    end_with_this_program(tool);
    if (!start_tool(tool))
        return {std::nullopt, tool.errorString(), false};

    auto handle = std::make_shared<ToolProcess>(tool.processId());
    context_.process.set(handle);

    // Stops the tool and reaps it, so that no job ends while its tool still holds the port.
    const auto stop_tool = [&] {
        handle->kill();
        tool.waitForFinished(-1);
        handle->mark_ended();
    };
    // A close request may have come between the operator's yes and this start.
    if (!context_.link->is_open()) {
        stop_tool();
        return {std::nullopt, {}, true};
    }

    bool window_gone = false;
    const LineReader::Sink sink = [&](const QString& line) {
        const auto shown =
            filter_output(line, [&] { return read_text(context_.chip_type).value_or(QString()); });
        if (shown && !update_output(*shown)) {
            window_gone = true;
            return false;
        }
        if (!context_.link->is_open()) {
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
            if (!context_.link->is_open()) {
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
#ifdef Q_OS_WIN
    // Windows has no signals: every status is the tool's own 32-bit value. QProcess calls
    // 0x80000000 and above (0xC0000005 and the other NTSTATUS errors) a crash and hands the
    // value over as a negative int; the operator sees it unsigned, as Windows writes it.
    return {qint64(quint32(tool.exitCode())), {}, false};
#else
    if (tool.exitStatus() == QProcess::CrashExit) {
        // Killed by a signal: report it as a failure with the negative signal number,
        // never as the exit code 0 that QProcess leaves behind.
        return {-qint64(tool.exitCode()), {}, false};
    }
    return {tool.exitCode(), {}, false};
#endif
}
