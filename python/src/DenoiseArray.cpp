#include "DenoiseArray.h"

#include "AudioArray.h"

#include <sonoloom/denoise/Denoiser.h>

#include <utility>
#include <vector>

namespace py = pybind11;

namespace sonoloom::python {

py::object denoiseArray(const py::array& audio, denoise::Settings settings, bool channelsFirst,
                        bool returnVoiceActivity) {
    const AudioArray input(audio, channelsFirst);
    settings.channels = static_cast<unsigned>(input.channels());
    settings.keepBlockHistory = returnVoiceActivity;
    const AudioLayout layout = input.layout();
    std::vector<float> output;
    std::vector<std::vector<float>> voiceActivity;
    {
        py::gil_scoped_release released;
        denoise::Denoiser denoiser(settings);
        output.reserve(input.frames() * input.channels());
        std::vector<float> scratch;
        denoiser.process(input.interleaved(scratch), input.frames(), output);
        denoiser.finish(output);
        if (returnVoiceActivity) {
            voiceActivity = denoiser.voiceActivity();
        }
    }
    py::array denoised = layout.toArray(std::move(output));
    if (!returnVoiceActivity) {
        return std::move(denoised);
    }
    return py::make_tuple(denoised, layout.voiceActivity(voiceActivity));
}

}  // namespace sonoloom::python
