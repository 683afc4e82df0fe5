// Where the program finds its resource files (icon, flashing tool, built-in image).
//
// A packaged build is a self-contained folder made by `cmake --install`: the executable,
// its resource files and a marker file lie side by side. When the marker sits beside the
// executable the run is packaged and that folder is the resource directory; otherwise the
// run is plain and the resource directory is the current working directory.
#pragma once

#include <QString>

inline constexpr auto package_marker_name = "firmware-flasher.package";

struct RunLocation {
    // The folder the package unpacked into; empty for a plain run.
    QString package_dir;

    bool packaged() const { return !package_dir.isEmpty(); }

    // Looks for the marker beside the running executable. Needs a QCoreApplication.
    static RunLocation detect();
    // The directory of a packaged run whose executable lies in `executable_dir`,
    // or a plain run when that folder holds no marker.
    static RunLocation from_executable_dir(const QString& executable_dir);
};

// The package folder in a packaged run, else the absolute current working directory.
QString resource_dir(const RunLocation& run);

// The flashing tool's working directory: the package folder in a packaged run, else the folder
// that holds the tool at `tool_path` (both are the resource directory).
QString tool_working_directory(const RunLocation& run, const QString& tool_path);

// `relative_path` joined onto the resource directory; tests nothing for existence.
QString resource_path(const QString& relative_path, const RunLocation& run);
QString resource_path(const QString& relative_path);
