/*
 * Draws a progress line on standard error from a thread of its own, while workers only bump atomic
 * counters. The constructor starts the drawing thread when the bar is enabled. The thread waits
 * one second, then redraws every 100 ms under the mutex until finish sets stopping. printLine and
 * the drawer share that mutex and the visible flag, so a printed line first clears the bar and
 * then redraws it. The destructor calls finish; a second call clears nothing and finds no thread
 * to join.
 */
#include "app/ProgressBar.h"

#include <algorithm>

namespace sonoloom::tools::denoise {

namespace {

constexpr auto kDelay = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(100);
constexpr int kWidth = 30;

}  // namespace

ProgressBar::ProgressBar(bool isEnabled, std::size_t fileCount)
    : enabled(isEnabled), files(fileCount), start(std::chrono::steady_clock::now()) {
    if (enabled) {
        drawer = std::thread([this] { run(); });
    }
}

ProgressBar::~ProgressBar() {
    finish();
}

// These counters are atomic, so workers update them without taking the mutex that the drawer holds
// while it draws.
void ProgressBar::addTotal(std::uint64_t frames) {
    totalFrames.fetch_add(frames);
}

void ProgressBar::advance(std::uint64_t frames) {
    doneFrames.fetch_add(frames);
}

void ProgressBar::fileDone() {
    doneFiles.fetch_add(1);
}

void ProgressBar::printLine(std::FILE* stream, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    clearLocked();
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    if (visible) {
        drawLocked();
    }
}

void ProgressBar::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        clearLocked();
        visible = false;
    }
    wake.notify_all();
    if (drawer.joinable()) {
        drawer.join();
    }
}

void ProgressBar::run() {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_until returns true when stopping was set within the first second. The bar then never
    // appears, so a short run prints no progress line.
    if (wake.wait_until(lock, start + kDelay, [this] { return stopping; })) {
        return;
    }
    visible = true;
    while (!stopping) {
        drawLocked();
        wake.wait_for(lock, kRefresh, [this] { return stopping; });
    }
}

// At 50% the bar gets 15 "=" signs, a ">", and 14 spaces, for a width of 30. At 100% it gets 30
// "=" signs and no ">". When the total is 0 the bar reads 0%. The trailing escape sequence erases
// any leftover text from a longer earlier line.
void ProgressBar::drawLocked() {
    const std::uint64_t total = totalFrames.load();
    const std::uint64_t done = doneFrames.load();
    const double fraction =
        total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0.0;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '=');
    if (filled < kWidth) {
        bar += '>';
        bar.append(static_cast<std::size_t>(kWidth - filled - 1), ' ');
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "\r[%s] %3d%%  %zu/%zu files  %.0f s\033[K", bar.c_str(),
                 static_cast<int>(fraction * 100.0), doneFiles.load(), files, elapsed);
    std::fflush(stderr);
}

// Nothing is written while the bar is hidden, so a run with the bar disabled prints lines
// unchanged.
void ProgressBar::clearLocked() {
    if (visible) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

}  // namespace sonoloom::tools::denoise
