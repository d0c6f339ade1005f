#pragma once

#include <sonoloom/denoise/Export.h>
#include <sonoloom/denoise/Settings.h>

#include <string>
#include <vector>

namespace sonoloom::denoise {

/// Where a Denoiser made with some settings would find libSonoloomRNNoise.so: the same search (see
/// Settings::pluginPath), without loading anything, for a program that reports a missing plug-in in
/// its own words.
struct PluginLocation {
    /// The plug-in's file name, as it is looked for in each directory.
    static constexpr const char* kLibraryName = "libSonoloomRNNoise.so";

    /// The plug-in found; empty when none is (or when Settings::pluginPath names no file).
    std::string path;
    /// The directories searched, in order, each once; empty when Settings::pluginPath is set.
    std::vector<std::string> searched;
};

/// Thread contract: any thread; reads SONOLOOM_PLUGIN_PATH and the file system.
SONOLOOM_DENOISE_API PluginLocation locatePlugin(const Settings& settings);

}  // namespace sonoloom::denoise
