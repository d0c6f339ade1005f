#include <sonoloom/denoise/RateConverter.h>

#include "pipeline/Resampler.h"

namespace sonoloom::denoise {

RateConverter::RateConverter(double inputRate, double outputRate, unsigned channels)
    : resampler(std::make_unique<Resampler>(inputRate, outputRate, channels)) {}

RateConverter::~RateConverter() = default;

void RateConverter::process(const Channels& input, std::size_t offset, std::size_t frames,
                            Channels& output) {
    resampler->process(input, offset, frames, output);
}

void RateConverter::flush(Channels& output) {
    resampler->flush(output);
}

}  // namespace sonoloom::denoise
