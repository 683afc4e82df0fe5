#include "jobs/job_controller.h"

#include "core/temp_copy.h"

#include <QFileInfo>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>

namespace {

// The job threads of the process. QThread rather than std::thread: QProcess needs a thread
// that Qt started for its socket notifiers. A thread is never joined by the window; finished
// ones are deleted by the next start and by a successful wait.
//
// The registry lives for the whole process and is never destroyed, unlike the controller that
// uses it: a worker may still be finishing when the controller has gone, or while the
// process runs its exit handlers, and a QThread must not be deleted by its own thread.
class WorkerRegistry {
public:
    static WorkerRegistry& instance() {
        static auto* registry = new WorkerRegistry;
        return *registry;
    }

    // Runs `body` on a new thread; false when the thread could not be started.
    bool start(std::function<void()> body, uint stack_size) {
        std::lock_guard lock(mutex_);
        delete_finished();
        auto thread =
            std::unique_ptr<QThread>(QThread::create([this, body = std::move(body)]() mutable {
                body();
                body = nullptr; // release what the job held before it counts as finished
                std::lock_guard done(mutex_);
                --running_;
                idle_.notify_all();
            }));
        thread->setStackSize(stack_size);
        thread->start();
        // QThread::start() reports no failure (Qt writes a warning with the system's reason):
        // a thread that was made is running, or has finished, which it cannot do before the
        // lock held here is released.
        if (!thread->isRunning() && !thread->isFinished())
            return false; // the body, and what the job held, go with the thread
        ++running_;
        threads_.push_back(std::move(thread));
        return true;
    }

    int running() {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // Waits until no worker runs or `limit` has passed; true when none runs.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!idle_.wait_for(lock, limit, [this] { return running_ == 0; }))
            return false;
        for (const auto& thread : threads_)
            thread->wait(); // every body has returned; the threads are only winding down
        threads_.clear();
        return true;
    }

private:
    void delete_finished() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if ((*it)->isFinished()) {
                (*it)->wait();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    std::list<std::unique_ptr<QThread>> threads_;
};

} // namespace

JobController::JobController(JobWindow& window)
    : window_(window), post_target_(std::make_unique<QObject>()),
      link_(std::make_shared<UiLink>(post_target_.get())) {}

JobController::~JobController() {
    stop();
}

void JobController::start(JobKind kind, const JobSetup& setup) {
    // The worker holds handles only, and reaches the window only through the link: it may
    // outlive both.
    JobRunner runner(link_, &window_, setup, {process_, temp_firmware_path_, copy_in_progress_});
    if (!WorkerRegistry::instance().start(
            [runner = std::move(runner), kind]() mutable { runner.run(kind); },
            worker_stack_size_)) {
        // Qt does not say why; the wording is that of the worker's own failure texts.
        link_->post([window = &window_] {
            window->flashing_error(QStringLiteral("The job's worker thread could not be started"));
        });
    }
}

void JobController::stop() {
    // Closing the link first: a worker that starts a tool after this moment sees it and stops
    // that tool itself. The tool is read only now, since the job may just have started one.
    // The link, the cells and the tool's handle are safe to use from any thread.
    link_->close();
    if (const auto tool = process_.get())
        tool->terminate();
    const QString dir = temp_firmware_path_.get();
    if (!dir.isEmpty() && QFileInfo::exists(dir))
        failure_removing_tree(dir); // a directory the worker removed first is no failure
}

int JobController::finish(int exit_code, std::chrono::milliseconds grace) {
    using namespace std::chrono_literals;
    stop(); // no effect when the window's end has stopped the job already
    WorkerRegistry& workers = WorkerRegistry::instance();
    if (workers.wait(grace))
        return exit_code;
    if (const auto tool = process_.get())
        tool->kill();
    if (workers.wait(1s))
        return exit_code;
    // The worker will not remove its copy now: a failure here is passed over, as in stop().
    for (const QString& dir : {copy_in_progress_.get(), temp_firmware_path_.get()}) {
        if (!dir.isEmpty())
            failure_removing_tree(dir);
    }
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

int JobController::running_workers() {
    return WorkerRegistry::instance().running();
}
