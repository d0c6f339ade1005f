#pragma once

#include <sonoloom/Logger.h>

#include <mutex>
#include <string>
#include <vector>

namespace sonoloom::test {

// Captures host log lines for the lifetime of the object, then restores the default sink.
class LogCapture {
public:
    struct Line {
        Logger::Level level;
        std::string message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, in order.
    std::vector<Line> lines() const;
    // The messages of the error lines so far.
    std::vector<std::string> errors() const;
    void clear();

private:
    mutable std::mutex mutex;
    std::vector<Line> captured;
};

}  // namespace sonoloom::test
