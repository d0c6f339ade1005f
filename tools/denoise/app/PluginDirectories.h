#pragma once

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// Where the tool keeps the plug-in and its voice-activity module, after SONOLOOM_PLUGIN_PATH: the
// executable's own directory (a build tree keeps everything there), then the installed plug-in
// directory relative to it (bin/../lib/sonoloom/plugins in an installed tree).
class PluginDirectories {
public:
    static std::vector<std::string> besideTheTool();

private:
    // "/opt/x/bin" + "../lib" is "/opt/x/lib", resolved lexically; an absolute second part
    // stands alone.
    static std::string join(const std::string& directory, const std::string& relative);
    static std::string executableDirectory();
};

}  // namespace sonoloom::tools::denoise
