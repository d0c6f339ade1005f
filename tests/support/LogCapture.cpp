/*
 * Installs a sink that appends every host log line to captured under the mutex, so lines logged
 * from several threads stay whole; the readers take the same mutex and return copies.
 */
#include "LogCapture.h"

namespace sonoloom::test {

LogCapture::LogCapture() {
    Logger::setSink([this](Logger::Level level, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        captured.push_back({level, message});
    });
}

// The sink lambda captures this, so it has to be uninstalled here before the object and its mutex
// go.
LogCapture::~LogCapture() {
    Logger::setSink(nullptr);
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
}

std::vector<std::string> LogCapture::errors() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> messages;
    for (const Line& line : captured) {
        if (line.level == Logger::Level::Error) messages.push_back(line.message);
    }
    return messages;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    captured.clear();
}

}  // namespace sonoloom::test
