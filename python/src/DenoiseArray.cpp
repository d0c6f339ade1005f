/*
 * Denoises one whole array in a single pass. The channel count is put into the settings, then the
 * denoiser is built and fed with the GIL released, interruptibly through InterruptibleRun. Once
 * finished, the output is rebuilt in the input's layout. Voice activity, when asked for, is taken
 * before the denoiser is destroyed and shaped the same way.
 */
#include "DenoiseArray.h"

#include "AudioArray.h"
#include "InterruptibleRun.h"

#include <sonoloom/denoise/Denoiser.h>

#include <optional>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace sonoloom::python {

py::object denoiseArray(const py::array& audio, denoise::Settings settings, bool channelsFirst,
                        bool returnVoiceActivity) {
    const AudioArray input(audio, channelsFirst);
    settings.channels = static_cast<unsigned>(input.channels());
    settings.keepBlockHistory = returnVoiceActivity;
    // The whole recording is at hand: `auto` hears all of it before it chooses.
    settings.wholeRecording = true;
    const AudioLayout layout = input.layout();
    std::vector<float> output;
    std::vector<std::vector<float>> voiceActivity;
    std::vector<float> scratch;
    const float* samples = nullptr;
    // An optional lets construction and destruction both happen inside GIL-free blocks, and the
    // reset ends the denoiser before any arrays are built.
    std::optional<denoise::Denoiser> denoiser;
    {
        py::gil_scoped_release released;
        denoiser.emplace(settings);
        output.reserve(input.frames() * input.channels());
        samples = input.interleaved(scratch);
    }
    // Takes the GIL itself between pieces. A signal throws here, before finish, and the partial
    // output is discarded.
    InterruptibleRun::process(*denoiser, samples, input.frames(), output);
    {
        py::gil_scoped_release released;
        denoiser->finish(output);
        if (returnVoiceActivity) {
            voiceActivity = denoiser->voiceActivity();
        }
        denoiser.reset();
    }
    py::array denoised = layout.toArray(std::move(output));
    if (!returnVoiceActivity) {
        return std::move(denoised);
    }
    return py::make_tuple(denoised, layout.voiceActivity(voiceActivity));
}

}  // namespace sonoloom::python
