// The image files of the external firmware list: the path the flashing tool is given, and the
// start guard that keeps a file the tool could not write from starting a job. Any thread; the
// guard looks at the file system, without opening the file.
#pragma once

#include <QString>

#include <optional>

// The path as the tool gets it: absolute, a relative path resolved against the tool's working
// directory `tool_dir` (where the tool itself would have looked), so that no path can be taken
// for one of its options ("--help"). An absolute path stays exactly as typed.
QString tool_image_path(const QString& path, const QString& tool_dir);

// Why the image at `path` (as typed in its row) cannot be written, as the error box says it,
// naming the path as typed; nothing when it can. In this order: a path of blanks only, a file
// that does not exist, one that is not a regular file (a folder, a device), one the operator
// may not read, an empty file. Asks only the file's type, size and access rights.
std::optional<QString> image_file_refusal(const QString& path, const QString& tool_dir);
