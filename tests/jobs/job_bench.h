// The names the job tests use: the window fixture (tests/support/window_bench.h) and what the
// job test programs share (tests/support/job_test_case.h). Shared by the programs in tests/jobs
// and tests/windows.
#pragma once

#include "jobs/job_controller.h"
#include "support/job_test_case.h"
#include "support/window_bench.h"
#include "ui/log_pane.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace job_test {

using fixture::Bench;
using fixture::hint;
using fixture::no_device_line;
using fixture::Run;
using fixture::Seen;
namespace box = fixture::box;

} // namespace job_test
