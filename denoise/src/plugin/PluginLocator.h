#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::denoise {

// Where the tool looks for the plug-in and for its voice-activity module. Without --plugin, the
// directories are, in order: each entry of SONOLOOM_PLUGIN_PATH (colon-separated; empty entries
// ignored), the executable's own directory (a build tree keeps everything there) and the
// installed plug-in directory relative to it (bin/../lib/sonoloom/plugins in an installed tree).
// Pure: the caller passes the executable's directory and the variable's value in.
class PluginLocator {
public:
    PluginLocator(const std::string& executableDirectory, const std::string& searchPath,
                  const std::string& installedPluginDirectory);
    // Each entry of searchPath, then each of `directories`, in order.
    PluginLocator(const std::string& searchPath, const std::vector<std::string>& directories);

    // No directory twice, none with a trailing slash.
    const std::vector<std::string>& getDirectories() const { return directories; }

    // A path given with --plugin is the only candidate; otherwise the library in each directory.
    std::vector<std::string> pluginCandidates(const std::string& explicitPath,
                                              const std::string& libraryName) const;

    // A module that must match the loaded plug-in: beside it first, then in each directory.
    std::vector<std::string> moduleCandidates(const std::string& loadedPluginPath,
                                              const std::string& moduleName) const;

    static std::optional<std::string> firstExisting(
        const std::vector<std::string>& candidates,
        const std::function<bool(const std::string&)>& exists);

    // "/opt/x/bin" + "../lib" is "/opt/x/lib": ".." and "." of the relative part resolved
    // lexically (the executable's directory has no symbolic links left). An absolute second
    // part stands alone.
    static std::string join(const std::string& directory, const std::string& relative);

private:
    void add(const std::string& directory);

    std::vector<std::string> directories;
};

}  // namespace sonoloom::denoise
