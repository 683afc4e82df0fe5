// What esptool's output says about why it ended with exit code 2. Pure, any thread.
//
// esptool exits with 2 on every fatal error, not only when it cannot reach the device: a file
// that cannot be opened, an image that does not fit, overlapping images, a write the chip
// refused and an option or value the tool rejects all end with 2 as well. The causes below are
// the fatal errors whose cause is not the device's reach, as esptool v4.12 and v5.3 word them
// (fatal_causes.cpp names the place in their sources); every other exit code 2 stays a failure
// to reach the device.
#pragma once

#include <QString>

#include <optional>

enum class FatalCause {
    FileError,      // an image file the tool could not open or read
    ImageTooLarge,  // an image that does not fit into the flash at its address
    Overlap,        // two images that share a flash sector
    WriteRefused,   // the chip refused or failed a write or an erase, or esptool refused it
    OptionRejected, // an option or a value that the tool's command line rejects
};

// The first cause that `log_text` (the log pane: the lines the output filter passed) names, in
// the table's order, or nothing when it names none.
std::optional<FatalCause> fatal_cause(const QString& log_text);
