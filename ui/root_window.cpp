#include "ui/root_window.h"

#include <QCloseEvent>

void RootWindow::destroy_window() {
    hide();
    deleteLater();
}

void RootWindow::closeEvent(QCloseEvent* event) {
    if (!close_handler_) {
        event->accept();
        return;
    }
    event->ignore();
    close_handler_();
}
