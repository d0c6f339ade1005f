#pragma once

#include <stdexcept>
#include <string>

namespace sonoloom::tools::denoise {

// The name every message starts with.
inline constexpr const char* kProgramName = "sonoloom-denoise";

// Exit statuses of sonoloom-denoise; each bad-input case has its own so that scripts can tell them
// apart.
enum class ExitCode : int {
    Success = 0,
    Failure = 1,            // anything else: write error, unsupported output format, plug-in fault
    Usage = 2,              // unknown or malformed option
    InputMissing = 3,       // no such file
    InputUnreadable = 4,    // cannot be read, or not audio that libsndfile reads
    InputEmpty = 5,         // audio file without frames
    InputTruncated = 6,     // file ends before its header says it does
    OutputDirUnusable = 7,  // output directory missing or not writable
    OutputIsInput = 8,      // output would overwrite the input
    PluginNotFound = 9,     // plug-in library, extension or node type not found
    OutputExists = 10,      // an output exists and neither -y nor -n was given
    // Ended by a signal: 128 + the signal, as a shell reports it (this value stands for any of
    // them inside the tool; InterruptSignals::exitStatus() has the real one).
    Hangup = 129,       // SIGHUP
    Interrupted = 130,  // SIGINT
    BrokenPipe = 141,   // standard output's reader went away (128 + SIGPIPE); no message
    Terminated = 143,   // SIGTERM
};

// A failure that ends one file's job (or the whole run) with a one-line message and an exit status.
// The message is complete, without the program name: "in.wav: no such file".
class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code(code) {}

    ExitCode getCode() const { return code; }

private:
    ExitCode code;
};

}  // namespace sonoloom::tools::denoise
