#pragma once

#include <sonoloom/Export.h>

#include <functional>
#include <string>

namespace sonoloom {

// Host log. One call writes one line. By default lines go to standard error; a host can install its
// own sink (tests capture lines with it, an Android host sends them to logcat).
// Thread-safe; a sink runs without any logger lock held. Never log from the audio thread.
class SONOLOOM_API Logger {
public:
    enum class Level { Debug, Info, Warning, Error };
    using Sink = std::function<void(Level, const std::string&)>;

    static void debug(const std::string& message);
    static void info(const std::string& message);
    static void warning(const std::string& message);
    static void error(const std::string& message);

    // Replaces the sink; an empty sink restores the standard-error default.
    static void setSink(Sink sink);
    static const char* levelName(Level level);

private:
    static void write(Level level, const std::string& message);
};

}  // namespace sonoloom
