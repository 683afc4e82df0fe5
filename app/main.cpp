#include "app/flasher_app.h"
#include "app/root_window.h"
#include "app/startup.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char** argv) {
    if (!display_available(argc, argv))
        return 1;
    QApplication application(argc, argv);
    install_qt_translations(application);

    auto* root = new RootWindow; // destroyed by the close handler
    root->setWindowIcon(QIcon(resource_path(QStringLiteral("app.ico"))));
    auto app = std::make_unique<FlasherApp>(root);
    root->set_close_handler([&app] { app->on_closing(); });
    QObject::connect(root, &QObject::destroyed, &application, &QCoreApplication::quit);
    root->show();
    const int exit_code = QApplication::exec();

    const auto last_tool = app->process; // a handle that outlives the application object
    app.reset();
    return finish_jobs(last_tool, exit_code);
}
