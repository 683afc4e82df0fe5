// Prints what a program at this place would use as its resource directory: "packaged" or
// "plain", then the resource directory, then the path of each resource file, one a line.
#include "core/run_location.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    const RunLocation run = RunLocation::detect();
    QStringList lines{run.packaged() ? QStringLiteral("packaged") : QStringLiteral("plain"),
                      resource_dir(run)};
    for (const char* name : {"app.ico", "esptool.exe", "ESP32-C5_mpy.bin"})
        lines.append(resource_path(QString::fromLatin1(name), run));
    std::fputs(qPrintable(lines.join(u'\n') + u'\n'), stdout);
    return 0;
}
