/*
 * Builds the text that --version prints, from compile-time version macros and the libsndfile
 * version reported at run time.
 */
#include "app/VersionReport.h"

#include <sndfile.h>

namespace sonoloom::tools::denoise {

std::string VersionReport::toolLine() {
    return "sonoloom-denoise " SONOLOOM_DENOISE_VERSION "\n";
}

std::string VersionReport::pluginLines(const std::string& pluginPath,
                                       const std::string& rnnoiseFile) {
    std::string text = "plug-in: " + pluginPath + "\n";
    text += "plug-in version: " SONOLOOM_DENOISE_VERSION
            " if it is the copy built with this tool (the plug-in reports no version)\n";
    text +=
        "RNNoise: " SONOLOOM_RNNOISE_BUILD_VERSION " (the release the plug-in was built against)";
    // An empty rnnoiseFile means no RNNoise library was loaded, and the line says so instead of
    // naming a file.
    text += rnnoiseFile.empty() ? std::string(", no RNNoise library loaded")
                                : ", loaded from " + rnnoiseFile;
    text += "\n";
    // sf_version_string is called at run time, so it names the libsndfile the program is actually
    // linked with.
    text += std::string("libsndfile: ") + sf_version_string() + "\n";
    return text;
}

}  // namespace sonoloom::tools::denoise
