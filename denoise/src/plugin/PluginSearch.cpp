/*
 * Resolves where a Denoiser loads the plug-in from. locatorFor assembles the search directories
 * from the settings, the library's own location and SONOLOOM_PLUGIN_PATH. find tries the
 * candidates in order with isFile. locate turns a failed search into an error naming the
 * directories and adds the module candidates for the chosen path.
 */
#include "plugin/PluginSearch.h"

#include "plugin/PluginLoader.h"
#include "plugin/PluginLocator.h"
#include "plugin/VadReader.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

namespace sonoloom::denoise {

bool PluginSearch::isFile(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes, while a dangling link or a
    // directory fails.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string PluginSearch::libraryDirectory() {
    Dl_info info{};
    // dladdr on a function of this very code names the object that holds it: the shared library,
    // or the program it is linked into.
    if (::dladdr(reinterpret_cast<void*>(&PluginSearch::libraryDirectory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return ".";
    }
    char resolved[PATH_MAX];
    const std::string path =
        ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

PluginLocator PluginSearch::locatorFor(const Settings& settings) {
    std::vector<std::string> directories = settings.pluginSearchDirectories;
    if (settings.pluginSearchBesideLibrary) {
        const std::string ownDirectory = libraryDirectory();
        directories.push_back(ownDirectory);
        // SONOLOOM_DENOISE_LIB_TO_PLUGINDIR: the installed plug-in directory relative to the
        // installed library's, as the build laid the install out.
        directories.push_back(PluginLocator::join(ownDirectory, SONOLOOM_DENOISE_LIB_TO_PLUGINDIR));
    }
    const char* searchPath = std::getenv("SONOLOOM_PLUGIN_PATH");
    // The variable is read on each call; when it is unset, it counts as empty and contributes no
    // directories.
    return PluginLocator(searchPath != nullptr ? searchPath : "", directories);
}

PluginLocation PluginSearch::find(const Settings& settings) {
    const PluginLocator locator = locatorFor(settings);
    const std::optional<std::string> found = PluginLocator::firstExisting(
        locator.pluginCandidates(settings.pluginPath, PluginLoader::kLibraryName), isFile);
    PluginLocation location;
    location.path = found ? *found : "";
    // searched stays empty for an explicit path, since that path is the only candidate.
    if (settings.pluginPath.empty()) {
        location.searched = locator.getDirectories();
    }
    return location;
}

PluginSearch::Found PluginSearch::locate(const Settings& settings) {
    const PluginLocation location = find(settings);
    if (location.path.empty() && settings.pluginPath.empty()) {
        std::string searched;
        for (const std::string& directory : location.searched) {
            searched += (searched.empty() ? "" : ", ") + directory;
        }
        throw DenoiseError(ErrorCode::PluginNotFound,
                           std::string("plug-in: ") + PluginLoader::kLibraryName +
                               " not found in " + searched +
                               " (add its directory to SONOLOOM_PLUGIN_PATH, or set the "
                               "plug-in path)");
    }
    // A named file that is missing is reported by the loader, with the reason.
    Found result;
    result.pluginPath = location.path.empty() ? settings.pluginPath : location.path;
    result.moduleCandidates =
        locatorFor(settings).moduleCandidates(result.pluginPath, VadReader::kModuleName);
    return result;
}

}  // namespace sonoloom::denoise
