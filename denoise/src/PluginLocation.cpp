/*
 * Finds the plugin for the given settings by handing them to PluginSearch.
 */
#include <sonoloom/denoise/PluginLocation.h>

#include "plugin/PluginSearch.h"

namespace sonoloom::denoise {

PluginLocation locatePlugin(const Settings& settings) {
    return PluginSearch::find(settings);
}

}  // namespace sonoloom::denoise
