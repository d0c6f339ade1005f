#pragma once

#include "jobs/JobProgress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace sonoloom::tools::denoise {

// The progress line on standard error, shared by every worker. It appears only when enabled (a
// terminal, no --quiet) and only once the run has taken a second; lines printed meanwhile go
// through printLine so that they do not tear it.
//
// Threads: the main thread makes it and finishes it once the workers are joined; the workers and
// their channel threads count and print through it at the same time. A drawer thread of its own
// redraws the line.
class ProgressBar : public JobProgress {
public:
    // [main thread] Starts the drawer when enabled.
    ProgressBar(bool enabled, std::size_t files);
    // [main thread] As finish().
    ~ProgressBar() override;

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // [any thread] Lock-free. Input frames a job is going to read (0 when unknown).
    void addTotal(std::uint64_t frames) override;
    // [any thread] Lock-free; cheap enough for every block a job reads.
    void advance(std::uint64_t frames) override;
    // [any thread] Lock-free.
    void fileDone() override;

    // [any thread] Writes one line to stream, above the bar; takes the bar's lock, so lines of
    // several workers come out whole and in turn.
    void printLine(std::FILE* stream, const std::string& line);
    // [main thread] Removes the bar for good and joins the drawer; not while another thread may
    // call finish() too.
    void finish();

private:
    void run();
    void drawLocked();
    void clearLocked();

    const bool enabled;
    const std::size_t files;
    const std::chrono::steady_clock::time_point start;
    std::atomic<std::uint64_t> totalFrames{0};
    std::atomic<std::uint64_t> doneFrames{0};
    std::atomic<std::size_t> doneFiles{0};

    std::mutex mutex;  // guards the terminal line and the fields below
    std::condition_variable wake;
    bool visible = false;
    bool stopping = false;
    std::thread drawer;
};

}  // namespace sonoloom::tools::denoise
