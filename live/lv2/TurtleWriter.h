#pragma once

#include <string>

namespace sonoloom::live {

struct PluginDescription;

// The bundle's Turtle files, written from the plug-ins' PluginDescription, which the entry point
// reads too, so that the two never disagree.
class TurtleWriter {
public:
    // manifest.ttl: both plug-ins, their binary and their description file.
    static std::string manifest(const std::string& binary, const std::string& description);
    // The description of both plug-ins: ports, ranges, designations, the stereo port groups.
    static std::string description();

private:
    static std::string plugin(const PluginDescription& description);
};

}  // namespace sonoloom::live
