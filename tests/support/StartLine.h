#pragma once

#include <atomic>
#include <thread>

namespace sonoloom::test {

// Holds every thread of a test until all of them have arrived, so that their work really overlaps
// instead of the first thread finishing before the last one starts.
class StartLine {
public:
    explicit StartLine(int count) : waiting(count) {}
    void arriveAndWait() {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting;
};

}  // namespace sonoloom::test
