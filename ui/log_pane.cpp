#include "ui/log_pane.h"

#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The user state of a block that continues the line of the block before it: the break between
// them is the pane's own. Kept on the later block so that the operator's edits keep it right:
// a block split by Enter keeps the state in its first part and starts a real line in the
// second, and two blocks joined keep the state of the first.
constexpr int continues_line = 0x4c50;

bool is_line_end(QChar c) {
    // Where QTextCursor::insertText starts a new block.
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == u'\xfdd0' ||
           c == u'\xfdd1';
}

// Where to end a piece of `text` that starts at `from` and may reach `end` (from < end):
// after a space near the end when there is one, so that the line shows as it would wrapped
// at the pane's width; otherwise at the last grapheme boundary, which keeps a character
// with its combining marks and a surrogate pair whole.
qsizetype piece_end(QStringView text, qsizetype from, qsizetype end) {
    if (end >= text.size())
        return text.size();
    const qsizetype near = std::max(from + 1, end - log_pane_block_limit / 4);
    for (qsizetype at = end; at > near; --at) {
        if (text[at - 1].isSpace() && !text[at].isSpace())
            return at;
    }
    // A cluster longer than this window (a character under thousands of combining marks) is
    // cut anyway: the bound matters more than keeping such a cluster on one line.
    constexpr qsizetype window = 64;
    const qsizetype window_start = std::max(from, end - window);
    QTextBoundaryFinder graphemes(
        QTextBoundaryFinder::Grapheme,
        text.mid(window_start, std::min(end + 1, text.size()) - window_start));
    graphemes.setPosition(end - window_start);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    const qsizetype boundary = window_start + graphemes.position();
    if (graphemes.position() > 0 && boundary > from)
        return boundary;
    return text[end - 1].isHighSurrogate() && end - 1 > from ? end - 1 : end;
}

void start_block(QTextCursor& cursor, const QTextCharFormat& format, int state) {
    cursor.insertBlock(cursor.blockFormat(), format);
    cursor.block().setUserState(state);
}

// Inserts `text` at `cursor` (replacing its selection) as QTextCursor::insertText would, but
// ends a block with a break of the pane's own before it grows past the limit. One edit block:
// the document's layout hears of the whole change once, and lays out only what is in view.
void insert_bounded(QTextCursor& cursor, QStringView text) {
    // The format is always given: a cursor takes the format of the text before it otherwise.
    const QTextCharFormat format;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    qsizetype block_length = cursor.positionInBlock();
    for (qsizetype at = 0; at < text.size();) {
        qsizetype line_end = at;
        while (line_end < text.size() && !is_line_end(text[line_end]))
            ++line_end;
        while (line_end - at > log_pane_block_limit - block_length) {
            if (block_length >= log_pane_block_limit) {
                start_block(cursor, format, continues_line);
                block_length = 0;
                continue;
            }
            const qsizetype end =
                piece_end(text.first(line_end), at, at + log_pane_block_limit - block_length);
            cursor.insertText(text.sliced(at, end - at).toString(), format);
            start_block(cursor, format, continues_line);
            block_length = 0;
            at = end;
        }
        if (line_end > at)
            cursor.insertText(text.sliced(at, line_end - at).toString(), format);
        block_length += line_end - at;
        at = line_end;
        if (at < text.size()) {
            // A CR LF ends one line, as in QTextCursor::insertText.
            if (text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n')
                ++at;
            ++at;
            start_block(cursor, format, -1);
            block_length = 0;
        }
    }
    cursor.endEditBlock();
}

// `text` from the document position `start` on (its blocks parted by paragraph separators),
// without the pane's own breaks, and with the line ends, line separators and no-break spaces
// QTextDocument::toPlainText() gives.
QString without_own_breaks(const QTextDocument* document, QString text, int start) {
    const int end = start + int(text.size());
    qsizetype kept = 0;
    qsizetype read = 0;
    QChar* data = text.data(); // detaches once
    const auto keep_until = [&](qsizetype until) {
        if (kept != read)
            std::copy(data + read, data + until, data + kept);
        kept += until - read;
        read = until;
    };
    for (QTextBlock block = document->findBlock(start).next();
         block.isValid() && block.position() - 1 < end; block = block.next()) {
        if (block.userState() != continues_line)
            continue;
        const qsizetype separator = block.position() - 1 - start;
        keep_until(separator);
        read = separator + 1;
    }
    keep_until(text.size());
    text.truncate(kept);
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
        else if (c == QChar::Nbsp)
            c = u' ';
    }
    return text;
}

} // namespace

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
    set_up_log_pane(this);
}

QMimeData* LogPane::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(without_own_breaks(document(), cursor.selectedText(), cursor.selectionStart()));
    return data;
}

void LogPane::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText())
        return;
    QTextCursor cursor = textCursor();
    insert_bounded(cursor, source->text());
    setTextCursor(cursor);
    ensureCursorVisible();
}

void set_up_log_pane(QPlainTextEdit* pane) {
    pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    pane->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    pane->setUndoRedoEnabled(false);
}

void append_to_log_pane(QPlainTextEdit* pane, const QString& text) {
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    insert_bounded(end, text);
}

QString log_pane_text(const QPlainTextEdit* pane) {
    const QTextDocument* document = pane->document();
    return without_own_breaks(document, document->toRawText(), 0);
}
