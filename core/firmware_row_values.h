// The values of one row of the external firmware list at the moment they were read: what a
// flash job works from. Plain data, any thread.
#pragma once

#include <QString>

struct FirmwareRowValues {
    bool use = false;
    QString file_path;
    QString flash_addr;

    // Ticked and with a path; the path is not trimmed, so blanks count as a path.
    bool in_use() const { return use && !file_path.isEmpty(); }
};
