#pragma once

#include <sonoloom/audiofile/RawFormat.h>

#include <sonoloom/denoise/Settings.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// What the command line asked for. ArgumentParser fills it and checks it for consistency.
struct Options {
    // Files to denoise; "-" is standard input. Empty: the built-in example.
    std::vector<std::string> inputs;
    // The single-file form's output ("-" is standard output); empty when outputDir is used.
    std::string output;
    // -o DIR: every output goes there, named after its input.
    std::string outputDir;
    // Empty: libSonoloomRNNoise.so beside the executable.
    std::string pluginPath;
    std::optional<audiofile::RawFormat> raw;
    std::optional<int> container;     // SF_FORMAT_* major type (plus Ogg codec) for the outputs
    std::optional<int> sampleFormat;  // SF_FORMAT_* subtype for the outputs
    // --vad: a CSV file, or a directory when there are several inputs.
    std::string vadPath;
    // -a, --gate and their companions: how hard the noise is removed, in the library's fields of
    // that name (the attenuation limit and the gate; the rest stay at their defaults here).
    sonoloom::denoise::Settings strength;
    // --spectrogram: a PNG file, or a directory when there are several inputs.
    std::string spectrogramPath;
    // --spectrogram-range START:END in seconds; no end: to the end of the file.
    double spectrogramStart = 0.0;
    std::optional<double> spectrogramEnd;
    // --spectrogram-size WIDTHxHEIGHT of the pictures, in pixels.
    int spectrogramWidth = 1600;
    int spectrogramHeight = 900;
    // --report DIR: the HTML report of the run; --report-sample N: pictures and players for at
    // most N of its files (0: all).
    std::string reportDir;
    unsigned reportSample = 0;
    unsigned jobs = 0;  // 0: one worker per core
    // -r: directory inputs are walked, their outputs mirror the tree under outputDir.
    bool recursive = false;
    // --files-from: more inputs, listed one a line or as JSONL ("-": standard input).
    std::string filesFrom;
    // --shard K/N: this worker's slice of the inputs, K from 0 (see ShardSelector).
    std::uint64_t shardIndex = 0;
    std::uint64_t shardCount = 1;
    // --manifest: a JSONL file that gets one line per finished input.
    std::string manifestPath;
    // -n: an input whose output exists is skipped.
    bool skipExisting = false;
    // -y: existing outputs are replaced. Without -y or -n the run refuses them (OutputGuard).
    bool overwrite = false;
    // --strict: a truncated input is refused instead of processed up to its end.
    bool strict = false;
    bool keepLatency = false;
    bool bypass = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

}  // namespace sonoloom::tools::denoise
