// The command line parser with arbitrary arguments (NUL-separated in the input, drawn mostly from
// the tool's own options so that values reach their parsers). A bad command line may only end in
// ToolError (Usage); an accepted one is consistent.

#include "FuzzSupport.h"
#include "app/ArgumentParser.h"
#include "common/ToolError.h"

#include <string>
#include <vector>

using namespace sonoloom::tools::denoise;
using sonoloom::audiofile::ExitCode;

namespace {

const char* const kWords[] = {
    "-",
    "-y",
    "-n",
    "-q",
    "-j",
    "-o",
    "-a",
    "-r",
    "--raw",
    "--container",
    "--sample-format",
    "--vad",
    "--gate",
    "--gate-hold",
    "--gate-lookback",
    "--gate-per-channel",
    "--spectrogram",
    "--spectrogram-size",
    "--spectrogram-range",
    "--report",
    "--report-sample",
    "--files-from",
    "--shard",
    "--manifest",
    "--bypass",
    "--keep-latency",
    "--strict",
    "--plugin",
    "--help",
    "--version",
    "auto",
    "12",
    "-0",
    "0.5",
    "48000:2:f32",
    "wav",
    "in.wav",
    "out.flac",
    "1/4",
    "800x450",
    "1.5:",
    "nan",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    std::vector<std::string> arguments;
    while (data.remaining_bytes() > 0 && arguments.size() < 16) {
        if (data.ConsumeBool()) {
            arguments.emplace_back(
                kWords[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)]);
        } else {
            arguments.push_back(data.ConsumeRandomLengthString(32));
        }
    }
    try {
        const Options options = ArgumentParser::parse(arguments);
        FUZZ_CHECK(!(options.overwrite && options.skipExisting));
        if (options.shardCount != 0) {
            FUZZ_CHECK(options.shardIndex < options.shardCount);
        }
    } catch (const ToolError& error) {
        FUZZ_CHECK(error.getCode() == ExitCode::Usage);
    }
    return 0;
}
