#pragma once

#include <string>

namespace sonoloom::audiofile {

// The PEAK chunk of an AIFF file carries the time it was written; cleared, the same input gives
// the same bytes on every run.
class AiffPeakStamp {
public:
    // Zeroes the time stamp of the file's PEAK chunk, found among its header chunks. False when
    // the file cannot be read or written back or has no PEAK chunk there.
    static bool clear(const std::string& path);
};

}  // namespace sonoloom::audiofile
