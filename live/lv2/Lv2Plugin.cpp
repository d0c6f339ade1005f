// The LV2 entry point: two plug-ins, mono and stereo, on LiveDenoiser; every setting a plain
// control port, no feature required.
#include "InstanceLog.h"
#include "LiveDenoiser.h"
#include "PluginDescription.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <exception>
#include <new>

namespace {

using sonoloom::live::InstanceLog;
using sonoloom::live::LiveDenoiser;

using sonoloom::live::PluginDescription;

// Builds the instance's log from the host's log and URID map features. Both are needed, because
// printf takes the mapped Error type, so if either is missing a default-constructed InstanceLog is
// returned.
InstanceLog hostLog(const LV2_Feature* const* features) {
    const LV2_Log_Log* log = nullptr;
    const LV2_URID_Map* map = nullptr;
    // The loop accepts a null features array as well as an empty one, and stops at the null entry
    // that ends the list.
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature) {
        if (std::strcmp((*feature)->URI, LV2_LOG__log) == 0) {
            log = static_cast<const LV2_Log_Log*>((*feature)->data);
        } else if (std::strcmp((*feature)->URI, LV2_URID__map) == 0) {
            map = static_cast<const LV2_URID_Map*>((*feature)->data);
        }
    }
    if (log == nullptr || map == nullptr) {
        return InstanceLog();
    }
    // The Error type is mapped once here, and the lambda captures only the log pointer and this
    // URID, so no line it writes maps a URI again.
    const LV2_URID error = map->map(map->handle, LV2_LOG__Error);
    return InstanceLog([log, error](const std::string& line) {
        // The line goes in as the argument to "%s", so a percent sign inside it is printed rather
        // than read as a format.
        log->printf(log->handle, error, "%s", line.c_str());
    });
}

// Returns the data of the first feature with this URI. It returns null when the feature is absent
// or the array itself is null.
const void* featureData(const LV2_Feature* const* features, const char* uri) {
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature) {
        if (std::strcmp((*feature)->URI, uri) == 0) {
            return (*feature)->data;
        }
    }
    return nullptr;
}

// Tests for presence only, which is what fixedBlockLength needs, since its data carries nothing.
bool hasFeature(const LV2_Feature* const* features, const char* uri) {
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature) {
        if (std::strcmp((*feature)->URI, uri) == 0) {
            return true;
        }
    }
    return false;
}

// The block length the host says it will use (buf-size's nominalBlockLength option; with
// fixedBlockLength, a minimum equal to the maximum says as much), 0 when it says none.
std::size_t nominalBlockLength(const LV2_Feature* const* features) {
    // Without both the options list and the URID map no option key can be compared, so the length
    // is unknown and 0 is returned.
    const auto* options =
        static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    if (options == nullptr || map == nullptr) {
        return 0;
    }
    // Only options typed atom Int and exactly 4 bytes long are read. An option of any other type
    // or size is passed over as if absent.
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    auto valueOf = [&](const char* uri) -> std::size_t {
        const LV2_URID key = map->map(map->handle, uri);
        // The options array ends at an entry whose key is 0.
        for (auto option = options; option->key != 0; ++option) {
            if (option->key == key && option->type == atomInt && option->size == sizeof(int32_t)) {
                const int32_t value = *static_cast<const int32_t*>(option->value);
                // A zero or negative length counts as none.
                return value > 0 ? static_cast<std::size_t>(value) : 0;
            }
        }
        return 0;
    };
    // The nominal length wins when given. Otherwise, with fixedBlockLength, min 64 and max 64 give
    // 64, while min 64 and max 1024 give 0; equal bounds without fixedBlockLength also give 0.
    if (const std::size_t nominal = valueOf(LV2_BUF_SIZE__nominalBlockLength)) {
        return nominal;
    }
    const std::size_t smallest = valueOf(LV2_BUF_SIZE__minBlockLength);
    return hasFeature(features, LV2_BUF_SIZE__fixedBlockLength) &&
                   smallest == valueOf(LV2_BUF_SIZE__maxBlockLength)
               ? smallest
               : 0;
}

// One instantiate per channel count, so each descriptor builds its own kind of denoiser. The catch
// keeps an exception from leaving through the C callback, and logs it; null tells the host
// instantiation failed.
template <unsigned Channels>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    const InstanceLog log = hostLog(features);
    try {
        return new LiveDenoiser(rate, Channels, log, nominalBlockLength(features));
    } catch (const std::exception& error) {
        log.error(error.what());
        return nullptr;
    }
}

// These callbacks cast the handle back to the LiveDenoiser that instantiate allocated. cleanup
// deletes it, so nothing may use the handle after that.
void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<LiveDenoiser*>(instance)->connectPort(port, static_cast<float*>(data));
}

void activate(LV2_Handle instance) {
    static_cast<LiveDenoiser*>(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames) {
    static_cast<LiveDenoiser*>(instance)->run(frames);
}

void deactivate(LV2_Handle instance) {
    static_cast<LiveDenoiser*>(instance)->deactivate();
}

void cleanup(LV2_Handle instance) {
    delete static_cast<LiveDenoiser*>(instance);
}

// The plug-in offers no extension interface, whatever the host asks for.
const void* extensionData(const char*) {
    return nullptr;
}

}  // namespace

// Index 0 is mono and 1 is stereo. The URIs come from PluginDescription, as the Turtle writer's
// do, so the two agree.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    static const LV2_Descriptor descriptors[] = {
        {PluginDescription::forChannels(1).lv2Uri, instantiate<1>, connectPort, activate, run,
         deactivate, cleanup, extensionData},
        {PluginDescription::forChannels(2).lv2Uri, instantiate<2>, connectPort, activate, run,
         deactivate, cleanup, extensionData},
    };
    // Null past the last descriptor ends the host's enumeration.
    return index < 2 ? &descriptors[index] : nullptr;
}
