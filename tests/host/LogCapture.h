#pragma once

#include <sonoloom/Logger.h>

#include <mutex>
#include <string>
#include <vector>

// Captures host log lines for the lifetime of the object, then restores the default sink.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> errors() const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> errorLines;
};
