/*
 * Builds the tool's command lines as lists in which order matters. Both start with
 * common_arguments(), the tool's path and the options that stand before the command name; the
 * command follows, and for flashing the images come last.
 */
#include "core/tool_arguments.h"

namespace {

QStringList common_arguments(const QString& tool_path, const QString& chip, const QString& baud) {
    return {tool_path,
            QStringLiteral("--chip"),
            chip,
            QStringLiteral("-b"),
            baud,
            QStringLiteral("--before"),
            QStringLiteral("default_reset")};
}

} // namespace

QStringList flash_arguments(const QString& tool_path, const QString& chip, const QString& baud,
                            const QList<FlashImage>& images) {
    QStringList args = common_arguments(tool_path, chip, baud);
    args << QStringLiteral("--after") << QStringLiteral("hard_reset")
         << QStringLiteral("write_flash");
    // Each address stands directly before its path: images at 0x0 and 0x10000 add four entries.
    for (const FlashImage& image : images)
        args << image.address << image.path;
    return args;
}

QStringList erase_arguments(const QString& tool_path, const QString& chip, const QString& baud) {
    QStringList args = common_arguments(tool_path, chip, baud);
    args << QStringLiteral("erase_flash");
    return args;
}
