#include "ui/log_pane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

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

// The text as the pane's readers give it counts no break of the pane's own: a position in it,
// an offset, and a position in the document differ by the pane's breaks before it. Both
// walks go through the blocks, a few thousand even for a log of many megabytes.

// The offset in the text of the document position `position`.
int offset_of(const QTextDocument* document, int position) {
    int own_breaks = 0;
    for (QTextBlock block = document->firstBlock().next();
         block.isValid() && block.position() <= position; block = block.next()) {
        if (block.userState() == continues_line)
            ++own_breaks;
    }
    return position - own_breaks;
}

// The document position of the offset `offset` in the text: at a break of the pane's own, the
// start of the block after it.
int position_of(const QTextDocument* document, int offset) {
    int own_breaks = 0;
    QTextBlock at = document->firstBlock();
    for (QTextBlock block = at.next(); block.isValid(); block = block.next()) {
        const int breaks = own_breaks + (block.userState() == continues_line ? 1 : 0);
        if (block.position() - breaks > offset)
            break;
        own_breaks = breaks;
        at = block;
    }
    return std::clamp(offset + own_breaks, at.position(), document->characterCount() - 1);
}

// What a screen reader reads of the pane and how it moves in it (AT-SPI on Linux, UI
// Automation on Windows): the toolkit's own plain text interface, but with offsets counted in
// the text as the pane's readers give it. Inserting goes through the same bounded blocks as
// pasting. Qt's own change notices (a line appended, the caret moved) still count the pane's
// breaks; they differ only after a line longer than a block. UI thread only.
class LogPaneAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit LogPaneAccessible(LogPane* pane)
        : QAccessibleWidget(pane, QAccessible::EditableText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return log_pane_text(pane());
        return QAccessibleWidget::text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
            return;
        }
        if (pane()->isReadOnly())
            return;
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        insert_bounded(all, text);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectableText = true;
        state.multiLine = true;
        if (pane()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const QTextCursor cursor = pane()->textCursor();
        if (index != 0 || !cursor.hasSelection())
            return;
        *start = offset_of(document(), cursor.selectionStart());
        *end = offset_of(document(), cursor.selectionEnd());
    }
    int selectionCount() const override { return pane()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0)
            return;
        QTextCursor cursor = pane()->textCursor();
        cursor.clearSelection();
        pane()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0)
            return;
        QTextCursor cursor = pane()->textCursor();
        cursor.setPosition(position_of(document(), start));
        cursor.setPosition(position_of(document(), end), QTextCursor::KeepAnchor);
        pane()->setTextCursor(cursor);
    }
    int cursorPosition() const override {
        return offset_of(document(), pane()->textCursor().position());
    }
    void setCursorPosition(int position) override {
        QTextCursor cursor = pane()->textCursor();
        cursor.setPosition(position_of(document(), position));
        pane()->setTextCursor(cursor);
    }
    QString text(int start, int end) const override {
        const int from = position_of(document(), start);
        QTextCursor cursor(document());
        cursor.setPosition(from);
        cursor.setPosition(position_of(document(), end), QTextCursor::KeepAnchor);
        return without_own_breaks(document(), cursor.selectedText(), from);
    }
    int characterCount() const override {
        return offset_of(document(), document()->characterCount() - 1);
    }
    QRect characterRect(int offset) const override {
        const int position = position_of(document(), offset);
        QTextCursor cursor(document());
        cursor.setPosition(position);
        QRect rect = pane()->cursorRect(cursor);
        const QChar character = document()->characterAt(position);
        if (!is_line_end(character) && character != QChar::ParagraphSeparator)
            rect.setWidth(std::max(1, QFontMetrics(pane()->font()).horizontalAdvance(character)));
        rect.moveTopLeft(pane()->viewport()->mapToGlobal(rect.topLeft()));
        return rect;
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint at = pane()->viewport()->mapFromGlobal(point);
        if (!pane()->viewport()->rect().contains(at))
            return -1;
        return offset_of(document(), pane()->cursorForPosition(at).position());
    }
    void scrollToSubstring(int start, int) override {
        // Its first line at the top of the pane, as far as the pane scrolls.
        const int position = position_of(document(), start);
        const QTextBlock block = document()->findBlock(position);
        const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
        pane()->verticalScrollBar()->setValue(block.firstLineNumber() +
                                              (line.isValid() ? line.lineNumber() : 0));
    }
    QString attributes(int, int* start, int* end) const override {
        // Plain text throughout.
        *start = 0;
        *end = characterCount();
        return {};
    }

    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        QTextCursor cursor(document());
        cursor.setPosition(position_of(document(), start));
        cursor.setPosition(position_of(document(), end), QTextCursor::KeepAnchor);
        insert_bounded(cursor, text);
    }

