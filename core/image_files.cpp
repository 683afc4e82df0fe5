/*
 * Turns a firmware path into the one handed to the tool, then checks that same file until one test
 * refuses it.
 */
#include "core/image_files.h"

#include <QDir>
#include <QFileInfo>

QString tool_image_path(const QString& path, const QString& tool_dir) {
    if (QDir::isAbsolutePath(path))
        return path;
    // For example, "fw/a.bin" with tool_dir "/opt/t" gives "/opt/t/fw/a.bin".
    return QDir::toNativeSeparators(QDir(tool_dir).absoluteFilePath(path));
}

std::optional<QString> image_file_refusal(const QString& path, const QString& tool_dir) {
    if (path.trimmed().isEmpty())
        return QStringLiteral("固件文件路径为空: ") + path;
    const QFileInfo file(tool_image_path(path, tool_dir));
    if (!file.exists())
        return QStringLiteral("固件文件不存在: ") + path;
    if (!file.isFile())
        return QStringLiteral("固件文件不是普通文件: ") + path;
    if (!file.isReadable())
        return QStringLiteral("固件文件没有读取权限: ") + path;
    // size() is also 0 for a missing file, so this test must come after exists().
    if (file.size() == 0)
        return QStringLiteral("固件文件为空: ") + path;
    return std::nullopt;
}
