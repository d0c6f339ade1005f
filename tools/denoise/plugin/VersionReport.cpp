/*
 * Produces version text. The tool, plug-in and RNNoise versions come from build-time macros, the
 * libsndfile version is asked at run time, and a loaded library's path is found by walking the
 * process's loaded objects with dl_iterate_phdr.
 */
#include "plugin/VersionReport.h"

#include <link.h>
#include <sndfile.h>

#include <climits>
#include <cstdlib>

namespace sonoloom::tools::denoise {

namespace {

struct LibrarySearch {
    std::string baseName;
    std::string path;
};

// Called once per loaded object; returning 1 stops the walk, so the first object whose file name
// matches is kept.
int matchLibrary(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<LibrarySearch*>(data);
    const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const std::size_t slash = name.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
    // A match needs the file name to start with baseName, so a base name also matches names that
    // carry a version suffix after it.
    if (fileName.rfind(search->baseName, 0) != 0) {
        return 0;
    }
    char resolved[PATH_MAX];
    // realpath resolves symbolic links; when it fails, the name as loaded is kept.
    search->path = ::realpath(name.c_str(), resolved) != nullptr ? resolved : name;
    return 1;
}

}  // namespace

std::string VersionReport::loadedLibrary(const std::string& baseName) {
    LibrarySearch search{baseName, {}};
    ::dl_iterate_phdr(matchLibrary, &search);
    // Empty when no loaded object matched.
    return search.path;
}

std::string VersionReport::toolLine() {
    return "sonoloom-denoise " SONOLOOM_DENOISE_VERSION "\n";
}

std::string VersionReport::pluginVersion() {
    return SONOLOOM_DENOISE_VERSION;
}

std::string VersionReport::rnnoiseVersion() {
    const std::string version = SONOLOOM_RNNOISE_BUILD_VERSION;
    // The build's "unknown" placeholder becomes an empty string for callers.
    return version == "unknown" ? std::string() : version;
}

std::string VersionReport::pluginLines(const std::string& pluginPath,
                                       const std::string& rnnoiseFile) {
    std::string text = "plug-in: " + pluginPath + "\n";
    text += "plug-in version: " + pluginVersion() +
            " if it is the copy built with this tool (the plug-in reports no version)\n";
    text +=
        "RNNoise: " SONOLOOM_RNNOISE_BUILD_VERSION " (the release the plug-in was built against)";
    // An empty file path means no RNNoise library was found loaded.
    text += rnnoiseFile.empty() ? std::string(", no RNNoise library loaded")
                                : ", loaded from " + rnnoiseFile;
    text += "\n";
    text += std::string("libsndfile: ") + sf_version_string() + "\n";
    return text;
}

}  // namespace sonoloom::tools::denoise
