#pragma once

#include <sonoloom/audiofile/Export.h>

#include <stdexcept>
#include <string>

namespace sonoloom::audiofile {

/// What a failure means to the one who asked, as the front ends report it: each value is the exit
/// status sonoloom-denoise ends with for it, so that a command line passes it on as it is and
/// scripts can tell the bad-input cases apart; Python maps them to its own exceptions.
enum class ExitCode : int {
    Success = 0,
    Failure = 1,          ///< anything else: write error, unsupported output format, plug-in fault
    Usage = 2,            ///< unknown or malformed option
    InputMissing = 3,     ///< no such file
    InputUnreadable = 4,  ///< cannot be read, or not audio that libsndfile reads
    InputEmpty = 5,       ///< audio file without frames
    InputTruncated = 6,   ///< file ends before its header says it does
    OutputDirUnusable = 7,  ///< output directory missing or not writable
    OutputIsInput = 8,      ///< output would overwrite the input
    PluginNotFound = 9,     ///< plug-in library, extension or node type not found
    OutputExists = 10,      ///< an output exists and neither -y nor -n was given
    /// Ended by a signal: 128 + the signal, as a shell reports it (this value stands for any of
    /// them; InterruptSignals::exitStatus() has the real one).
    Hangup = 129,       ///< SIGHUP
    Interrupted = 130,  ///< SIGINT
    BrokenPipe = 141,   ///< standard output's reader went away (128 + SIGPIPE); no message
    Terminated = 143,   ///< SIGTERM
};

/// A failure that ends one file's reading or writing (or a whole run) with a one-line message and
/// its ExitCode. The message is complete, without a program name: "in.wav: no such file".
class SONOLOOM_AUDIOFILE_API FileError : public std::runtime_error {
public:
    /// `message`: complete, without a program name.
    FileError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code(code) {}

    /// What the failure means, as an exit status.
    ExitCode getCode() const { return code; }

private:
    ExitCode code;
};

}  // namespace sonoloom::audiofile
