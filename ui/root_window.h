// The top-level window. A close request from the window manager goes to the handler set by
// main(); the window closes only when that handler destroys it. UI thread only.
//
// Its size: the design size at the design's font (the toolkit's usual 9-point Latin face), not
// resizable. Another face or size makes the content taller or wider; the window then grows
// just enough that every text is shown whole and the log pane shows, at its end, as many lines
// as it shows at the design's font and size with the same content, never beyond the screen's
// available area. It is fitted again whenever its content changes (firmware rows, the built-in
// image panel, the font, the screen).
#pragma once

#include <QHash>
#include <QSize>
#include <QWidget>

#include <functional>
#include <utility>

class QPlainTextEdit;
class QScrollArea;

class RootWindow : public QWidget {
    Q_OBJECT
public:
    explicit RootWindow(QWidget* parent = nullptr) : QWidget(parent) {}

    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

    // The window's size at the design font; until set_content() and set_log_pane() it is
    // simply its fixed size.
    void set_design_size(QSize size);
    // What the window shows, filling it. On a screen too small for the content's least size the
    // content keeps that size and scrolls inside the window: squeezed, its controls would be
    // drawn over each other, and cut by the screen's edge, the status line and the log's end
    // could not be seen at all.
    void set_content(QWidget* content);
    // The log pane: the part that takes the height the rest of the content leaves, and the
    // first to give way on a screen too small for the whole window.
    void set_log_pane(QPlainTextEdit* pane);

    // Destroys the window once control is back in the event loop (it may be called from
    // within its own close event).
    void destroy_window();

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fit_to_content();
    // How many whole lines of each kind (the tool's, the program's own) the log pane shows at
    // its end at the design font and size with the content as it is now.
    std::pair<int, int> design_lines(QSize content);

    std::function<void()> close_handler_;
    QSize design_size_;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* content_ = nullptr;
    QPlainTextEdit* log_pane_ = nullptr;
    bool fitting_ = false;
    // design_lines() by the current font and the content's smallest size at that font.
    QHash<QString, std::pair<int, int>> design_lines_;
};
