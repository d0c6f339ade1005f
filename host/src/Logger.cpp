#include <sonoloom/Logger.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace sonoloom {

namespace {

struct LoggerState {
    std::mutex mutex;  // guards the sink pointer; never held while a sink runs
    std::shared_ptr<const Logger::Sink> sink;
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
    auto shared = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(logger.mutex);
    logger.sink = std::move(shared);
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
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard<std::mutex> lock(logger.mutex);
        sink = logger.sink;
    }
    // Outside the lock, so a sink may itself log or replace the sink.
    if (sink) {
        (*sink)(level, message);
        return;
    }
    // One write per line keeps concurrent lines from interleaving.
    std::string line = std::string("[sonoloom ") + levelName(level) + "] " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace sonoloom
