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
class ProgressBar : public JobProgress {
public:
    ProgressBar(bool enabled, std::size_t files);
    ~ProgressBar() override;

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Input frames a job is going to read (0 when unknown).
    void addTotal(std::uint64_t frames) override;
    void advance(std::uint64_t frames) override;
    void fileDone() override;

    // Writes one line to stream, above the bar.
    void printLine(std::FILE* stream, const std::string& line);
    // Removes the bar for good.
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
