// Run from inside an installed Windows folder, prints in UTF-8, one a line: "packaged" or
// "plain", the resource directory, and the standard Yes button's text after the program's
// translation loader has run under the Chinese locale.
#include "app/startup.h"
#include "core/run_location.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>

int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QApplication application(argc, argv);
    install_qt_translations(application);
    const RunLocation run = RunLocation::detect();
    const QStringList lines{run.packaged() ? QStringLiteral("packaged") : QStringLiteral("plain"),
                            resource_dir(run),
                            QCoreApplication::translate("QPlatformTheme", "&Yes")};
    std::fputs((lines.join(u'\n') + u'\n').toUtf8().constData(), stdout);
    return 0;
}
