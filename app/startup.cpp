#include "app/startup.h"

#include "jobs/worker_threads.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool display_available(int argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            return true; // the caller chose a platform (tests: offscreen)
    }
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return true;
    std::fputs("firmware-flasher: 没有可用的图形显示 (DISPLAY 与 WAYLAND_DISPLAY 均未设置)，"
               "请在桌面环境中启动。\n",
               stderr);
    return false;
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#endif
}

void install_qt_translations(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

int finish_jobs(const SharedValue<std::shared_ptr<ToolProcess>>& last_tool, int exit_code) {
    using namespace std::chrono_literals;
    if (wait_for_workers(2s))
        return exit_code;
    if (const auto tool = last_tool.get())
        tool->kill();
    if (wait_for_workers(1s))
        return exit_code;
    // A worker that still runs must not keep the program alive, and static destructors would
    // pull Qt out from under it: leave at once.
    std::fflush(nullptr);
    std::_Exit(exit_code);
}
