#pragma once

#include <ladspa.h>

#include <string>
#include <vector>

namespace sonoloom::live {

// The LADSPA descriptors of the mono and the stereo plug-in (see PluginDescription), with the
// port tables they point to, made once when the library is loaded.
class LadspaDescriptors {
public:
    LadspaDescriptors();
    // Null past the last.
    const LADSPA_Descriptor* get(unsigned long index) const;

private:
    struct Table {
        std::vector<LADSPA_PortDescriptor> kinds;
        std::vector<std::string> names;
        std::vector<const char*> namePointers;
        std::vector<LADSPA_PortRangeHint> hints;
        LADSPA_Descriptor descriptor{};
    };
    static void fill(Table& table, unsigned channels);

    Table mono;
    Table stereo;
};

}  // namespace sonoloom::live
