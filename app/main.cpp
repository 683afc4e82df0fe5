#include "app/flasher_app.h"
#include "app/running_mark.h"
#include "app/session_end.h"
#include "app/startup.h"
#include "ui/root_window.h"

#include <QApplication>
#include <QPointer>

#include <memory>

int main(int argc, char** argv) {
    // First of all, so that a signal in the program's first milliseconds waits for the window
    // and then ends it like any other.
    SessionEnd session_end;
    // Tells the installer that the program's files are in use (Windows).
    const RunningMark running_mark;
    if (!display_available())
        return 1;
    keep_no_toolkit_settings();
    // The program reads no command-line argument, and neither does the toolkit: Qt is handed
    // the program's name alone, so that none of its options (-style, -reverse, -qwindowtitle
    // and the like) changes the window.
    char fallback_name[] = "firmware-flasher";
    char* qt_argv[] = {argc > 0 ? argv[0] : fallback_name, nullptr};
    int qt_argc = 1;
    QApplication application(qt_argc, qt_argv);
    install_qt_translations(application);

    auto* root = new RootWindow; // destroyed by the close handler
    auto app = std::make_unique<FlasherApp>(root);
    root->set_close_handler([&app] { app->on_closing(); });
    QObject::connect(root, &QObject::destroyed, &application, &QCoreApplication::quit);
    // The same end of the job as closing, without the question.
    session_end.attach(app->jobs(), [&app, window = QPointer<RootWindow>(root)] {
        app->jobs()->stop();
        if (window)
            window->destroy_window();
    });
    root->show();
    const int exit_code = QApplication::exec();

    // The running job's owner outlives the application object, for the end of the program.
    const std::shared_ptr<JobController> jobs = app->jobs();
    app.reset();
    return jobs->finish(exit_code);
}
