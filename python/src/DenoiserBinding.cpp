/*
 * Wraps one streaming Denoiser for Python, chunk by chunk. Each entry except latency and
 * pluginPath holds the inUse guard for its duration. process checks that the stream is still
 * usable and that the chunk's channel count matches, then feeds it interruptibly and returns
 * output in the chunk's layout. It remembers that layout so flush can return the tail alike. After
 * flush, or after a signal cut a chunk short, process refuses more input.
 */
#include "DenoiserBinding.h"

#include "AudioArray.h"
#include "InterruptibleRun.h"
#include "UseGuard.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace py = pybind11;

namespace sonoloom::python {
namespace {

denoise::Denoiser makeDenoiser(denoise::Settings settings) {
    // .vad is every block's voice activity since the start.
    settings.keepBlockHistory = true;
    // Loading the plug-in and measuring its delay take a while; other threads may run meanwhile.
    py::gil_scoped_release released;
    return denoise::Denoiser(settings);
}

std::string channelWord(std::size_t channels) {
    // For example, 1 gives "1 channel" and 2 gives "2 channels".
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

}  // namespace

DenoiserBinding::DenoiserBinding(const denoise::Settings& settings, bool channelsFirst)
    : denoiser(makeDenoiser(settings)), channelsFirst(channelsFirst) {}

py::array DenoiserBinding::process(const py::array& chunk) {
    UseGuard guard(inUse);
    if (flushed) {
        throw std::runtime_error(
            "process() after flush(): make a new Denoiser for the next stream");
    }
    if (cutShort) {
        throw std::runtime_error(
            "a call to process() was interrupted part way through its chunk, "
            "so the stream has a gap: make a new Denoiser");
    }
    const AudioArray audio(chunk, channelsFirst);
    // The width is fixed by the settings the Denoiser was built with. A chunk of another width is
    // refused, and the message names the expected axis order.
    const std::size_t channels = denoiser.settings().channels;
    if (audio.channels() != channels) {
        throw py::value_error("a chunk of " + channelWord(audio.channels()) +
                              " for a Denoiser of " + channelWord(channels) +
                              (channelsFirst ? " (chunks are (channels, frames))"
                                             : " (chunks are (frames, channels))"));
    }
    // This is stored before the work, so flush uses the latest chunk's dtype and rank even when
    // that chunk was interrupted.
    lastLayout = audio.layout();
    std::vector<float> output;
    const float* samples = nullptr;
    {
        py::gil_scoped_release released;
        // Reserves room for the most frames this chunk can yield. The interleaving copy into
        // scratch is done while the GIL is off.
        output.reserve(denoiser.maxOutputFrames(audio.frames()) * channels);
        samples = audio.interleaved(scratch);
    }
    try {
        InterruptibleRun::process(denoiser, samples, audio.frames(), output);
    } catch (const py::error_already_set&) {
        // Part of the chunk has already gone in, so the flag makes every later process call refuse
        // instead of continuing past a gap.
        cutShort = true;
        throw;
    }
    return lastLayout->toArray(std::move(output));
}

py::array DenoiserBinding::flush() {
    UseGuard guard(inUse);
    std::vector<float> output;
    // A second flush returns an empty array rather than finishing the denoiser twice.
    if (!flushed) {
        py::gil_scoped_release released;
        denoiser.finish(output);
        flushed = true;
    }
    return outputLayout().toArray(std::move(output));
}

std::size_t DenoiserBinding::latency() const {
    return denoiser.latencyFrames();
}

const std::string& DenoiserBinding::pluginPath() const {
    return denoiser.pluginPath();
}

py::array DenoiserBinding::voiceActivity() {
    UseGuard guard(inUse);
    // Voice activity is always float32 and 2-D, even with one channel, whatever dtype the chunks
    // had.
    const AudioLayout layout(SampleType::Float32, 2, channelsFirst, denoiser.settings().channels);
    return layout.voiceActivity(denoiser.voiceActivity());
}

AudioLayout DenoiserBinding::outputLayout() const {
    if (lastLayout) {
        return *lastLayout;
    }
    // Nothing was processed: float32, in the Denoiser's own layout.
    const std::size_t channels = denoiser.settings().channels;
    // One channel gives a 1-D layout; more give 2-D in the channelsFirst order.
    return AudioLayout(SampleType::Float32, channels == 1 ? 1 : 2, channelsFirst, channels);
}

}  // namespace sonoloom::python
