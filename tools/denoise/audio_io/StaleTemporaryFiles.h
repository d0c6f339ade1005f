#pragma once

#include <cstddef>
#include <string>

namespace sonoloom::tools::denoise {

// Temporary files that a killed run left in an output directory: those of this host whose
// process is gone. A resumed run (-n) removes them; files of live processes and of other hosts
// stay.
class StaleTemporaryFiles {
public:
    // Returns how many were removed.
    static std::size_t removeIn(const std::string& directory);
};

}  // namespace sonoloom::tools::denoise
