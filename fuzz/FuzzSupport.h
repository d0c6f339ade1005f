#pragma once

// Shared by the fuzz targets: building host values from fuzz input, and a loud failure that
// libFuzzer reports as a crash with the input that caused it.

#include <sonoloom/SLAny.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sonoloom::fuzz {

// Aborts, so that libFuzzer saves the input. Used for broken invariants, not for refused input.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: fuzz invariant failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                      \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Any SLAny kind, nested up to `depth` maps or lists deep. Getters and setters too: a host may
// pass anything through setValue.
inline SLAny makeAny(FuzzedDataProvider& data, int depth = 3) {
    switch (data.ConsumeIntegralInRange<int>(0, 8)) {
        case 0:
            return SLAny();
        case 1:
            return SLAny(data.ConsumeBool());
        case 2:
            return SLAny(data.ConsumeIntegral<std::int64_t>());
        case 3:
            return SLAny(data.ConsumeFloatingPoint<double>());
        case 4:
            return SLAny(data.ConsumeRandomLengthString(64));
        case 5: {
            SLAnyMap map;
            const int entries = depth > 0 ? data.ConsumeIntegralInRange<int>(0, 4) : 0;
            for (int i = 0; i < entries; ++i) {
                std::string key = data.ConsumeRandomLengthString(16);
                map.set(key, makeAny(data, depth - 1));
            }
            return SLAny(map);
        }
        case 6: {
            SLAnyList list;
            const int items = depth > 0 ? data.ConsumeIntegralInRange<int>(0, 4) : 0;
            for (int i = 0; i < items; ++i) list.push_back(makeAny(data, depth - 1));
            return SLAny(list);
        }
        case 7: {
            const bool value = data.ConsumeBool();
            return SLAny(SLAnyGetter([value]() -> Result<SLAny> { return SLAny(value); }));
        }
        default:
            return SLAny(SLAnySetter([](const SLAny&) -> Result<void> { return Result<void>(); }));
    }
}

}  // namespace sonoloom::fuzz
