// What main() does around the window: the display check, Qt's own translations and the
// window icon. UI thread only.
#pragma once

#include "core/run_location.h"

class QApplication;
class QWidget;

// False, with one line on standard error, when no display can be reached. Run before the
// QApplication exists, so that the toolkit does not abort with a trace of its own.
bool display_available(int argc, char** argv);

// Loads Qt's own translations for the system locale (the standard buttons of message boxes).
void install_qt_translations(QApplication& app);

// Sets the window icon from "app.ico" in the resource directory; a missing or unusable file
// leaves the toolkit's default icon, without a message.
void set_window_icon(QWidget* window, const RunLocation& run);
