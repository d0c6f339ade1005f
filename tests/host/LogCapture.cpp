/*
 * Installs a logger sink that keeps only Error-level lines while the object lives, and removes it
 * when the object is destroyed.
 */
#include "LogCapture.h"

LogCapture::LogCapture() {
    sonoloom::Logger::setSink([this](sonoloom::Logger::Level level, const std::string& line) {
        if (level != sonoloom::Logger::Level::Error) return;
        // Logging may happen on any thread, so appends share the mutex with errors().
        std::lock_guard<std::mutex> lock(mutex);
        errorLines.push_back(line);
    });
}

LogCapture::~LogCapture() {
    sonoloom::Logger::setSink(nullptr);
}

std::vector<std::string> LogCapture::errors() const {
    std::lock_guard<std::mutex> lock(mutex);
    return errorLines;
}
