/*
 * Acts as a minimal host for the built LV2 or LADSPA module: it loads the module, picks the mono
 * or stereo descriptor, and then instantiates, connects, activates, runs, deactivates and cleans
 * up. Entry keeps the descriptor that was found and a HostLog, which supplies the URID map, the
 * log and, if asked, the buf-size option. PluginInstance owns one Entry and one handle. The
 * constructor wires every control to a float holding its fallback value, then activates. set only
 * writes that float. processInto splits interleaved audio into per-channel blocks, runs each block
 * and interleaves the result again.
 */
#include "PluginInstance.h"

#include "LiveDenoiser.h"

#include <ladspa.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace sonoloom::live::test {

namespace {

// Indexed by channels - 1, so channels must be 1 or 2.
const char* const kLv2Uris[] = {"https://sonoloom.dev/lv2/denoise/mono",
                                "https://sonoloom.dev/lv2/denoise/stereo"};
const char* const kLadspaLabels[] = {"sonoloom_denoise_mono", "sonoloom_denoise_stereo"};

void* openModule(const char* path) {
    // RTLD_NOW resolves every symbol at load, so a module with an unresolved symbol fails here,
    // with dlerror's reason in the exception.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
    }
    return module;
}

struct HostLog;

int logPrintf(LV2_Log_Handle self, LV2_URID, const char* format, ...);
int logVprintf(LV2_Log_Handle self, LV2_URID, const char* format, va_list args);

// What a host with the log feature gives: messages collected into a string.
struct HostLog {
    std::string text;
    std::map<std::string, LV2_URID> ids;
    // Ids count from 1 in order of first request; for a URI seen before, emplace returns the
    // existing entry. The first new URI gets 0 + 1 = 1, the next new one gets 2, and a repeat
    // keeps its number.
    LV2_URID_Map map{
        this, [](LV2_URID_Map_Handle self, const char* uri) -> LV2_URID {
            auto& ids = static_cast<HostLog*>(self)->ids;
            return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
        }};
    // The handles in map and log, and the features, point at this object and its members, so a
    // HostLog must stay where it was built.
    LV2_Log_Log log{this, logPrintf, logVprintf};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature logFeature{LV2_LOG__log, &log};
    // buf-size's nominal block length, offered when set.
    int32_t nominalBlock = 0;
    LV2_Options_Option options[2] = {};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    // The list ends at the first null. Slot 2 stays null until offerNominalBlock fills it, and
    // slot 3 is always null.
    const LV2_Feature* features[4] = {&mapFeature, &logFeature, nullptr, nullptr};

    void offerNominalBlock(int32_t frames) {
        nominalBlock = frames;
        // The option's value points at the nominalBlock member, so the plug-in reads the length
        // through this struct when it instantiates.
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      map.map(this, LV2_BUF_SIZE__nominalBlockLength),
                      sizeof(int32_t),
                      map.map(this, LV2_ATOM__Int),
                      &nominalBlock};
        features[2] = &optionsFeature;
    }
};

int logVprintf(LV2_Log_Handle self, LV2_URID, const char* format, va_list args) {
    char line[1024];
    // Messages are cut to 1023 characters plus the terminator. The returned length is the
    // untruncated one, so it can exceed what was appended.
    const int length = std::vsnprintf(line, sizeof line, format, args);
    static_cast<HostLog*>(self)->text += line;
    return length;
}

int logPrintf(LV2_Log_Handle self, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Forwards to logVprintf, so both log entry points append in the same way.
    const int length = logVprintf(self, type, format, args);
    va_end(args);
    return length;
}

}  // namespace

struct PluginInstance::Entry {
    Standard standard;
    const LV2_Descriptor* lv2 = nullptr;
    const LADSPA_Descriptor* ladspa = nullptr;
    HostLog hostLog;

    // Every descriptor is scanned and the last match wins. Only one of lv2 and ladspa is set, and
    // the dispatch methods below choose by whether lv2 is non-null.
    Entry(Standard kind, unsigned channels) : standard(kind) {
        if (kind == Standard::Lv2) {
            void* module = openModule(SONOLOOM_LV2_MODULE);
            auto find = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
            for (uint32_t i = 0; find != nullptr && find(i) != nullptr; ++i) {
                if (std::strcmp(find(i)->URI, kLv2Uris[channels - 1]) == 0) {
                    lv2 = find(i);
                }
            }
        } else {
            void* module = openModule(SONOLOOM_LADSPA_MODULE);
            auto find =
                reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(module, "ladspa_descriptor"));
            for (unsigned long i = 0; find != nullptr && find(i) != nullptr; ++i) {
                if (std::strcmp(find(i)->Label, kLadspaLabels[channels - 1]) == 0) {
                    ladspa = find(i);
                }
            }
        }
        if (lv2 == nullptr && ladspa == nullptr) {
            throw std::runtime_error("the plug-in's descriptor is missing");
        }
    }

    void* instantiate(double rate, bool withLog, int32_t nominalBlock = 0) {
        // The option reaches the plug-in only through hostLog.features, so it is offered only when
        // withLog is also true.
        if (nominalBlock > 0) {
            hostLog.offerNominalBlock(nominalBlock);
        }
        if (lv2 != nullptr) {
            return lv2->instantiate(lv2, rate, SONOLOOM_LV2_BUNDLE,
                                    withLog ? hostLog.features : nullptr);
        }
        // LADSPA gets no features and an integer rate, so 44100.5 becomes 44100.
        return ladspa->instantiate(ladspa, static_cast<unsigned long>(rate));
    }
    void connect(void* handle, std::uint32_t port, float* data) {
        lv2 ? lv2->connect_port(handle, port, data) : ladspa->connect_port(handle, port, data);
    }
    void activate(void* handle) { lv2 ? lv2->activate(handle) : ladspa->activate(handle); }
    void deactivate(void* handle) { lv2 ? lv2->deactivate(handle) : ladspa->deactivate(handle); }
    void run(void* handle, std::size_t frames) {
        lv2 ? lv2->run(handle, static_cast<uint32_t>(frames)) : ladspa->run(handle, frames);
    }
    void cleanup(void* handle) { lv2 ? lv2->cleanup(handle) : ladspa->cleanup(handle); }
};

