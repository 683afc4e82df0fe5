/*
 * Decides whether the run is packaged by testing for the marker file, and derives the folders from
 * the answer. An empty package_dir stands for a plain run, so each early return of {} means plain.
 */
#include "core/run_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

RunLocation RunLocation::detect() {
    if (!QCoreApplication::instance())
        return {};
    return from_executable_dir(QCoreApplication::applicationDirPath());
}

RunLocation RunLocation::from_executable_dir(const QString& executable_dir) {
    if (executable_dir.isEmpty())
        return {};
    const QDir dir(executable_dir);
    if (!QFileInfo::exists(dir.filePath(QString::fromLatin1(package_marker_name))))
        return {};
    // Made absolute, so that a later change of the working directory cannot move the package
    // folder.
    return {dir.absolutePath()};
}

QString resource_dir(const RunLocation& run) {
    return run.packaged() ? run.package_dir : QDir::currentPath();
}

QString tool_working_directory(const RunLocation& run, const QString& tool_path) {
    return run.packaged() ? run.package_dir : QFileInfo(tool_path).absolutePath();
}

QString resource_path(const QString& relative_path, const RunLocation& run) {
    return QDir::toNativeSeparators(QDir(resource_dir(run)).filePath(relative_path));
}

// Looks for the marker anew on each call.
QString resource_path(const QString& relative_path) {
    return resource_path(relative_path, RunLocation::detect());
}
