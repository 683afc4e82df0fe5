// The top-level window. A close request from the window manager goes to the handler set by
// main(); the window closes only when that handler destroys it. UI thread only.
#pragma once

#include <QWidget>

#include <functional>

class RootWindow : public QWidget {
    Q_OBJECT
public:
    explicit RootWindow(QWidget* parent = nullptr) : QWidget(parent) {}

    void set_close_handler(std::function<void()> handler) { close_handler_ = std::move(handler); }

    // Destroys the window once control is back in the event loop (it may be called from
    // within its own close event).
    void destroy_window();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> close_handler_;
};
