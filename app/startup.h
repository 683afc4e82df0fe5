// What main() does around the window: the display check, Qt's own translations and the
// orderly end of the process. UI thread only.
#pragma once

#include "jobs/shared_value.h"
#include "jobs/tool_process.h"

#include <memory>

class QApplication;

// False, with one line on standard error, when no display can be reached. Run before the
// QApplication exists, so that the toolkit does not abort with a trace of its own.
bool display_available(int argc, char** argv);

// Loads Qt's own translations for the system locale (the standard buttons of message boxes).
void install_qt_translations(QApplication& app);

// After the window has gone and the application object with it: gives a job still running a
// short grace period to end, its tool having been asked to stop; then kills that tool and,
// should the worker still not end, leaves the process at once. Returns `exit_code` when every
// worker has ended, so that main() can return normally.
int finish_jobs(const SharedValue<std::shared_ptr<ToolProcess>>& last_tool, int exit_code);
