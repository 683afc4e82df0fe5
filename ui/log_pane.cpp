#include "ui/log_pane.h"

#include <QFont>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace {

// Longer lines are laid out with wrapping anywhere. Up to this length the word-boundary layout
// of a line without spaces takes about ten milliseconds; the tool's ordinary lines are far
// shorter.
constexpr qsizetype long_line = 10000;

constexpr auto word_wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
constexpr auto long_line_wrap = QTextOption::WrapAnywhere;

bool is_line_end(QChar c) {
    // Where QTextCursor::insertText starts a new block.
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// True when the pane's last block, once `text` is added at its end, or any later block the
// text makes, is longer than `long_line`.
bool makes_long_line(const QTextDocument* document, const QString& text) {
    qsizetype length = document->lastBlock().length() - 1; // without its block end
    for (const QChar c : text) {
        if (is_line_end(c)) {
            length = 0;
        } else if (++length > long_line) {
            return true;
        }
    }
    return false;
}

bool holds_long_line(const QTextDocument* document) {
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        if (block.length() - 1 > long_line)
            return true;
    }
    return false;
}

// The pane keeps the mode in its document's default text option, which the plain text layout
// reads for every block: there is no wrap mode of its own for one block.
void set_wrap(QPlainTextEdit* pane, QTextOption::WrapMode mode) {
    if (pane->wordWrapMode() != mode)
        pane->setWordWrapMode(mode);
}

} // namespace

void set_up_log_pane(QPlainTextEdit* pane) {
    pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    set_wrap(pane, word_wrap);
    pane->setUndoRedoEnabled(false);
    // Text taken out (the pane cleared for a new job, or the operator's editing) may take the
    // last long line with it: then ordinary lines wrap at word boundaries again. Checked on the
    // whole document once the change is complete, as a long line may have come in meanwhile.
    QTextDocument* document = pane->document();
    QObject::connect(document, &QTextDocument::contentsChange, pane,
                     [pane](int /*position*/, int removed, int /*added*/) {
                         if (removed == 0 || pane->wordWrapMode() == word_wrap)
                             return;
                         QMetaObject::invokeMethod(
                             pane,
                             [pane] {
                                 if (!holds_long_line(pane->document()))
                                     set_wrap(pane, word_wrap);
                             },
                             Qt::QueuedConnection);
                     });
}

void append_to_log_pane(QPlainTextEdit* pane, const QString& text) {
    QTextCharFormat format;
    if (makes_long_line(pane->document(), text)) {
        // Before the insertion, which lays the block out at once.
        set_wrap(pane, long_line_wrap);
        // Glyphs straight from the font, without the shaping pass that Latin text and digits
        // do not need (scripts that need it are still shaped): some 15 % less time.
        format.setFontStyleStrategy(QFont::PreferNoShaping);
    }
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    // The format is always given: a cursor takes the format of the text before it otherwise.
    end.insertText(text, format);
}

namespace {

// The height of one line of `kind`, laid out as the pane lays out its lines.
qreal line_height(const QFont& font, LogLine kind) {
    QTextLayout layout(kind == LogLine::tool ? QStringLiteral("Writing at 0x00002000... (10 %)")
                                             : QStringLiteral("错误: 无法连接到设备 ESP32C5"),
                       font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(1e6);
    layout.endLayout();
    return line.height();
}

// What a pane needs beside its lines: its frame, and the document's margin above the first
// line (a line that reaches into the margin below the last is still shown whole).
qreal chrome(const QPlainTextEdit* pane) {
    return pane->document()->documentMargin() + 2 * pane->frameWidth();
}

} // namespace

int log_pane_height(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int lines) {
    return qCeil(lines * line_height(font, kind) + chrome(pane));
}

int log_pane_lines(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int height) {
    return std::max(0, qFloor((height - chrome(pane)) / line_height(font, kind) + 1e-6));
}
