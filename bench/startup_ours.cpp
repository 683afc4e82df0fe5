// Our window, built exactly as the program's main() builds it, with the first-paint probe.
// Run with the resource directory as the working directory (a plain run).
#include "app/flasher_app.h"
#include "app/startup.h"
#include "first_paint_probe.h"
#include "ui/root_window.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    if (!display_available())
        return 1;
    keep_no_toolkit_settings();
    char* qt_argv[] = {argv[0], nullptr};
    int qt_argc = 1;
    QApplication application(qt_argc, qt_argv);
    install_qt_translations(application);

    auto* root = new RootWindow;
    auto app = std::make_unique<FlasherApp>(root);
    root->set_close_handler([&app] { app->on_closing(); });
    QObject::connect(root, &QObject::destroyed, &application, &QCoreApplication::quit);
    bench::FirstPaintProbe probe(root, bench::idle_ms_from_args(argc, argv));
    application.installEventFilter(&probe);
    root->show();
    return QApplication::exec();
}
