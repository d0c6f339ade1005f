/*
 * Passes the library's warning and error log lines to a host callback; an empty sink clears the
 * logger's sink.
 */
#include <sonoloom/denoise/HostLog.h>

#include <sonoloom/Logger.h>

#include <utility>

namespace sonoloom::denoise {

void setHostLogSink(HostLogSink sink) {
    if (!sink) {
        Logger::setSink({});
        return;
    }
    // The sink is moved into the lambda, so the logger keeps its own callable.
    Logger::setSink([sink = std::move(sink)](Logger::Level level, const std::string& line) {
        if (level == Logger::Level::Warning || level == Logger::Level::Error) {
            sink(line);
        }
    });
}

}  // namespace sonoloom::denoise
