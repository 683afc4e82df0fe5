#include "app/startup.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QSettings>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <dlfcn.h>
#endif

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {

void say_no_display(const char* why) {
    std::fprintf(stderr, "firmware-flasher: 没有可用的图形显示 (%s)，请在桌面环境中启动。\n", why);
}

// Whether an X server answers at DISPLAY. libxcb is looked up at run time, as the toolkit's
// own X plugin does, so the program needs no X headers to build; when it cannot be loaded the
// toolkit is left to try.
bool x_server_answers() {
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return true;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    if (!connect || !has_error || !disconnect)
        return true;
    void* connection = connect(nullptr, nullptr);
    const bool answers = connection && has_error(connection) == 0;
    disconnect(connection); // takes a failed connection too
    return answers;
}

} // namespace
#endif

bool display_available() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY"))
        return true;
    if (!set("DISPLAY")) {
        say_no_display("DISPLAY 与 WAYLAND_DISPLAY 均未设置");
        return false;
    }
    if (!x_server_answers()) {
        say_no_display("无法连接到 DISPLAY 所指的 X 服务器");
        return false;
    }
    return true;
#else
    return true;
#endif
}

void keep_no_toolkit_settings() {
#ifdef Q_OS_UNIX
    // Their folder becomes one that cannot exist, "/dev/null" being no folder: nothing is
    // found there, and nothing can be made there, whoever runs the program.
    for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
        for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    }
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

void set_window_icon(QWidget* window, const RunLocation& run) {
    // Only the sizes a window shows (title bar, taskbar, task switcher: up to 64 pixels, for a
    // 32-pixel icon at 200 %). app.ico also carries a 256-pixel image for Explorer, which takes
    // it from the executable's own icon resource; QIcon(file) would decode every image of the
    // file, and decoding that one cost a sixth of the start-up. The ICO reader reads an image's
    // size from the file's directory without decoding the image.
    constexpr int largest_window_icon = 64;
    QImageReader reader(resource_path(QStringLiteral("app.ico"), run));
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > largest_window_icon ||
            size.height() > largest_window_icon)
            continue;
        if (const QImage image = reader.read(); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    // A missing or unreadable icon leaves the toolkit's default one, without a message.
    if (!icon.isNull())
        window->setWindowIcon(icon);
}
