#pragma once

#include <string>

namespace sonoloom::denoise {

// What the dynamic loader has mapped into the process.
class LoadedLibrary {
public:
    // The resolved file of the loaded shared object whose file name starts with baseName
    // ("librnnoise.so"); empty when none is loaded.
    static std::string find(const std::string& baseName);
};

}  // namespace sonoloom::denoise
