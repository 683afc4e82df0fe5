// The temporary copy of the built-in image that a packaged run writes from. Any thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <variant>

struct TemporaryCopy {
    QString dir;  // fresh, uniquely named, readable by the user only
    QString file; // dir + "/" + the file name
};

// The folder that temporary copies go into: the user's temporary folder (TMPDIR), or the
// system's own when that names no folder; empty when neither exists.
QString temporary_folder();

// Copies `source` into a fresh directory under temporary_folder(), keeping contents,
// permission bits (on Windows the attributes: read-only, hidden, system) and access and
// modification times. On failure the directory is gone again and the failure's own text is
// returned. `dir_made`, when given, is told the directory's path as soon as it exists, before
// the copy starts, so that the caller can remove it should the copy never return.
std::variant<TemporaryCopy, QString>
make_temporary_copy(const QString& source, const QString& file_name,
                    const std::function<void(const QString& dir)>& dir_made = {});

// Removes `path` with everything in it, and gives the failure's text when that failed; nothing
// on success. A path that is already gone, or that another thread removes at the same time, is
// no failure.
std::optional<QString> failure_removing_tree(const QString& path);
