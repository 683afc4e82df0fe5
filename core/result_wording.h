// What the window says when a job ends: status line, log pane change and message box.
// Pure functions, any thread; the result handlers apply what these return.
#pragma once

#include "core/job_kind.h"

#include <QString>

enum class BoxKind { Information, Error };

enum class LogChange {
    Unchanged,
    Replace, // the pane is emptied, then holds exactly `log_text` (the hint lines)
    Append,  // `log_text` goes after what the pane holds
};

// Everything the window shows when a job ends, in the order the result handler shows it.
struct JobReport {
    QString status;
    LogChange log_change = LogChange::Unchanged;
    QString log_text;
    BoxKind box_kind = BoxKind::Information;
    QString box_title;
    QString box_text;

    bool operator==(const JobReport&) const = default;
};

// "请确认芯片类型选择是否正确，请检查设备连接是否正常"
QString connection_hint();

// The chip as reports name it: "esp32c5" becomes "ESP32C5".
QString chip_display_name(const QString& chip);

// "错误: 无法连接到设备 {CHIP}\n" followed by the hint and its line end.
QString hint_lines(const QString& chip);

// The report for a tool that ran to its end with `exit_code`; `log_text` is the whole log pane,
// read only when `exit_code` is not 0. The code is wide enough for every status a tool can end
// with: on Windows an unsigned 32-bit value (3221225477 for 0xC0000005), on Unix negative for a
// signal (-9).
JobReport exit_code_report(JobKind kind, qint64 exit_code, const QString& log_text,
                           const QString& chip);

// The failure text of a flash job whose copy of the built-in image could not be made:
// "无法准备固件文件: " followed by the failure's own text.
QString prepare_failure_text(const QString& reason);

// The failure text of a job whose tool could not be started (not found, not executable):
// "无法启动 {tool}: {reason}", {tool} being the tool's full path in the system's own form, so
// that the operator learns which file in which folder would not start.
QString start_failure_text(const QString& tool_path, const QString& reason);

// The report for a job that failed with `error_text` (either kind of job). A text that names a
// serial port, a connection or a device is reported as a failure to reach the device, except
// a failure to prepare the built-in image: no device has been touched by then, and the reason
// (a full disk, say, whose translated system text may well name a 设备) must be shown. Of a
// start failure of the tool at `tool_path` only the reason counts: a folder that the operator
// named 设备 says nothing of the device.
JobReport failure_report(const QString& error_text, const QString& chip,
                         const QString& tool_path = {});
