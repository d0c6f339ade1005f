#include "app/ArgumentParser.h"

#include "app/ToolError.h"
#include "app/VisualOptionParser.h"
#include "audio_io/FormatNames.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace sonoloom::tools::denoise {

namespace {

ToolError usageError(const std::string& message) {
    return ToolError(ExitCode::Usage, message + " (see --help)");
}

// Strict decimal: digits only, no sign, no spaces, no trailing text.
bool parseUnsigned(const std::string& text, unsigned long long maximum, unsigned long long& value) {
    if (text.empty() || text.size() > 12) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && value <= maximum;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

}  // namespace

std::string ArgumentParser::usage() {
    std::string text =
        "Usage: sonoloom-denoise [OPTIONS] INPUT OUTPUT\n"
        "       sonoloom-denoise [OPTIONS] INPUT... -o DIR\n"
        "       sonoloom-denoise [-o DIR]     (no input: denoise a built-in noisy speech clip)\n"
        "\n"
        "Removes background noise from speech with the RNNoise plug-in of the Sonoloom SDK.\n"
        "INPUT is any file libsndfile reads (WAV, FLAC, Ogg, AIFF, ...) at any rate and channel\n"
        "count, or '-' for standard input. OUTPUT keeps the input's rate, channels, container,\n"
        "sample format and length; '-' writes to standard output.\n"
        "\n"
        "Options:\n"
        "  -o, --output-dir DIR  write each output into DIR, named after its input\n"
        "      --plugin PATH     plug-in library to load (default: libSonoloomRNNoise.so\n"
        "                        beside this program)\n"
        "      --raw RATE:CH:FMT read the inputs as headerless little-endian PCM, e.g.\n"
        "                        --raw 16000:1:s16; FMT is one of: ";
    text += FormatNames::sampleFormatList();
    text +=
        "\n"
        "      --container NAME  container of the outputs: ";
    text += FormatNames::containerList();
    text +=
        "\n"
        "      --sample-format FMT  sample format of the outputs (names as for --raw)\n"
        "      --keep-latency    keep RNNoise's delay: the raw stream, no lead-in dropped\n"
        "      --bypass          run the nodes with \"enabled\" false (plain copy, for A/B)\n"
        "      --vad FILE.csv    write time and voice-activity probability per 10 ms block\n"
        "                        (a directory with several inputs: one CSV per input)\n"
        "      --spectrogram FILE.png  picture of the input above the output (mel frequency\n"
        "                        scale, dB colours) and the voice activity below them (a\n"
        "                        directory with several inputs: one picture per input)\n"
        "      --spectrogram-range START:END  only that stretch, in seconds (e.g. 30:45, 600:)\n"
        "      --spectrogram-size WxH  picture size in pixels (default: 1600x900)\n"
        "      --report DIR      an HTML page in DIR (created if missing) with every file's\n"
        "                        figures, its spectrogram and input/output excerpts to play\n"
        "      --report-sample N pictures and excerpts for N files spread over the run only\n"
        "  -j, --jobs N          files processed in parallel (default: number of cores)\n"
        "  -q, --quiet           no progress bar and no summary lines\n"
        "  -h, --help            this text\n"
        "      --version         version\n"
        "\n"
        "Exit status: 0 done, 1 other failure, 2 bad option, 3 input missing, 4 input unreadable\n"
        "or not audio, 5 no audio frames, 6 input truncated, 7 output directory missing or not\n"
        "writable, 8 output path is the input, 9 plug-in library or extension not found,\n"
        "130 interrupted. With several inputs: the status of the first input that failed.\n";
    return text;
}

Options ArgumentParser::parse(const std::vector<std::string>& arguments) {
    Options options;
    std::vector<std::string> positionals;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        // Split "--name=value" and "-xVALUE" forms into name and attached value.
        std::string name = argument;
        std::optional<std::string> attached;
        if (argument.rfind("--", 0) == 0) {
            const std::size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            attached = argument.substr(2);
        }

        const auto value = [&]() -> std::string {
            if (attached) {
                return *attached;
            }
            if (i + 1 >= arguments.size()) {
                throw usageError("option '" + name + "' needs a value");
            }
            return arguments[++i];
        };
        const auto flag = [&](bool& target) {
            if (attached) {
                throw usageError("option '" + name + "' takes no value");
            }
            target = true;
        };

        if (name == "-o" || name == "--output-dir") {
            options.outputDir = value();
            if (options.outputDir.empty()) {
                throw usageError("option '" + name + "' needs a directory");
            }
        } else if (name == "--plugin") {
            options.pluginPath = value();
            if (options.pluginPath.empty()) {
                throw usageError("option '--plugin' needs a path");
            }
        } else if (name == "--raw") {
            options.raw = parseRaw(value());
        } else if (name == "--container") {
            const std::string text = value();
            options.container = FormatNames::parseContainer(text);
            if (!options.container) {
                throw usageError("malformed value for --container: '" + text +
                                 "' (one of: " + FormatNames::containerList() + ")");
            }
        } else if (name == "--sample-format") {
            const std::string text = value();
            options.sampleFormat = FormatNames::parseSampleFormat(text);
            if (!options.sampleFormat) {
                throw usageError("malformed value for --sample-format: '" + text +
                                 "' (one of: " + FormatNames::sampleFormatList() + ")");
            }
        } else if (name == "--vad") {
            options.vadPath = value();
            if (options.vadPath.empty()) {
                throw usageError("option '--vad' needs a file name");
            }
        } else if (name == "--spectrogram") {
            options.spectrogramPath = value();
            if (options.spectrogramPath.empty()) {
                throw usageError("option '--spectrogram' needs a file name");
            }
        } else if (name == "--spectrogram-range") {
            VisualOptionParser::parseRange(value(), options);
        } else if (name == "--spectrogram-size") {
            VisualOptionParser::parseSize(value(), options);
        } else if (name == "--report") {
            options.reportDir = value();
            if (options.reportDir.empty()) {
                throw usageError("option '--report' needs a directory");
            }
        } else if (name == "--report-sample") {
            options.reportSample = VisualOptionParser::parseSample(value());
        } else if (name == "-j" || name == "--jobs") {
            options.jobs = parseJobs(value());
        } else if (name == "--keep-latency") {
            flag(options.keepLatency);
        } else if (name == "--bypass") {
            flag(options.bypass);
        } else if (name == "-q" || name == "--quiet") {
            flag(options.quiet);
        } else if (name == "-h" || name == "--help") {
            flag(options.help);
        } else if (name == "--version") {
            flag(options.version);
        } else {
            throw usageError("unknown option '" + name + "'");
        }
    }

