#include "app/SideOutputList.h"

#include "jobs/VadCsvWriter.h"

#include <stdexcept>

namespace sonoloom::tools::denoise {

const std::vector<SideOutputRow>& SideOutputList::rows() {
    // In the order the checks name them: a run's first problem is reported first.
    static const std::vector<SideOutputRow> list{
        {{"--vad", ".csv", "write the same voice-activity file", "the voice-activity file",
          /*needsVoiceActivity=*/true, /*needsInput=*/true, /*needsBlockHistory=*/true,
          VadCsvWriter::writeSideOutput},
         &Options::vadPath},
        // Drawn from the audio as it streams through the job (JobVisuals), with the report's
        // pictures.
        {{"--spectrogram", ".png", "draw the same picture", "the spectrogram",
          /*needsVoiceActivity=*/false, /*needsInput=*/false, /*needsBlockHistory=*/true, nullptr},
         &Options::spectrogramPath},
    };
    return list;
}

const SideOutputRow& SideOutputList::find(const std::string& option) {
    for (const SideOutputRow& row : rows()) {
        if (option == row.kind.option) {
            return row;
        }
    }
    throw std::logic_error("no side output " + option);
}

}  // namespace sonoloom::tools::denoise
