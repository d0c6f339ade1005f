#include "app/PluginDirectories.h"

#include <unistd.h>

#include <filesystem>

namespace sonoloom::tools::denoise {

std::vector<std::string> PluginDirectories::besideTheTool() {
    const std::string executable = executableDirectory();
    // SONOLOOM_DENOISE_INSTALLED_PLUGIN_DIR: where an installed tree keeps the plug-in, relative
    // to the installed executable's directory, as the build laid the install out.
    return {executable, join(executable, SONOLOOM_DENOISE_INSTALLED_PLUGIN_DIR)};
}

std::string PluginDirectories::join(const std::string& directory, const std::string& relative) {
    std::string joined =
        (std::filesystem::path(directory) / relative).lexically_normal().generic_string();
    while (joined.size() > 1 && joined.back() == '/') {
        joined.pop_back();
    }
    return joined;
}

std::string PluginDirectories::executableDirectory() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return ".";
    }
    const std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace sonoloom::tools::denoise
