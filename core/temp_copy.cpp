#include "core/temp_copy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>

#include <chrono>
#include <thread>
#endif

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

#ifdef Q_OS_WIN
FILETIME file_time(const QDateTime& time) {
    // 100-nanosecond steps since 1601-01-01 UTC.
    const quint64 steps = quint64(time.toMSecsSinceEpoch() + Q_INT64_C(11644473600000)) * 10000;
    return {DWORD(steps), DWORD(steps >> 32)};
}

// Windows sets a file's times only through a handle with write access to its attributes.
// QFile opens for reading or writing the contents only: a read-only handle lacks that right,
// and a file with the read-only attribute cannot be opened for writing at all.
std::optional<QString> set_file_times(const QString& path, const QDateTime& modified,
                                      const QDateTime& accessed) {
    const HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return qt_error_string();
    const FILETIME access_time = file_time(accessed);
    const FILETIME write_time = file_time(modified);
    const bool set = SetFileTime(file, nullptr, &access_time, &write_time);
    const std::optional<QString> failure =
        set ? std::nullopt : std::optional<QString>(qt_error_string());
    CloseHandle(file);
    return failure;
}
#endif

// Removes `path` and everything below it. An entry that is already gone, perhaps because
// another thread removes the same tree at this moment, counts as removed.
std::error_code remove_entry(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error)
        return is_missing(error) ? std::error_code() : error;
    if (status.type() == fs::file_type::not_found)
        return {};
#ifdef Q_OS_WIN
    // Windows refuses to delete a read-only file, and std::filesystem leaves the attribute set.
    if (status.type() != fs::file_type::directory &&
        (status.permissions() & fs::perms::owner_write) == fs::perms::none)
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, error);
#endif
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
#ifdef Q_OS_WIN
    if (const auto failure = set_file_times(target, modified, accessed))
        return *failure;
#else
    QFile copy(target);
    if (!copy.open(QIODevice::ReadOnly) ||
        !copy.setFileTime(modified, QFileDevice::FileModificationTime) ||
        !copy.setFileTime(accessed, QFileDevice::FileAccessTime))
        return copy.errorString();
    copy.close();
#endif
    // The mode bits as they are: QFile's permissions describe what the current user may do,
    // which for a privileged user is more than the bits say.
    fs::permissions(native_path(target), mode, fs::perm_options::replace, error);
    if (error)
        return error_text(error);
    dir.setAutoRemove(false);
    return TemporaryCopy{dir.path(), target};
}

std::optional<QString> failure_removing_tree(const QString& path) {
    std::error_code error = remove_entry(native_path(path));
#ifdef Q_OS_WIN
    // Windows refuses access to an entry that another thread is deleting at this moment, or to
    // a folder it still lists, until that thread closes its handle. Such a refusal passes
    // within milliseconds; a real obstacle stays and is reported.
    for (int attempt = 0; error && attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        error = remove_entry(native_path(path));
    }
#endif
    if (error)
        return error_text(error);
    return std::nullopt;
}
