#include "TurtleWriter.h"

#include "LiveControls.h"
#include "LiveDenoiser.h"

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

std::string number(float value) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << value;
    return text.str();
}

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
    for (const char* uri : {kMonoUri, kStereoUri}) {
        out << "<" << uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary
            << "> ;\n    rdfs:seeAlso <" << description << "> .\n\n";
    }
    return out.str();
}

std::string TurtleWriter::description() {
    return kPrefixes + plugin(kMonoUri, 1) + plugin(kStereoUri, 2);
}

std::string TurtleWriter::plugin(const char* uri, unsigned channels) {
    std::ostringstream out;
    const bool stereo = channels > 1;
    const std::string groupIn = std::string(uri) + "#in";
    const std::string groupOut = std::string(uri) + "#out";
    if (stereo) {
        out << "<" << groupIn << ">\n    a pg:InputGroup , pg:StereoGroup ;\n"
            << "    lv2:symbol \"in\" ;\n    rdfs:label \"Input\" .\n\n";
        out << "<" << groupOut << ">\n    a pg:OutputGroup , pg:StereoGroup ;\n"
            << "    lv2:symbol \"out\" ;\n    rdfs:label \"Output\" ;\n"
            << "    pg:source <" << groupIn << "> .\n\n";
    }
    out << "<" << uri << ">\n    a lv2:Plugin , lv2:FilterPlugin ;\n"
        << "    doap:name \"Sonoloom RNNoise denoiser" << (stereo ? " (stereo)" : "") << "\" ;\n"
        << "    lv2:minorVersion 1 ;\n    lv2:microVersion 0 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , log:log , urid:map , opts:options ,\n"
        << "        bufsz:fixedBlockLength ;\n"
        << "    opts:supportedOption bufsz:nominalBlockLength , bufsz:minBlockLength ,\n"
        << "        bufsz:maxBlockLength ;\n";
    if (stereo) {
        out << "    pg:mainInput <" << groupIn << "> ;\n    pg:mainOutput <" << groupOut << "> ;\n";
    }
    out << "    lv2:port ";
    const char* sides[] = {"left", "right"};
    const char* names[] = {" L", " R"};
    bool firstPort = true;
    auto open = [&](std::uint32_t index, const char* kinds, const std::string& symbol,
                    const std::string& name) {
        out << (firstPort ? "[\n" : " , [\n");
        firstPort = false;
        out << "        a " << kinds << " ;\n        lv2:index " << index
            << " ;\n        lv2:symbol \"" << symbol << "\" ;\n        lv2:name \"" << name << "\"";
    };
    for (int output = 0; output < 2; ++output) {
        for (unsigned c = 0; c < channels; ++c) {
            const std::string base = output ? "out" : "in";
            open(output * channels + c,
                 output ? "lv2:OutputPort , lv2:AudioPort" : "lv2:InputPort , lv2:AudioPort",
                 stereo ? base + "_" + (c == 0 ? "l" : "r") : base,
                 std::string(output ? "Output" : "Input") + (stereo ? names[c] : ""));
            if (stereo) {
                out << " ;\n        pg:group <" << (output ? groupOut : groupIn)
                    << "> ;\n        lv2:designation pg:" << sides[c];
            }
            out << "\n    ]";
        }
    }
    const std::uint32_t first = LiveDenoiser::firstControlPort(channels);
    for (std::uint32_t port = first; port < LiveDenoiser::voiceActivityPort(channels); ++port) {
        const auto control = static_cast<Control>(port - first);
        const ControlRange& range = rangeOf(control);
        open(port, "lv2:InputPort , lv2:ControlPort", range.symbol, range.name);
        out << " ;\n        lv2:default " << number(range.fallback) << " ;\n        lv2:minimum "
            << number(range.minimum) << " ;\n        lv2:maximum " << number(range.maximum);
        if (range.toggle) {
            out << " ;\n        lv2:portProperty lv2:toggled";
        }
        if (control == Control::Enabled) {
            out << " ;\n        lv2:designation lv2:enabled";
        }
        if (const char* unit = unitOf(control)) {
            out << " ;\n        units:unit " << unit;
        }
        out << "\n    ]";
    }
    open(LiveDenoiser::voiceActivityPort(channels), "lv2:OutputPort , lv2:ControlPort",
         "voice_activity", "Voice activity");
    out << " ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0\n    ]";
    open(LiveDenoiser::latencyPort(channels), "lv2:OutputPort , lv2:ControlPort", "latency",
         "Latency");
    out << " ;\n        lv2:designation lv2:latency ;\n"
        << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
        << "        lv2:minimum 0 ;\n        lv2:maximum 192000 ;\n"
        << "        units:unit units:frame\n    ] .\n\n";
    return out.str();
}

}  // namespace sonoloom::live
