#include <sonoloom/Logger.h>

#include <cstdio>
#include <mutex>

namespace sonoloom {

namespace {

struct LoggerState {
    std::mutex mutex;  // serialises lines and sink changes
    Logger::Sink sink;
};

LoggerState& state() {
    // Never destroyed: plug-ins may log from their own static destructors.
    static LoggerState* instance = new LoggerState;
    return *instance;
}

}  // namespace

void Logger::debug(const std::string& message) {
    write(Level::Debug, message);
}
void Logger::info(const std::string& message) {
    write(Level::Info, message);
}
void Logger::warning(const std::string& message) {
    write(Level::Warning, message);
}
void Logger::error(const std::string& message) {
    write(Level::Error, message);
}

void Logger::setSink(Sink sink) {
    LoggerState& logger = state();
    std::lock_guard<std::mutex> lock(logger.mutex);
    logger.sink = std::move(sink);
}

const char* Logger::levelName(Level level) {
    switch (level) {
        case Level::Debug:
            return "debug";
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "unknown";
}

void Logger::write(Level level, const std::string& message) {
    LoggerState& logger = state();
    std::lock_guard<std::mutex> lock(logger.mutex);
    if (logger.sink) {
        logger.sink(level, message);
        return;
    }
    std::string line = std::string("[sonoloom ") + levelName(level) + "] " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace sonoloom
