#pragma once

#include <string>

namespace sonoloom::tools::denoise {

// What `sonoloom-denoise --version` prints. The plug-in exports no version of its own (its
// exports are fixed), so its lines say what is known for certain: the file that was loaded, the
// release it came with when it is the copy built and installed with this tool, and the RNNoise
// release it was built against together with the RNNoise library the loader actually mapped.
class VersionReport {
public:
    // "sonoloom-denoise 0.1.0", printed even when no plug-in can be loaded.
    static std::string toolLine();
    static std::string pluginLines(const std::string& pluginPath, const std::string& rnnoiseFile);
};

}  // namespace sonoloom::tools::denoise
