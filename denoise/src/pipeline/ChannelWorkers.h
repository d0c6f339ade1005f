#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sonoloom::denoise {

class CoreBudget;

// Runs the channels of one file side by side, one chunk at a time: run(count, task) calls
// task(0) .. task(count - 1) on the calling thread and on helper threads of its own, and returns
// once all of them are done, so everything the tasks wrote is the caller's again. Threads meet
// once per chunk (thousands of frames), never per 10 ms block. Which thread runs a channel does not
// matter to its output: each task owns its channel's state and nothing else.
//
// Helpers start the first time they are needed; each call uses only as many as it can borrow
// from the run's CoreBudget, so a job with no spare cores runs every task on its own thread.
// Steady state: no allocation per call.
class ChannelWorkers {
public:
    // maxThreads: the most threads one call uses, the caller's included. budget may be null: then
    // up to maxThreads - 1 helpers are used on every call.
    ChannelWorkers(unsigned maxThreads, CoreBudget* budget);
    ~ChannelWorkers();

    ChannelWorkers(const ChannelWorkers&) = delete;
    ChannelWorkers& operator=(const ChannelWorkers&) = delete;

    // Rethrows the first exception a task threw, once all tasks are done.
    template <typename Task>
    void run(std::size_t count, Task& task) {
        runTasks(
            count, [](void* context, std::size_t index) { (*static_cast<Task*>(context))(index); },
            &task);
    }

private:
    using TaskCall = void (*)(void*, std::size_t);

    void runTasks(std::size_t count, TaskCall call, void* context);
    void startHelpers(unsigned wanted);
    void helperLoop(unsigned id);
    // Takes task indices until none are left.
    void work();

    const unsigned maxThreads;
    CoreBudget* const budget;
    std::vector<std::thread> helpers;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    // Guarded by mutex: the call being run, and how far along it is.
    std::uint64_t generation = 0;
    unsigned participants = 0;  // helpers 0 .. participants - 1 may still join this call
    unsigned busyHelpers = 0;   // helpers that joined it and are not done
    bool stopping = false;
    std::exception_ptr failure;

    // Written before a call is announced under the mutex; read by the threads it wakes.
    TaskCall call = nullptr;
    void* context = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
};

}  // namespace sonoloom::denoise
