#pragma once

#include <sonoloom/denoise/PluginLocation.h>
#include <sonoloom/denoise/Settings.h>

#include <string>
#include <vector>

namespace sonoloom::denoise {

// Where a Denoiser finds the plug-in and its voice-activity module (see Settings::pluginPath):
// Settings::pluginPath alone when set, else the first libSonoloomRNNoise.so in each entry of
// SONOLOOM_PLUGIN_PATH, each of Settings::pluginSearchDirectories, beside libSonoloomDenoise.so and
// in the installed plug-in directory next to it.
class PluginLocator;

class PluginSearch {
public:
    struct Found {
        std::string pluginPath;
        std::vector<std::string> moduleCandidates;
    };

    // Throws DenoiseError (PluginNotFound) naming the directories when no plug-in is found.
    static Found locate(const Settings& settings);
    // The same search, without loading or throwing: the path is empty when nothing is found.
    static PluginLocation find(const Settings& settings);

    // The directory libSonoloomDenoise.so (or the program it is linked into) was loaded from.
    static std::string libraryDirectory();

    // Whether path names a regular file (or a link to one): a candidate worth loading.
    static bool isFile(const std::string& path);

private:
    static PluginLocator locatorFor(const Settings& settings);
};

}  // namespace sonoloom::denoise
