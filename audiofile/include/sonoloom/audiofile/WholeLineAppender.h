#pragma once

#include <sonoloom/audiofile/Export.h>

#include <string>

namespace sonoloom::audiofile {

/// Appends one line to a file opened with O_APPEND so that it is there whole or not at all: a
/// write cut short (full disk, file-size limit) is undone.
class SONOLOOM_AUDIOFILE_API WholeLineAppender {
public:
    /// line ends in '\n'. Returns 0, or the errno of the failure.
    static int append(int descriptor, const std::string& line);
    /// False for a file whose last line was cut (by an earlier run): the next line must start on a
    /// new one. True for an empty file and for one that cannot be read.
    static bool endsInNewline(int descriptor);

private:
    /// Takes back the `written` bytes just appended, when nothing was appended after them.
    static void undo(int descriptor, std::size_t written);
};

}  // namespace sonoloom::audiofile
