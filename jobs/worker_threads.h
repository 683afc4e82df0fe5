// Background threads for jobs.
//
// A job's thread is detached: nothing joins it, and the window can go while it runs. So that
// the process still ends cleanly, the threads are counted, and main() gives the ones still
// running a short grace period after the event loop has ended (their tools have been told to
// stop by then) before it leaves the process without running static destructors.
#pragma once

#include <chrono>
#include <functional>

// Runs `body` on a new detached thread and returns at once.
void start_worker(std::function<void()> body);

// How many workers are running now.
int running_workers();

// Waits until no worker runs or `limit` has passed; true when none runs.
bool wait_for_workers(std::chrono::milliseconds limit);
