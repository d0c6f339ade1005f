/*
 * Generates the LV2 bundle's Turtle text from the PluginDescription list, with no state of its
 * own. manifest names every plug-in with its binary and its description file. description joins
 * the shared prefix block with one block per plug-in from plugin. plugin writes the stereo port
 * groups when needed, the plug-in's optional features and supported options, then one port node
 * per entry of description.ports. Each port node's index is its position in that vector, and its
 * extra properties depend on whether the port has a range or is the voice-activity or latency
 * port.
 */
#include "TurtleWriter.h"

#include "LiveControls.h"
#include "LiveDenoiser.h"
#include "PluginDescription.h"

#include <sstream>

namespace sonoloom::live {

namespace {

const char* const kPrefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Fixed notation with one decimal always writes a decimal point, so 12 becomes "12.0" and Turtle
// reads it as a decimal rather than an integer. Values with more decimals are rounded to one.
std::string number(float value) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << value;
    return text.str();
}

// A control with no unit gives null, and the caller then writes no units:unit.
const char* unitOf(Control control) {
    switch (control) {
        case Control::AttenuationLimit:
            return "units:db";
        case Control::GateHold:
        case Control::GateLookback:
            return "units:ms";
        default:
            return nullptr;
    }
}

}  // namespace

std::string TurtleWriter::manifest(const std::string& binary, const std::string& description) {
    std::ostringstream out;
    out << kPrefixes;
    // Each plug-in gets its own subject, pointing to the same binary and description file.
    for (const PluginDescription* plugin : PluginDescription::all()) {
        out << "<" << plugin->lv2Uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary
            << "> ;\n    rdfs:seeAlso <" << description << "> .\n\n";
    }
    return out.str();
}

std::string TurtleWriter::description() {
    // The prefixes are written once at the top, ahead of every plug-in block.
    std::string text = kPrefixes;
    for (const PluginDescription* description : PluginDescription::all()) {
        text += plugin(*description);
    }
    return text;
}

std::string TurtleWriter::plugin(const PluginDescription& description) {
    std::ostringstream out;
    const std::string uri = description.lv2Uri;
    const bool stereo = description.channels > 1;
    const std::string groupIn = uri + "#in";
    const std::string groupOut = uri + "#out";
    // Port groups are written only for more than one channel. The output group names the input
    // group as its pg:source.
    if (stereo) {
        out << "<" << groupIn << ">\n    a pg:InputGroup , pg:StereoGroup ;\n"
            << "    lv2:symbol \"in\" ;\n    rdfs:label \"Input\" .\n\n";
        out << "<" << groupOut << ">\n    a pg:OutputGroup , pg:StereoGroup ;\n"
            << "    lv2:symbol \"out\" ;\n    rdfs:label \"Output\" ;\n"
            << "    pg:source <" << groupIn << "> .\n\n";
    }
    out << "<" << uri << ">\n    a lv2:Plugin , lv2:FilterPlugin ;\n"
        << "    doap:name \"" << description.name << "\" ;\n"
        << "    lv2:minorVersion 1 ;\n    lv2:microVersion 0 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , log:log , urid:map , opts:options ,\n"
        << "        bufsz:fixedBlockLength ;\n"
        << "    opts:supportedOption bufsz:nominalBlockLength , bufsz:minBlockLength ,\n"
        << "        bufsz:maxBlockLength ;\n";
    if (stereo) {
        out << "    pg:mainInput <" << groupIn << "> ;\n    pg:mainOutput <" << groupOut << "> ;\n";
    }
    out << "    lv2:port ";
    // Indexed by port.channel, so 0 is left and 1 is right. It is used only for stereo audio
    // ports, whose channel must be 0 or 1.
    const char* sides[] = {"left", "right"};
    using Kind = PluginDescription::PortKind;
    // lv2:index is the vector position, so the order of description.ports is the port numbering
    // the host uses when connecting ports.
    for (std::size_t index = 0; index < description.ports.size(); ++index) {
        const PluginDescription::Port& port = description.ports[index];
        const bool input = port.kind == Kind::AudioInput || port.kind == Kind::ControlInput;
        const bool audio = port.kind == Kind::AudioInput || port.kind == Kind::AudioOutput;
        // The first port opens with "[" and each later one with " , [", which forms one
        // comma-separated list of blank nodes under lv2:port.
        out << (index == 0 ? "[\n" : " , [\n") << "        a "
            << (input ? "lv2:InputPort" : "lv2:OutputPort") << " , "
            << (audio ? "lv2:AudioPort" : "lv2:ControlPort") << " ;\n        lv2:index " << index
            << " ;\n        lv2:symbol \"" << port.symbol << "\" ;\n        lv2:name \""
            << port.name << "\"";
        if (audio && stereo) {
            out << " ;\n        pg:group <" << (input ? groupIn : groupOut)
                << "> ;\n        lv2:designation pg:" << sides[port.channel];
        }
        if (const ControlRange* range = port.range) {
            // A ranged port is a control input. Its Control value is its distance from the first
            // control port: if that were port 4, port 6 would be Control value 2.
            const auto control =
                static_cast<Control>(index - LiveDenoiser::firstControlPort(description.channels));
            out << " ;\n        lv2:default " << number(range->fallback)
                << " ;\n        lv2:minimum " << number(range->minimum)
                << " ;\n        lv2:maximum " << number(range->maximum);
            if (range->toggle) {
                out << " ;\n        lv2:portProperty lv2:toggled";
            }
            // The enabled control is designated lv2:enabled so the host can use it as the bypass
            // switch.
            if (control == Control::Enabled) {
                out << " ;\n        lv2:designation lv2:enabled";
            }
            if (const char* unit = unitOf(control)) {
                out << " ;\n        units:unit " << unit;
            }
        } else if (index == description.voiceActivityPort()) {
            out << " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0";
        } else if (index == description.latencyPort()) {
            out << " ;\n        lv2:designation lv2:latency ;\n"
                << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                << "        lv2:minimum 0 ;\n        lv2:maximum 192000 ;\n"
                << "        units:unit units:frame";
        }
        out << "\n    ]";
    }
    // Closes the port list and the plug-in subject.
    out << " .\n\n";
    return out.str();
}

}  // namespace sonoloom::live