PluginInstance::PluginInstance(Standard standard, unsigned channels, double rate, bool withLog,
                               std::size_t nominalBlock)
    : entry(new Entry(standard, channels)),
      channelCount(channels),
      controls(static_cast<std::size_t>(Control::Count)),
      inputs(channels),
      outputs(channels) {
    handle = entry->instantiate(rate, withLog, static_cast<int32_t>(nominalBlock));
    if (handle == nullptr) {
        // The text is copied before delete because the log lives inside the Entry. Since the
        // constructor throws, the destructor never runs, so the Entry is freed here.
        const std::string log = entry->hostLog.text;
        delete entry;
        throw std::runtime_error("instantiate failed: " + log);
    }
    const std::uint32_t first = LiveDenoiser::firstControlPort(channels);
    // Ports from first up to the voice-activity port are the controls, in Control order; a
    // Control's index is its port minus first.
    for (std::uint32_t port = first; port < LiveDenoiser::voiceActivityPort(channels); ++port) {
        const auto control = static_cast<Control>(port - first);
        controls[port - first] = rangeOf(control).fallback;
        entry->connect(handle, port, &controls[port - first]);
    }
    entry->connect(handle, LiveDenoiser::voiceActivityPort(channels), &voiceActivityValue);
    entry->connect(handle, LiveDenoiser::latencyPort(channels), &latencyValue);
    // The instance is activated once here. Tests that need a control set before the start call
    // deactivate and then activate.
    entry->activate(handle);
}

PluginInstance::~PluginInstance() {
    entry->deactivate(handle);
    entry->cleanup(handle);
    delete entry;
}

bool PluginInstance::instantiates(Standard standard, unsigned channels, double rate,
                                  std::string& log) {
    // The Entry lives on the stack. It is never activated, so a successful handle needs only
    // cleanup. The log is returned whether or not instantiate succeeds.
    Entry entry(standard, channels);
    void* handle = entry.instantiate(rate, true);
    log = entry.hostLog.text;
    if (handle != nullptr) {
        entry.cleanup(handle);
    }
    return handle != nullptr;
}

void PluginInstance::set(Control control, float value) {
    // The port stays connected to this float, so the plug-in picks up the value at its next run.
    controls[static_cast<std::size_t>(control)] = value;
}

void PluginInstance::activate() {
    entry->activate(handle);
}

void PluginInstance::deactivate() {
    entry->deactivate(handle);
}

std::vector<float> PluginInstance::process(const std::vector<float>& input,
                                           const std::vector<std::size_t>& blocks, bool inPlace) {
    std::vector<float> output(input.size());
    processInto(input, blocks, output, inPlace);
    return output;
}

void PluginInstance::processInto(const std::vector<float>& input,
                                 const std::vector<std::size_t>& blocks, std::vector<float>& output,
                                 bool inPlace) {
    const std::size_t frames = input.size() / channelCount;
    std::size_t largest = 0;
    for (const std::size_t block : blocks) {
        largest = std::max(largest, block);
    }
    for (unsigned c = 0; c < channelCount; ++c) {
        // The buffers only grow, to the largest block, and are reused on later calls.
        if (inputs[c].size() < largest) {
            inputs[c].resize(largest);
            outputs[c].resize(largest);
        }
    }
    std::size_t offset = 0;
    for (std::size_t call = 0; offset < frames; ++call) {
        // Block sizes repeat in a cycle, so blocks must be non-empty and positive. For 10 frames
        // with blocks {4, 3}, the calls take 4, then 3, then min(4, 3) = 3.
        const std::size_t count = std::min(blocks[call % blocks.size()], frames - offset);
        for (unsigned c = 0; c < channelCount; ++c) {
            for (std::size_t i = 0; i < count; ++i) {
                inputs[c][i] = input[(offset + i) * channelCount + c];
            }
            // Audio ports are reconnected before every run. Output c is port channelCount + c. In
            // place, it shares the input buffer.
            entry->connect(handle, c, inputs[c].data());
            entry->connect(handle, channelCount + c,
                           inPlace ? inputs[c].data() : outputs[c].data());
        }
        rusage before{};
        rusage after{};
        // Counts only the minor page faults the calling thread takes inside run, and accumulates
        // them in runFaults.
        getrusage(RUSAGE_THREAD, &before);
        entry->run(handle, count);
        getrusage(RUSAGE_THREAD, &after);
        runFaults += after.ru_minflt - before.ru_minflt;
        for (unsigned c = 0; c < channelCount; ++c) {
            // In place, the plug-in wrote its output over inputs, so the result is read back from
            // there.
            const std::vector<float>& from = inPlace ? inputs[c] : outputs[c];
            for (std::size_t i = 0; i < count; ++i) {
                output[(offset + i) * channelCount + c] = from[i];
            }
        }
        offset += count;
    }
}

}  // namespace sonoloom::live::test
