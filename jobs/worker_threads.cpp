#include "jobs/worker_threads.h"

#include <QThread>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

namespace {

// QThread rather than std::thread: QProcess needs a thread that Qt started for its socket
// notifiers. Finished threads are deleted by the next start and by a successful wait.
struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    std::list<std::unique_ptr<QThread>> threads;

    void delete_finished() {
        for (auto it = threads.begin(); it != threads.end();) {
            if ((*it)->isFinished()) {
                (*it)->wait();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// Never destroyed: a worker may still finish while the process runs its exit handlers.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

void start_worker(std::function<void()> body) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.delete_finished();
    ++r.running;
    auto thread = std::unique_ptr<QThread>(QThread::create([body = std::move(body)]() mutable {
        body();
        body = nullptr; // release what the job held before it counts as finished
        Registry& reg = registry();
        std::lock_guard done(reg.mutex);
        --reg.running;
        reg.idle.notify_all();
    }));
    thread->start();
    r.threads.push_back(std::move(thread));
}

int running_workers() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

bool wait_for_workers(std::chrono::milliseconds limit) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (!r.idle.wait_for(lock, limit, [&] { return r.running == 0; }))
        return false;
    for (const auto& thread : r.threads)
        thread->wait(); // every body has returned; the threads are only winding down
    r.threads.clear();
    return true;
}
