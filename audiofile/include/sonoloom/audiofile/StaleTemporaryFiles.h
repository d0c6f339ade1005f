#pragma once

#include <sonoloom/audiofile/Export.h>

#include <cstddef>
#include <string>

namespace sonoloom::audiofile {

/// Temporary files that a killed run left in an output directory: those of this host whose
/// process id is gone here and that no writer holds locked (AtomicFile locks its temporary file
/// while it writes). A resumed run (-n)
/// removes them; files of live writers, whatever their PID namespace, and of other hosts stay.
class SONOLOOM_AUDIOFILE_API StaleTemporaryFiles {
public:
    /// Returns how many were removed.
    static std::size_t removeIn(const std::string& directory);
};

}  // namespace sonoloom::audiofile
