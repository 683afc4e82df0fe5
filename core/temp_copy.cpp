#include "core/temp_copy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path native_path(const QString& path) {
    return fs::path(path.toStdU16String());
}

QString error_text(const std::error_code& error) {
    return QString::fromLocal8Bit(error.message());
}

bool is_missing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}

// Removes `path` and everything below it. An entry that is already gone, perhaps because
// another thread removes the same tree at this moment, counts as removed.
std::error_code remove_entry(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error)
        return is_missing(error) ? std::error_code() : error;
    if (status.type() == fs::file_type::not_found)
        return {};
    if (status.type() == fs::file_type::directory) {
        std::vector<fs::path> children;
        fs::directory_iterator it(path, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error))
            children.push_back(it->path());
        if (error && !is_missing(error))
            return error;
        for (const fs::path& child : children) {
            if (const std::error_code child_error = remove_entry(child))
                return child_error;
        }
    }
    fs::remove(path, error);
    return is_missing(error) ? std::error_code() : error;
}

} // namespace

QString temporary_folder() {
    // Qt gives an empty path when TMPDIR names no folder; QTemporaryDir would then make its
    // directory in the working directory.
    const QString user = QDir::tempPath();
    if (!user.isEmpty() && QFileInfo(user).isDir())
        return user;
#ifndef Q_OS_WIN
    if (QFileInfo(QStringLiteral("/tmp")).isDir())
        return QStringLiteral("/tmp");
#endif
    return {};
}

std::variant<TemporaryCopy, QString>
make_temporary_copy(const QString& source, const QString& file_name,
                    const std::function<void(const QString& dir)>& dir_made) {
    // Taken before the copy reads the source, which may move its access time.
    const QFileInfo info(source);
    const QDateTime modified = info.lastModified();
    const QDateTime accessed = info.lastRead();
    std::error_code error;
    const fs::perms mode = fs::status(native_path(source), error).permissions();
    if (error)
        return error_text(error);

    const QString folder = temporary_folder();
    if (folder.isEmpty())
        return QStringLiteral("No temporary folder to copy into");
    // QTemporaryDir makes the directory with mode 0700 under a unique name.
    QTemporaryDir dir(QDir(folder).filePath(QStringLiteral("firmware-flasher-XXXXXX")));
    if (!dir.isValid())
        return dir.errorString();
    if (dir_made)
        dir_made(dir.path());
    const QString target = dir.filePath(file_name);
    QFile original(source);
    if (!original.copy(target))
        return original.errorString();
    QFile copy(target);
    if (!copy.open(QIODevice::ReadOnly) ||
        !copy.setFileTime(modified, QFileDevice::FileModificationTime) ||
        !copy.setFileTime(accessed, QFileDevice::FileAccessTime))
        return copy.errorString();
    copy.close();
    // The mode bits as they are: QFile's permissions describe what the current user may do,
    // which for a privileged user is more than the bits say.
    fs::permissions(native_path(target), mode, fs::perm_options::replace, error);
    if (error)
        return error_text(error);
    dir.setAutoRemove(false);
    return TemporaryCopy{dir.path(), target};
}

std::optional<QString> remove_tree(const QString& path) {
    if (const std::error_code error = remove_entry(native_path(path)))
        return error_text(error);
    return std::nullopt;
}
