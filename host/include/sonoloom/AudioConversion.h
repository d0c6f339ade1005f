#pragma once

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/Export.h>

namespace sonoloom {

// Sample conversions between normalised floats and 16-bit integers, scale 32768. Both convert the
// channels and frames that source and destination have in common.
//
// Threads: [any thread], typically the audio thread. Real-time safe: neither allocates, locks,
// logs nor throws.
//
// float to short: round x * 32768 to nearest (ties to even), saturate to [-32768, 32767]; NaN gives
// 0.
SONOLOOM_API void floatToShortInt(const AudioBuffer<float>& source,
                                  AudioBuffer<short>& destination) noexcept;
// short to float: s / 32768, exact. Every 16-bit value survives the round trip unchanged.
SONOLOOM_API void shortIntToFloat(const AudioBuffer<short>& source,
                                  AudioBuffer<float>& destination) noexcept;

}  // namespace sonoloom