private:
    LogPane* pane() const { return static_cast<LogPane*>(widget()); }
    QTextDocument* document() const { return pane()->document(); }
};

// The first visual line of the pane when its last line of text stands at its bottom: the most
// whole lines the pane has room for, counted up from that last line. The empty line after a final
// line end is not needed whole.
int last_page_top(const QPlainTextEdit* pane) {
    const QTextDocument* document = pane->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    QTextBlock block = document->lastBlock();
    if (block.length() == 1 && block.previous().isValid())
        block = block.previous();
    const qreal room = pane->viewport()->height();
    qreal used = 0;
    int top_line = -1;
    for (; block.isValid(); block = block.previous()) {
        if (!block.isVisible())
            continue;
        layout->ensureBlockLayout(block);
        const QTextLayout* lines = block.layout();
        for (int i = lines->lineCount() - 1; i >= 0; --i) {
            // Only the very first line stands below the document's margin.
            const qreal height =
                lines->lineAt(i).height() +
                (i == 0 && !block.previous().isValid() ? document->documentMargin() : 0);
            used += height;
            if (used > room && top_line >= 0)
                return top_line;
            top_line = block.firstLineNumber() + i;
        }
    }
    return top_line;
}

qreal line_height(const QFont& font, LogLine kind);

// What the pane gives way to, down to: one whole line of either kind, also at its start, below
// the document's margin. Fewer lines can still be scrolled through; none could not be read.
int least_height(const QPlainTextEdit* pane) {
    return qCeil(std::max(line_height(pane->font(), LogLine::tool),
                          line_height(pane->font(), LogLine::message)) +
                 pane->document()->documentMargin()) +
           2 * pane->frameWidth();
}

QAccessibleInterface* accessible_log_pane(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(LogPane::staticMetaObject.className()))
        if (auto* pane = qobject_cast<LogPane*>(object))
            return new LogPaneAccessible(pane);
    return nullptr;
}

} // namespace

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(&accessible_log_pane);
        return true;
    }();
    Q_UNUSED(accessible)
    set_up_log_pane(this);
    setMinimumHeight(least_height(this));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { end_at_last_line(); });
}

void LogPane::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        setMinimumHeight(least_height(this));
}

void LogPane::end_at_last_line() {
    // Qt sets the range again whenever the text or the pane's size changes. Its signal comes
    // before Qt bounds the scroll position by the new range, so the position is bounded by this
    // end at once, and a pane scrolled to its end stays there.
    if (ending_)
        return;
    const QScopedValueRollback guard(ending_, true);
    QScrollBar* bar = verticalScrollBar();
    if (const int top_line = last_page_top(this); top_line >= 0 && top_line < bar->maximum())
        bar->setMaximum(top_line);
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

} // namespace

int log_pane_height(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int lines) {
    return qCeil(lines * line_height(font, kind)) + 2 * pane->frameWidth();
}

int log_pane_lines(const QPlainTextEdit* pane, const QFont& font, LogLine kind, int height) {
    return std::max(0, qFloor((height - 2 * pane->frameWidth()) / line_height(font, kind) + 1e-6));
}
