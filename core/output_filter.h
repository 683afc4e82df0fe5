// Which lines of the flashing tool's output the operator sees. Pure, stateless, any thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>

// The two-line text that stands in for the tool's "cannot connect" report.
QString connection_failure_text(const QString& chip);

// The line itself (line end included), the connection-failure text, or nothing when the
// line is dropped. `current_chip` is asked only for a "cannot connect" line, so that the
// text names the chip selected at the moment the line is filtered.
std::optional<QString> filter_output(const QString& line,
                                     const std::function<QString()>& current_chip);
