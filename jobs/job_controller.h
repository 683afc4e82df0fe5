// The owner of the running job, on the UI thread.
//
// It holds everything that crosses between a job's worker and the window: the window as a
// JobWindow (what crosses, declared once), the UI link with the object that receives its
// posts, the cells that the worker writes and others read (the tool started last, the
// temporary copy of the built-in image, a copy still being made), and the worker threads. It
// starts a job, and stop() is the one way a job ends, whoever ends it: the close handler, the
// end of the session (a signal, a lost display) and the wait at the end of the program
// (finish()). The cells are its own; others may only read them.
// Created and used on the UI thread, but for stop() and finish(); the application object
// holds it.
#pragma once

#include "core/job_kind.h"
#include "jobs/job_runner.h"
#include "jobs/job_window.h"
#include "jobs/shared_value.h"
#include "jobs/tool_process.h"
#include "jobs/ui_link.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class JobController {
public:
    // `window` receives what every job posts, on the UI thread, until stop().
    explicit JobController(JobWindow& window);
    // Stops a job still running.
    ~JobController();
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    // The tool process started last, also once it has ended; null before the first start.
    std::shared_ptr<ToolProcess> process() const { return process_.get(); }
    // The temporary directory that holds the complete copy of the built-in image, or empty.
    QString temp_firmware_path() const { return temp_firmware_path_.get(); }
    // The directory of a copy of the built-in image still being made, or empty.
    QString copy_in_progress() const { return copy_in_progress_.get(); }

    // The way from a worker to the UI thread (posts run in order; reads wait for the value).
    const std::shared_ptr<UiLink>& link() const { return link_; }

    // Runs the job of `kind` on a new worker thread that nothing waits for, and returns at
    // once. When the thread cannot be started, the job fails through the window's
    // flashing_error(), posted like a worker's result.
    void start(JobKind kind, const JobSetup& setup);

    // The stack size of the threads of later jobs; 0, the default, takes the system's. A size
    // that the system refuses makes the start fail (tests do so on purpose).
    void set_worker_stack_size(uint bytes) { worker_stack_size_ = bytes; }

    // Ends the job, from any thread: every later post and read of its worker is dropped, the
    // tool started last is asked to end (no effect once it has ended), and a complete copy of
    // the built-in image is removed. A copy still being made is left to the worker, which
    // removes it once the copy has returned (finish() does should it never return). A removal
    // that fails is passed over: the window must close. Calling it again does no harm.
    void stop();

    // The end of the program, after the window has gone (or from a thread that ends the
    // program without it): stop(), then gives a worker still running `grace` to wind down,
    // then kills its tool and gives it one more second; should a worker still run then (a copy
    // of the built-in image that does not return, say), removes the copy's directory, complete
    // or not, and leaves the process with `exit_code` at once rather than run static
    // destructors under it. Returns `exit_code` otherwise.
    int finish(int exit_code, std::chrono::milliseconds grace = std::chrono::seconds(2));

    // How many job workers are running in the process now (tests and benchmarks wait on it).
    static int running_workers();

private:
    // Written by the worker, read by the close handler, stop() and finish().
    SharedValue<std::shared_ptr<ToolProcess>> process_;
    SharedValue<QString> temp_firmware_path_;
    // Written by the worker around the copy, read by finish() only: the close handler leaves
    // a copy being made to the worker.
    SharedValue<QString> copy_in_progress_;

    JobWindow& window_;
    // Receives the worker's posts on the UI thread. A wake-up still queued for it once the
    // link has closed runs nothing.
    std::unique_ptr<QObject> post_target_;
    std::shared_ptr<UiLink> link_;
    uint worker_stack_size_ = 0;
};
