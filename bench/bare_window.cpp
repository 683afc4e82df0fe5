// The cheapest window of the same kind: a fixed 460x600 QWidget with one label, with the
// first-paint probe. The reference for the start-up and memory figures of our window.
#include "first_paint_probe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(460, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("固件烧录"), &window));
    bench::FirstPaintProbe probe(&window, bench::idle_ms_from_args(argc, argv));
    application.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
