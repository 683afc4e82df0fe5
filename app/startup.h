// What main() does around the window: the display check, the toolkit's settings kept from
// being read or written, Qt's own translations and the window icon. UI thread only.
#pragma once

#include "core/run_location.h"

class QApplication;
class QWidget;

// False, with one line on standard error, when no display can be reached. Run before the
// QApplication exists, so that the toolkit does not abort with a trace of its own.
bool display_available();

// Keeps the toolkit from reading or writing settings of its own: Qt's file dialog keeps its
// last folder, history and view for every Qt program (QtProject.conf in the user's and the
// system's configuration folders) and reads them back at the next start, but the program
// keeps no state between runs. Run before anything of Qt's is made. (On Windows those settings
// lie in the registry, out of reach here: the file dialog there is the system's own, see
// system_file_dialog.h.)
void keep_no_toolkit_settings();

// Loads Qt's own translations for the system locale (the standard buttons of message boxes).
void install_qt_translations(QApplication& app);

// Sets the window icon from "app.ico" in the resource directory; a missing or unusable file
// leaves the toolkit's default icon, without a message.
void set_window_icon(QWidget* window, const RunLocation& run);
