// The owner of the running job, on the UI thread.
//
// It holds everything that crosses between a job's worker and the window: the window as a
// JobWindow (what crosses, declared once), the UI link with the object that receives its
// posts, the cells that the worker writes and the UI thread reads (`process`,
// `temp_firmware_path`, `copy_in_progress`), and the worker threads. It starts a job,
// stops it when the window goes (the tool is asked to end, a copy of the built-in image is
// removed, whatever the worker posts afterwards is dropped) and, after the event loop has
// ended, gives a worker still running a short time before the program leaves.
// Created and used on the UI thread; the application object holds it.
#pragma once

#include "core/job_kind.h"
#include "jobs/job_runner.h"
#include "jobs/job_window.h"
#include "jobs/shared_value.h"
#include "jobs/tool_process.h"
#include "jobs/ui_link.h"

#include <QObject>
#include <QString>

#include <memory>

class JobController {
public:
    // `window` receives what every job posts, on the UI thread, until stop().
    explicit JobController(JobWindow& window);
    // Stops a job still running.
    ~JobController();
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    // The tool process started last: written by the worker, read on the UI thread.
    SharedValue<std::shared_ptr<ToolProcess>> process;
    // The temporary directory that holds the copy of the built-in image, or empty: written by
    // the worker, read on the UI thread.
    SharedValue<QString> temp_firmware_path;
    // The directory of a copy of the built-in image still being made, or empty: written by
    // the worker around the copy, read by finish(). The close handler leaves it to the
    // worker, which removes it once the copy has returned.
    SharedValue<QString> copy_in_progress;

    // The way from a worker to the UI thread (posts run in order; reads wait for the value).
    const std::shared_ptr<UiLink>& link() const { return link_; }

    // Runs the job of `kind` on a new worker thread that nothing waits for, and returns at
    // once. When the thread cannot be started, the job fails through the window's
    // flashing_error(), posted like a worker's result.
    void start(JobKind kind, const JobSetup& setup);

    // The stack size of the threads of later jobs; 0, the default, takes the system's. A size
    // that the system refuses makes the start fail (tests do so on purpose).
    void set_worker_stack_size(uint bytes) { worker_stack_size_ = bytes; }

    // Stops whatever runs: every later post and read of a worker is dropped, the tool started
    // last is asked to end (no effect once it has ended), and a copy of the built-in image
    // still named is removed. A removal that fails is passed over: the window must close.
    void stop();

    // At the very end of the program, after the window has gone: gives a worker still running
    // two seconds to wind down (its tool has been asked to end), then kills that tool and
    // gives it one more second; should a worker still run then (a copy of the built-in image
    // that does not return, say), removes the copy's directory, complete or not, and leaves
    // the process at once rather than run static destructors under it. Returns `exit_code`
    // otherwise.
    int finish(int exit_code);

    // How many job workers are running in the process now (tests and benchmarks wait on it).
    static int running_workers();

private:
    // Receives the worker's posts on the UI thread; deleted by stop(), which makes Qt drop a
    // wake-up still queued.
    JobWindow& window_;
    std::unique_ptr<QObject> post_target_;
    std::shared_ptr<UiLink> link_;
    uint worker_stack_size_ = 0;
};
