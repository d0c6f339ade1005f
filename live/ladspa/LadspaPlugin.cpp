// The LADSPA entry point: the mono and the stereo plug-in (see LadspaDescriptors).
#include "LadspaDescriptors.h"

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
    static const sonoloom::live::LadspaDescriptors descriptors;
    return descriptors.get(index);
}
