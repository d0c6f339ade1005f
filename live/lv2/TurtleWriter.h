#pragma once

#include <string>

namespace sonoloom::live {

// The bundle's Turtle files, written from the same port table the plug-in uses, so that the two
// never disagree.
class TurtleWriter {
public:
    static constexpr const char* kMonoUri = "https://sonoloom.dev/lv2/denoise/mono";
    static constexpr const char* kStereoUri = "https://sonoloom.dev/lv2/denoise/stereo";

    // manifest.ttl: both plug-ins, their binary and their description file.
    static std::string manifest(const std::string& binary, const std::string& description);
    // The description of both plug-ins: ports, ranges, designations, the stereo port groups.
    static std::string description();

private:
    static std::string plugin(const char* uri, unsigned channels);
};

}  // namespace sonoloom::live
