// The two command lines of the flashing tool. Pure functions, any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One image to write: the address text and the image path, both passed exactly as given.
struct FlashImage {
    QString address;
    QString path;
};

// tool, --chip C, -b B, --before default_reset, --after hard_reset, write_flash, addr, path...
QStringList flash_arguments(const QString& tool_path, const QString& chip, const QString& baud,
                            const QList<FlashImage>& images);

// tool, --chip C, -b B, --before default_reset, erase_flash
QStringList erase_arguments(const QString& tool_path, const QString& chip, const QString& baud);
