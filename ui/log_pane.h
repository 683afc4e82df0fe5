// The log pane: the tool's output, kept in full as plain text. The operator may select, copy
// and even edit it, but there is no undo: the result handlers read what the tool printed, and
// an undo history would keep a second copy of a long log. UI thread only.
#pragma once

class QPlainTextEdit;
class QString;

// Wraps the pane's lines at word boundaries (anywhere within a word longer than a line) at the
// widget's width, and turns its undo history off.
void set_up_log_pane(QPlainTextEdit* pane);

// Inserts `text` after everything the pane holds, unchanged, wherever the operator's cursor
// is. A line far longer than any the tool prints in its ordinary course (a stream without
// spaces, say) makes the pane wrap anywhere while it holds such a line: laying out a long
// run without break opportunities at word boundaries costs time that grows with the square
// of the run's length, wrapping anywhere costs time in proportion to it.
void append_to_log_pane(QPlainTextEdit* pane, const QString& text);

#include <QtGlobal>

class QFont;

// The two kinds of line the pane holds: the tool's output, in Latin letters, and the
// program's own messages, whose Chinese characters come from a CJK face that may be taller.
enum class LogLine { tool, message };

// The height of a pane that shows `lines` whole lines of `kind` in `font`, frame and margins
// included.
int log_pane_height(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int lines);
// The whole lines of `kind` that a pane `height` pixels high shows in `font`.
int log_pane_lines(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int height);
