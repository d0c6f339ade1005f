/*
 * Spreads one call's task indices over the calling thread and borrowed helper threads. runTasks
 * publishes the call under the mutex and increments generation. Every participant then pulls
 * indices from the shared atomic counter in work until the counter passes count. Helpers wait on
 * wake for a new generation with their id below participants, signal done when the last busy one
 * finishes, and exit only once the destructor sets stopping. The first exception a task throws is
 * kept and rethrown after every joined thread is done.
 */
#include "pipeline/ChannelWorkers.h"

#include <sonoloom/denoise/CoreBudget.h>

#include <algorithm>

namespace sonoloom::denoise {

// Clamping to at least 1 means a thread count of 0 runs every task on the caller.
ChannelWorkers::ChannelWorkers(unsigned threads, CoreBudget* coreBudget)
    : maxThreads(std::max(1u, threads)), budget(coreBudget) {}

ChannelWorkers::~ChannelWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

void ChannelWorkers::runTasks(std::size_t taskCount, TaskCall taskCall, void* taskContext) {
    const std::size_t useful = std::min<std::size_t>(taskCount, maxThreads);
    // For example, 6 tasks with maxThreads 4 gives useful = 4 and asks the budget for 3 helpers;
    // it may grant fewer.
    unsigned extra = useful > 1 ? static_cast<unsigned>(useful - 1) : 0;
    if (extra > 0 && budget != nullptr) {
        extra = budget->tryTake(extra);
    }
    // With no helpers granted, the tasks run in order on the caller without any locking.
    if (extra == 0) {
        for (std::size_t index = 0; index < taskCount; ++index) {
            taskCall(taskContext, index);
        }
        return;
    }
    try {
        // Threads persist across calls and are created only up to extra. If one fails to start,
        // the borrowed cores are returned before the exception leaves.
        startHelpers(extra);
    } catch (...) {
        if (budget != nullptr) {
            budget->give(extra);
        }
        throw;
    }

    {
        std::lock_guard<std::mutex> lock(mutex);
        call = taskCall;
        context = taskContext;
        count = taskCount;
        next.store(0, std::memory_order_relaxed);
        failure = nullptr;
        // Only helpers with an id below extra may join, so a call never uses more helpers than it
        // borrowed.
        participants = extra;
        ++generation;
    }
    wake.notify_all();
    work();

    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Every task is taken: a helper that has not woken up yet need not (on a busy machine it
        // may wait for a time slice for milliseconds); only those already at work are waited for.
        participants = 0;
        done.wait(lock, [this] { return busyHelpers == 0; });
        error = failure;
        failure = nullptr;
    }
    if (budget != nullptr) {
        budget->give(extra);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void ChannelWorkers::startHelpers(unsigned wanted) {
    while (helpers.size() < wanted) {
        const auto id = static_cast<unsigned>(helpers.size());
        helpers.emplace_back([this, id] { helperLoop(id); });
    }
}

void ChannelWorkers::helperLoop(unsigned id) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Comparing against seen makes each helper join a generation at most once.
        wake.wait(lock, [&] { return stopping || (generation != seen && id < participants); });
        if (stopping) {
            return;
        }
        seen = generation;
        // busyHelpers rises under the mutex before the helper starts work, so runTasks waits for
        // this helper once it has joined.
        ++busyHelpers;
        lock.unlock();
        work();
        lock.lock();
        if (--busyHelpers == 0) {
            done.notify_one();
        }
    }
}

void ChannelWorkers::work() {
    // fetch_add hands out each index exactly once. call, context and count were written under the
    // mutex before the wake.
    for (std::size_t index; (index = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        try {
            call(context, index);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
}

}  // namespace sonoloom::denoise
