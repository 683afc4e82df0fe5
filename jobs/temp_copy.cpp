#include "jobs/temp_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

std::variant<TemporaryCopy, QString> make_temporary_copy(const QString& source,
                                                         const QString& file_name) {
    // QTemporaryDir makes the directory with mode 0700 under a unique name.
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("firmware-flasher-XXXXXX")));
    if (!dir.isValid())
        return dir.errorString();
    const QString target = dir.filePath(file_name);
    QFile original(source);
    if (!original.copy(target)) // copies the permission bits too
        return original.errorString();
    const QFileInfo info(source);
    QFile copy(target);
    if (!copy.open(QIODevice::ReadOnly) ||
        !copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime) ||
        !copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime))
        return copy.errorString();
    copy.close();
    dir.setAutoRemove(false);
    return TemporaryCopy{dir.path(), target};
}

std::optional<QString> remove_tree(const QString& path) {
    namespace fs = std::filesystem;
    const fs::path target = path.toStdU16String();
    std::error_code error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::remove_all(target, error);
        if (!error)
            return std::nullopt;
        // Someone else may have removed part of it under our feet: what counts is the end.
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(target, ignored)))
            return std::nullopt;
    }
    return QString::fromStdString(error.message());
}