    if (!options.help && !options.version) {
        checkConsistency(options, positionals);
    }
    return options;
}

RawFormat ArgumentParser::parseRaw(const std::string& value) {
    const std::vector<std::string> parts = split(value, ':');
    const auto malformed = [&](const std::string& why) {
        return usageError("malformed value for --raw: '" + value + "' (" + why +
                          "; expected RATE:CH:FMT, e.g. 16000:1:s16)");
    };
    if (parts.size() != 3) {
        throw malformed("three fields needed");
    }
    unsigned long long rate = 0;
    unsigned long long channels = 0;
    // libsndfile's own limits: rates up to 655350 Hz, up to 1024 channels.
    if (!parseUnsigned(parts[0], 655350, rate) || rate < 1000) {
        throw malformed("rate must be a whole number of Hz from 1000 to 655350");
    }
    if (!parseUnsigned(parts[1], 1024, channels) || channels == 0) {
        throw malformed("channels must be from 1 to 1024");
    }
    const std::optional<int> sampleFormat = FormatNames::parseSampleFormat(parts[2]);
    if (!sampleFormat) {
        throw malformed(std::string("format must be one of ") + FormatNames::sampleFormatList());
    }
    RawFormat raw;
    raw.sampleRate = static_cast<int>(rate);
    raw.channels = static_cast<int>(channels);
    raw.sampleFormat = *sampleFormat;
    return raw;
}

unsigned ArgumentParser::parseJobs(const std::string& value) {
    unsigned long long jobs = 0;
    if (!parseUnsigned(value, 4096, jobs) || jobs == 0) {
        throw usageError("malformed value for --jobs: '" + value +
                         "' (a whole number from 1 to 4096)");
    }
    return static_cast<unsigned>(jobs);
}

void ArgumentParser::checkConsistency(Options& options,
                                      const std::vector<std::string>& positionals) {
    if (!options.outputDir.empty()) {
        options.inputs = positionals;
    } else if (positionals.size() == 2) {
        options.inputs = {positionals[0]};
        options.output = positionals[1];
    } else if (positionals.size() == 1) {
        throw usageError("missing OUTPUT after '" + positionals[0] + "' (or use -o DIR)");
    } else if (positionals.size() > 2) {
        throw usageError("several inputs need -o DIR");
    }

    std::size_t stdinCount = 0;
    for (const std::string& input : options.inputs) {
        if (input.empty()) {
            throw usageError("empty input file name");
        }
        stdinCount += input == "-" ? 1 : 0;
    }
    if (stdinCount > 1) {
        throw usageError("standard input ('-') can be read only once");
    }
    if (options.output.empty() && options.outputDir.empty() && !options.inputs.empty()) {
        throw usageError("missing OUTPUT");
    }
    if (options.bypass && !options.vadPath.empty()) {
        throw usageError("--vad needs denoising; it cannot be combined with --bypass");
    }
    if (options.inputs.empty() && (options.raw || !options.vadPath.empty())) {
        throw usageError(options.raw ? "--raw needs an input" : "--vad needs an input");
    }
    VisualOptionParser::checkConsistency(options);
}

}  // namespace sonoloom::tools::denoise
