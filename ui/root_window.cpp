#include "ui/root_window.h"

#include "ui/log_pane.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The face and size the design size was drawn for: Qt's usual face where the program runs,
// Windows' interface face, and on Linux the face that plain Qt's "Sans Serif" is for Latin
// text. A Chinese desktop's face is measured against it, as is any other size.
QFont design_font() {
#ifdef Q_OS_WIN
    const QStringList faces{QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")};
#else
    const QStringList faces{QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI")};
#endif
    for (const QString& face : faces) {
        if (QFontDatabase::hasFamily(face))
            return QFont(face, 9);
    }
    QFont any(QStringLiteral("Sans Serif"), 9);
    any.setStyleHint(QFont::SansSerif);
    return any;
}

} // namespace

void RootWindow::set_design_size(QSize size) {
    design_size_ = size;
    setFixedSize(size);
}

void RootWindow::set_content(QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_area_ = new QScrollArea(this);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    // No stop of its own in the tab order: Tab to a control out of view scrolls it into view.
    scroll_area_->setFocusPolicy(Qt::NoFocus);
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setWidget(content);
    layout->addWidget(scroll_area_);
    content_ = content;
}

void RootWindow::set_log_pane(QPlainTextEdit* pane) {
    log_pane_ = pane;
}

void RootWindow::destroy_window() {
    hide();
    deleteLater();
}

void RootWindow::setVisible(bool visible) {
    // Fitted before it is first mapped, so that the window manager places it at its size.
    if (visible)
        fit_to_content();
    QWidget::setVisible(visible);
}

bool RootWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest: // content came, went or changed its size
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
        fit_to_content();
        break;
    default:
        break;
    }
    return handled;
}

void RootWindow::closeEvent(QCloseEvent* event) {
    if (!close_handler_) {
        event->accept();
        return;
    }
    event->ignore();
    close_handler_();
}

void RootWindow::fit_to_content() {
    if (!log_pane_ || !content_ || design_size_.isEmpty() || fitting_)
        return;
    const QScopedValueRollback guard(fitting_, true);
    // The content's smallest size holds the log pane at its own least height (one line).
    const QSize content = content_->layout()->totalMinimumSize();
    const int others = content.height() - log_pane_->minimumHeight();
    const auto [tool_lines, message_lines] = design_lines(content);
    const int log_height =
        std::max(log_pane_height(log_pane_, log_pane_->font(), LogLine::tool, tool_lines),
                 log_pane_height(log_pane_, log_pane_->font(), LogLine::message, message_lines));
    QSize fitted(std::max(design_size_.width(), content.width()),
                 std::max({design_size_.height(), content.height(), others + log_height}));
    // Never beyond the screen. The log pane is what gives way, down to its one line: what it
    // holds can still be scrolled to, while a squeezed label or button cannot be read at all.
    // Below that the content scrolls, beside a scroll bar that takes room of its own.
    if (const QScreen* screen = this->screen()) {
        QSize room = screen->availableGeometry().size();
        if (isVisible())
            room -= frameGeometry().size() - size(); // the window manager's title bar and border
        fitted = fitted.boundedTo(room);
        const int bar_width = scroll_area_->verticalScrollBar()->sizeHint().width();
        const int bar_height = scroll_area_->horizontalScrollBar()->sizeHint().height();
        for (int pass = 0; pass < 2; ++pass) { // a bar of one kind may call for the other
            if (fitted.height() < content.height())
                fitted.setWidth(std::max(fitted.width(), content.width() + bar_width));
            if (fitted.width() < content.width())
                fitted.setHeight(std::max(fitted.height(), content.height() + bar_height));
            fitted = fitted.boundedTo(room);
        }
    }
    if (fitted != size() || minimumSize() != fitted || maximumSize() != fitted)
        setFixedSize(fitted);
}

std::pair<int, int> RootWindow::design_lines(QSize content) {
    const QFont design = design_font();
    const QString key =
        QStringLiteral("%1|%2x%3").arg(font().key()).arg(content.width()).arg(content.height());
    if (const auto known = design_lines_.constFind(key); known != design_lines_.constEnd())
        return *known;

    int others = content.height() - log_pane_->minimumHeight();
    if (font() != design) {
        // The content as it would be at the design font: laid out in it for a moment. Qt
        // offers no size hints for a font other than a widget's own, and the rows' heights
        // do not follow the font in proportion (margins and spacings stay in pixels).
        const bool own_font = testAttribute(Qt::WA_SetFont);
        const QFont before = font();
        setFont(design);
        others = content_->layout()->totalMinimumSize().height() - log_pane_->minimumHeight();
        setFont(own_font ? before : QFont());
    }
    const int height = design_size_.height() - others;
    const std::pair lines{log_pane_lines(log_pane_, design, LogLine::tool, height),
                          log_pane_lines(log_pane_, design, LogLine::message, height)};
    design_lines_.insert(key, lines);
    return lines;
}
