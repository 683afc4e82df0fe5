// The log pane: the tool's output, kept in full as plain text. The operator may select, copy
// and even edit it, but there is no undo: the result handlers read what the tool printed, and
// an undo history would keep a second copy of a long log. UI thread only.
//
// Qt lays out a paragraph (a block of the document) as one unit: it shapes the whole of it
// and, wrapping at word boundaries, looks for the next break opportunity from every line
// start, which for a run without one costs time that grows with the square of its length. A
// line of many megabytes would hold the window for tens of seconds and take gigabytes while
// laid out. So the pane keeps no block longer than `log_pane_block_limit` characters: a longer
// line is stored as several blocks joined by breaks of its own, which the readers below
// (log_pane_text(), copy, drag, the text a screen reader reads) leave out. The text is the same;
// the line shows wrapped at those breaks as it would be at the pane's width, and only the blocks
// in view are laid out.
//
// The end of the pane is its last line of text: scrolled to the end, the pane shows as many
// whole lines as it has room for, the last at its bottom. Qt's own end keeps the empty line
// that a final line end makes, and the margin below it, whole in view, and leaves up to two
// lines of empty space below the last line of text.
#pragma once

#include <QPlainTextEdit>

class QMimeData;
class QString;

// The longest block the pane makes, in UTF-16 code units. A block of this length without a
// break opportunity is laid out in well under a millisecond.
inline constexpr qsizetype log_pane_block_limit = 2000;

// The pane itself: a QPlainTextEdit whose copy, drag and paste go through the same bounded
// blocks (text the operator pastes or drops is split like the tool's lines), as does its
// accessible text, and whose end is its last line of text.
class LogPane : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogPane(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Ends the vertical scroll bar's range where the last line of text stands at the bottom of
    // the pane.
    void end_at_last_line();
    bool ending_ = false;
};

// Wraps the pane's lines at word boundaries (anywhere within a word longer than a line) at the
// widget's width, and turns its undo history off.
void set_up_log_pane(QPlainTextEdit* pane);

// Inserts `text` after everything the pane holds, unchanged, wherever the operator's cursor
// is.
void append_to_log_pane(QPlainTextEdit* pane, const QString& text);

// What the pane holds, as QPlainTextEdit::toPlainText() gives it but without the breaks the
// pane made of its own: the lines as they were appended, pasted or typed.
QString log_pane_text(const QPlainTextEdit* pane);

class QFont;

// The two kinds of line the pane holds: the tool's output, in Latin letters, and the
// program's own messages, whose Chinese characters come from a CJK face that may be taller.
enum class LogLine { tool, message };

// The height of a LogPane that shows `lines` whole lines of `kind` in `font` at its end, where a
// job's output stands once it has been appended; frame included.
int log_pane_height(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int lines);
// The whole lines of `kind` in `font` that a LogPane `height` pixels high shows at its end.
int log_pane_lines(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int height);
