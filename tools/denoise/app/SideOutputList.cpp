/*
 * Holds the fixed table of per-input side outputs, one row for --vad and one for --spectrogram,
 * and looks rows up by option name. row pairs a SideOutputKind with a Text option entry that
 * stores the value into the given Options member. rows builds the table on its first call and
 * returns the same vector afterward, so references into it stay valid. find walks the table in
 * order.
 */
#include "app/SideOutputList.h"

#include "jobs/VadCsvWriter.h"

#include <stdexcept>

namespace sonoloom::tools::denoise {

SideOutputRow SideOutputList::row(const SideOutputKind& kind, const char* valueName,
                                  std::string Options::*path, const char* help,
                                  const char* example) {
    // Each row is a Text option whose value goes into the given member through path. The entry's
    // other pointer slots are left null and its flag is false.
    return {kind,
            {nullptr, kind.option, valueName, OptionKind::Text, nullptr, path, nullptr,
             "a file name", false, help, nullptr, example}};
}

// The list is a function-local static, built once on the first call; --vad needs voice activity
// and the input, while --spectrogram has no writer here.
const std::vector<SideOutputRow>& SideOutputList::rows() {
    // In the order --help lists them and the checks name them.
    static const std::vector<SideOutputRow> list{
        row({"--vad", ".csv", "write the same voice-activity file", "the voice-activity file",
             /*needsVoiceActivity=*/true, /*needsInput=*/true, /*needsBlockHistory=*/true,
             VadCsvWriter::writeSideOutput},
            "FILE.csv", &Options::vadPath,
            "write time and voice-activity probability per 10 ms block,\n"
            "with the block's level before and after (and the limit and\n"
            "gate gain when used); a directory with several inputs: one CSV\n"
            "per input",
            "talk.csv"),
        // Drawn from the audio as it streams through the job (JobVisuals), as the report's
        // pictures are.
        row({"--spectrogram", ".png", "draw the same picture", "the spectrogram",
             /*needsVoiceActivity=*/false, /*needsInput=*/false, /*needsBlockHistory=*/true,
             nullptr},
            "FILE.png", &Options::spectrogramPath,
            "picture of the input above the output (mel frequency\n"
            "scale, dB colours) and the voice activity below them (a\n"
            "directory with several inputs: one picture per input)",
            "talk.png"),
    };
    // The vector is returned by reference and lives until the program ends.
    return list;
}

const SideOutputRow& SideOutputList::find(const std::string& option) {
    for (const SideOutputRow& side : rows()) {
        if (option == side.kind.option) {
            return side;
        }
    }
    // An unknown option name is a programming mistake, not a user's, so this throws logic_error
    // rather than ToolError.
    throw std::logic_error("no side output " + option);
}

}  // namespace sonoloom::tools::denoise
