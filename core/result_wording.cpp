/*
 * Builds the texts, and the whole JobReport, for the end of a job from nothing but the arguments.
 * A tool that ran to its end is judged by exit_code_report(); a job that failed with an error text
 * is judged by failure_report(), which recognises the texts of prepare_failure_text() and
 * start_failure_text() by how they begin. Both fall back on the same wording for a device that
 * cannot be reached, so the status line, the log pane and the box agree.
 */
#include "core/result_wording.h"

#include "core/fatal_causes.h"

#include <QDir>

namespace {

// Also a search key: filter_output() puts hint_lines() in place of the tool's connection error,
// and exit_code_report() looks for this text in the log. Wording and search must keep sharing the
// constant.
const QString cannot_connect = QStringLiteral("无法连接到设备");
const QString prepare_failure_prefix = QStringLiteral("无法准备固件文件: ");

QString cannot_connect_to(const QString& chip) {
    return cannot_connect + u' ' + chip_display_name(chip);
}

} // namespace

QString connection_hint() {
    return QStringLiteral("请确认芯片类型选择是否正确，请检查设备连接是否正常");
}

QString chip_display_name(const QString& chip) {
    return chip.toUpper();
}

QString hint_lines(const QString& chip) {
    return QStringLiteral("错误: ") + cannot_connect_to(chip) + u'\n' + connection_hint() + u'\n';
}

JobReport exit_code_report(JobKind kind, qint64 exit_code, const QString& log_text,
                           const QString& chip) {
    const bool flash = kind == JobKind::Flash;
    JobReport report;
    if (exit_code == 0) {
        report.status = flash ? QStringLiteral("烧录成功完成") : QStringLiteral("擦除成功完成");
        report.box_kind = BoxKind::Information;
        report.box_title = QStringLiteral("成功");
        report.box_text = flash ? QStringLiteral("固件烧录完成") : QStringLiteral("Flash擦除完成");
        return report;
    }
    const QString failed = flash ? QStringLiteral("烧录失败") : QStringLiteral("擦除失败");
    report.box_kind = BoxKind::Error;
    report.box_title = QStringLiteral("错误");
    // esptool ends with 2 on every fatal error: 2 means the device could not be reached unless
    // the tool's lines name another cause.
    const bool unreached =
        log_text.contains(cannot_connect) || (exit_code == 2 && !fatal_cause(log_text));
    // Exit code 1 gets here only through the text in the log, exit code 2 also when fatal_cause()
    // finds nothing there.
    if (unreached) {
        report.status = failed + QStringLiteral(": ") + cannot_connect_to(chip);
        report.log_change = LogChange::Replace;
        report.log_text = hint_lines(chip);
        // Only the flash job's box carries the hint; the erase job's box is one line.
        report.box_text = flash ? report.status + u'\n' + connection_hint() : report.status;
        return report;
    }
    // log_change keeps its default here, so the tool's own lines stay in the pane beside the code.
    report.status = failed + QStringLiteral("，错误代码: ") + QString::number(exit_code);
    report.box_text = report.status;
    return report;
}

QString prepare_failure_text(const QString& reason) {
    return prepare_failure_prefix + reason;
}

QString start_failure_text(const QString& tool_path, const QString& reason) {
    return QStringLiteral("无法启动 ") + QDir::toNativeSeparators(tool_path) +
           QStringLiteral(": ") + reason;
}

JobReport failure_report(const QString& error_text, const QString& chip, const QString& tool_path) {
    JobReport report;
    report.box_kind = BoxKind::Error;
    report.box_title = QStringLiteral("错误");
    // A view that can be shortened for the search while error_text stays whole for the report.
    // With an empty reason start_failure_text() yields just the opening, path included, so cutting
    // its length leaves the reason alone.
    QStringView judged = error_text;
    if (const QString started = start_failure_text(tool_path, QString());
        !tool_path.isEmpty() && judged.startsWith(started))
        judged = judged.sliced(started.size());
    const bool names_the_device =
        judged.contains(u"串口") || judged.contains(u"连接") || judged.contains(u"设备");
    // The prefix is looked for in the full text, and it overrides a match in the words above.
    if (names_the_device && !error_text.startsWith(prepare_failure_prefix)) {
        report.status = QStringLiteral("错误: ") + cannot_connect_to(chip);
        report.log_change = LogChange::Replace;
        report.log_text = hint_lines(chip);
        report.box_text = cannot_connect_to(chip) + u'\n' + connection_hint();
        return report;
    }
    report.status = QStringLiteral("错误: ") + error_text;
    report.log_change = LogChange::Append;
    report.log_text = report.status + u'\n';
    report.box_text = QStringLiteral("执行命令时发生错误: ") + error_text;
    return report;
}
