#include "LadspaDescriptors.h"

#include "InstanceLog.h"
#include "LiveControls.h"
#include "LiveDenoiser.h"
#include "PluginDescription.h"

#include <cmath>
#include <exception>

namespace sonoloom::live {

namespace {

LADSPA_Handle instantiate(const LADSPA_Descriptor* descriptor, unsigned long rate) {
    try {
        return new LiveDenoiser(
            static_cast<double>(rate),
            descriptor->UniqueID == PluginDescription::forChannels(2).ladspaId ? 2 : 1);
    } catch (const std::exception& error) {
        InstanceLog().error(error.what());
        return nullptr;
    }
}

void connectPort(LADSPA_Handle instance, unsigned long port, LADSPA_Data* data) {
    static_cast<LiveDenoiser*>(instance)->connectPort(static_cast<std::uint32_t>(port), data);
}

void activate(LADSPA_Handle instance) {
    static_cast<LiveDenoiser*>(instance)->activate();
}

void run(LADSPA_Handle instance, unsigned long frames) {
    static_cast<LiveDenoiser*>(instance)->run(frames);
}

void deactivate(LADSPA_Handle instance) {
    static_cast<LiveDenoiser*>(instance)->deactivate();
}

void cleanup(LADSPA_Handle instance) {
    delete static_cast<LiveDenoiser*>(instance);
}

// LADSPA defaults are a few fixed points of the range; the ranges are chosen so that the
// defaults are among them. A toggle takes no other hint than DEFAULT_0 or DEFAULT_1 (ladspa.h).
// GStreamer makes every toggle a boolean that starts false, whatever its default: a toggle that
// is on by default ("enabled") is an integer from 0 to 1 instead, or GStreamer would bypass.
LADSPA_PortRangeHintDescriptor hintOf(const ControlRange& range) {
    const LADSPA_PortRangeHintDescriptor bounded =
        LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE;
    if (range.toggle) {
        return range.fallback > 0.5f ? bounded | LADSPA_HINT_INTEGER | LADSPA_HINT_DEFAULT_1
                                     : LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0;
    }
    if (range.fallback == range.minimum) {
        return bounded | LADSPA_HINT_DEFAULT_MINIMUM;
    }
    if (range.fallback == range.maximum) {
        return bounded | LADSPA_HINT_DEFAULT_MAXIMUM;
    }
    return bounded | LADSPA_HINT_DEFAULT_LOW;
}

}  // namespace

LadspaDescriptors::LadspaDescriptors() {
    fill(mono, 1);
    fill(stereo, 2);
}

const LADSPA_Descriptor* LadspaDescriptors::get(unsigned long index) const {
    if (index == 0) {
        return &mono.descriptor;
    }
    return index == 1 ? &stereo.descriptor : nullptr;
}

void LadspaDescriptors::fill(Table& table, unsigned channels) {
    const PluginDescription& plugin = PluginDescription::forChannels(channels);
    using Kind = PluginDescription::PortKind;
    for (const PluginDescription::Port& port : plugin.ports) {
        switch (port.kind) {
            case Kind::AudioInput:
                table.kinds.push_back(LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO);
                table.hints.push_back({0, 0.0f, 0.0f});
                break;
            case Kind::AudioOutput:
                table.kinds.push_back(LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO);
                table.hints.push_back({0, 0.0f, 0.0f});
                break;
            case Kind::ControlInput:
                table.kinds.push_back(LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL);
                table.hints.push_back(
                    {hintOf(*port.range), port.range->minimum, port.range->maximum});
                break;
            case Kind::ControlOutput:
                table.kinds.push_back(LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL);
                // The voice activity from 0 to 1; the latency a whole number of frames.
                table.hints.push_back(
                    port.symbol == "latency"
                        ? LADSPA_PortRangeHint{LADSPA_HINT_INTEGER, 0.0f, 0.0f}
                        : LADSPA_PortRangeHint{
                              LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE, 0.0f, 1.0f});
                break;
        }
        // Audio ports by their names; controls by their LV2 symbols: PipeWire's filter-chain
        // names LADSPA controls by port name, so one filter graph serves both plug-ins, and
        // FFmpeg and sox look for "latency".
        table.names.push_back(port.kind == Kind::AudioInput || port.kind == Kind::AudioOutput
                                  ? port.name
                                  : port.symbol);
    }
    for (const std::string& name : table.names) {
        table.namePointers.push_back(name.c_str());
    }

    LADSPA_Descriptor& d = table.descriptor;
    d.UniqueID = plugin.ladspaId;
    d.Label = plugin.ladspaLabel;
    d.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
    d.Name = plugin.name;
    d.Maker = "Sonoloom";
    d.Copyright = "None";
    d.PortCount = plugin.ports.size();
    d.PortDescriptors = table.kinds.data();
    d.PortNames = table.namePointers.data();
    d.PortRangeHints = table.hints.data();
    d.instantiate = instantiate;
    d.connect_port = connectPort;
    d.activate = activate;
    d.run = run;
    d.deactivate = deactivate;
    d.cleanup = cleanup;
}

}  // namespace sonoloom::live
