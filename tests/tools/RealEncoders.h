#pragma once

#include "TestAudio.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

// Files as real programs (ffmpeg, lame, sox, flac) write them, with ffmpeg's decode as the oracle
// of what they hold.

// A deterministic test signal: two tones and seeded noise, peak 0.5, each channel its own, written
// as 16-bit PCM WAV (what encoders are most often given).
void writeSource(const std::string& path, int rate, int channels, double seconds);

// Runs command[0] (looked up in PATH) with the rest as arguments, wherever "IN" and "OUT" stand
// for in and out. Fails the test, naming the command and its errors, unless it exits with 0.
::testing::AssertionResult runEncoder(std::vector<std::string> command, const std::string& in,
                                      const std::string& out);

// What ffmpeg decodes from path (`ffmpeg -i path`, the first audio stream, as 32-bit floats at the
// stream's rate and channel count); `format` forces its demuxer (-f) when not empty.
struct Decoded {
    Audio audio;
    std::string errors;  // ffmpeg's own complaints, empty for a file it reads cleanly
};
Decoded ffmpegDecode(const std::string& path, const std::string& format = "");

// sonoloom-denoise with the filter off (--bypass), written as 32-bit float WAV to out: the samples
// it read, as it read them.
struct PassedThrough {
    ToolRun run;
    Audio audio;  // empty when the run failed
};
PassedThrough passThrough(const std::string& input, const std::string& out,
                          const std::vector<std::string>& options = {});

// Same rate, channels and frame count as the oracle, and the samples line up with it: no lag, and
// the difference's RMS at most `tolerance` of the oracle's (0 for lossless data read alike; lossy
// decoders differ a little, in places more: see the MP3 table).
::testing::AssertionResult matchesDecode(const Audio& ours, const Audio& oracle,
                                         double tolerance = 1e-6);

}  // namespace sonoloom::tools::denoise::test
