#include "app/ArgumentParser.h"

#include "app/ShardSelector.h"
#include "app/ToolError.h"
#include "app/VisualOptionParser.h"
#include "audio_io/FormatNames.h"
#include "audio_io/OutputFormatChooser.h"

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
        "INPUT is any file libsndfile reads (WAV, FLAC, Ogg, AIFF, MP3, ...) at any rate and\n"
        "channel count, or '-' for standard input; '-' as OUTPUT writes to standard output.\n"
        "OUTPUT's container follows its extension (";
    text += OutputFormatChooser::knownExtensions();
    text +=
        "),\n"
        "else the input's. It keeps the input's channels, length and tags, and its sample format\n"
        "and rate where the container holds them; otherwise the nearest are taken and said.\n"
        "Standard input written into a directory is named stdin.wav (stdin.EXT with --container).\n"
        "An existing output is refused unless -y or -n is given.\n"
        "\n"
        "Pipes and FIFOs stream: raw PCM (--raw), WAV (also with the unknown-length header of\n"
        "ffmpeg and sox) and AU are denoised as they arrive, 10 ms at a time. Other containers\n"
        "(FLAC, Ogg, AIFF, ...) must be seeked in: they are first copied whole to an unnamed\n"
        "temporary file in $TMPDIR (default /tmp), then processed. Output to a pipe is written\n"
        "as it is produced: raw PCM, AU, or WAV with the unknown-length header; containers that\n"
        "seek back to finish their header are refused there (use --container wav, au or raw).\n"
        "Ctrl-C, SIGTERM or SIGHUP on a stream finish the output with what was denoised so far.\n"
        "\n"
        "Options:\n"
        "  -o, --output-dir DIR  write each output into DIR, named after its input (DIR is\n"
        "                        created when missing)\n"
        "  -y, --overwrite       replace outputs that exist\n"
        "  -n, --skip-existing   leave out inputs whose output exists\n"
        "      --plugin PATH     plug-in library to load (default: the first\n"
        "                        libSonoloomRNNoise.so in SONOLOOM_PLUGIN_PATH's directories,\n"
        "                        beside this program, or in its ../lib/sonoloom/plugins)\n"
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
        "      --strict          refuse a truncated input instead of processing the audio\n"
        "                        that is there\n"
        "      --keep-latency    keep RNNoise's delay: the raw stream, no lead-in dropped\n"
        "      --bypass          run the nodes with \"enabled\" false (plain copy, for A/B)\n"
        "      --vad FILE.csv    write time and voice-activity probability per 10 ms block,\n"
        "                        with the block's level before and after (and the limit and\n"
        "                        gate gain when used); a directory with several inputs: one CSV\n"
        "                        per input\n"
        "      --spectrogram FILE.png  picture of the input above the output (mel frequency\n"
        "                        scale, dB colours) and the voice activity below them (a\n"
        "                        directory with several inputs: one picture per input)\n"
        "      --spectrogram-range START:END  only that stretch, in seconds (e.g. 30:45, 600:)\n"
        "      --spectrogram-size WxH  picture size in pixels (default: 1600x900)\n"
        "      --report DIR      an HTML page in DIR (created if missing) with every file's\n"
        "                        figures, its spectrogram and input/output excerpts to play\n"
        "      --report-sample N pictures and excerpts for N files spread over the run only\n"
        "  -a, --attenuation-limit DB|auto\n"
        "                        remove at most DB decibels of noise: mixes the aligned input\n"
        "                        back in so that no 10 ms block is more than DB below it\n"
        "                        (default: no limit, full strength); auto picks the limit from\n"
        "                        the recording's speech-to-noise ratio: clean ones are barely\n"
        "                        touched, noisy ones get full strength\n"
        "      --gate THRESHOLD  silence blocks whose voice activity stays below THRESHOLD\n"
        "                        (0 to 1); with a limit, attenuate them to the limit instead\n"
        "      --gate-hold MS    keep the gate open MS after speech (default 200)\n"
        "      --gate-lookback MS  open the gate MS before speech (default 50); free on files,\n"
        "                        on a stream it adds MS to the latency\n"
        "      --gate-per-channel  gate every channel on its own voice activity (default: one\n"
        "                        gate for all channels, open while any channel speaks)\n"
        "                        With --keep-latency, limit and gate mix in the input delayed by\n"
        "                        the same latency as the denoised signal.\n"
        "  -j, --jobs N          threads in all (default: number of cores): N files at a\n"
        "                        time, and a file's channels side by side on threads\n"
        "                        that no other file needs; same output for any N\n"
        "  -r, --recursive       walk directory inputs for audio files; the outputs mirror\n"
        "                        their tree under -o DIR\n"
        "      --files-from FILE more inputs, one path a line or JSONL with \"audio_filepath\"\n"
        "                        ('-': standard input); relative paths are taken relative to\n"
        "                        FILE's folder and mirrored under -o DIR\n"
        "      --shard K/N       process only slice K of N (K from 0 to N-1), chosen by a hash\n"
        "                        of each input's relative path\n"
        "  -n, --skip-existing   skip an input whose output exists (resumes a killed run)\n"
        "      --manifest FILE   append one JSON line per finished input to FILE\n"
        "  -q, --quiet           no progress bar and no summary lines\n"
        "  -h, --help            this text\n"
        "      --version         versions of this program, the plug-in it loads and RNNoise\n"
        "\n"
        "Exit status: 0 done (skipped inputs included), 1 other failure, 2 bad option or unknown\n"
        "output extension, 3 input missing, 4 input unreadable or not audio, 5 no audio frames,\n"
        "6 input truncated (--strict), 7 output directory missing or not writable, or output\n"
        "path is a directory, 8 output path is the input, 9 plug-in library or extension not\n"
        "found, 10 output exists (without -y or -n), 129, 130, 143 ended by SIGHUP, SIGINT\n"
        "(Ctrl-C), SIGTERM (128 + the signal; temporary files are removed), 141 the reader of\n"
        "standard output went away (a closed pipe, as for a pipeline stage killed by SIGPIPE).\n"
        "With several inputs every input is tried, and the status is the highest (the worst) of\n"
        "them, as the closing line says.\n";
    return text;
}

Options ArgumentParser::parse(const std::vector<std::string>& arguments) {
    Options options;
    std::vector<std::string> positionals;
    bool optionsEnded = false;
    std::string gateCompanion;  // a --gate-* option seen, for the message when --gate is missing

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
        } else if (name == "-a" || name == "--attenuation-limit") {
            const std::string text = value();
            if (text == "auto") {
                options.strength.autoLimit = true;
                options.strength.limitDb.reset();
            } else {
                options.strength.autoLimit = false;
                options.strength.limitDb = parseNumber("--attenuation-limit", text, 0.0, 200.0,
                                                       "decibels from 0 to 200, or auto");
            }
        } else if (name == "--gate") {
            options.strength.gateThreshold =
                parseNumber("--gate", value(), 0.0, 1.0, "a threshold from 0 to 1");
        } else if (name == "--gate-hold") {
            gateCompanion = name;
            options.strength.gateHoldMs =
                parseNumber("--gate-hold", value(), 0.0, 60000.0, "milliseconds from 0 to 60000");
        } else if (name == "--gate-lookback") {
            gateCompanion = name;
            options.strength.gateLookbackMs =
                parseNumber("--gate-lookback", value(), 0.0, 5000.0, "milliseconds from 0 to 5000");
        } else if (name == "--gate-per-channel") {
            gateCompanion = name;
            flag(options.strength.gatePerChannel);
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
        } else if (name == "-r" || name == "--recursive") {
            flag(options.recursive);
        } else if (name == "--files-from") {
            options.filesFrom = value();
            if (options.filesFrom.empty()) {
                throw usageError("option '--files-from' needs a file name");
            }
        } else if (name == "--shard") {
            const ShardSelector shard = ShardSelector::parse(value());
            options.shardIndex = shard.getIndex();
            options.shardCount = shard.getCount();
        } else if (name == "--manifest") {
            options.manifestPath = value();
            if (options.manifestPath.empty()) {
                throw usageError("option '--manifest' needs a file name");
            }
        } else if (name == "-y" || name == "--overwrite") {
            flag(options.overwrite);
        } else if (name == "-n" || name == "--skip-existing") {
            flag(options.skipExisting);
        } else if (name == "--strict") {
            flag(options.strict);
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

    if (options.overwrite && options.skipExisting) {
        throw usageError("-y/--overwrite and -n/--skip-existing cannot be combined");
    }
    if (!options.help && !options.version) {
        if (!gateCompanion.empty() && !options.strength.gateThreshold) {
            throw usageError(gateCompanion + " needs --gate THRESHOLD");
        }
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

double ArgumentParser::parseNumber(const std::string& name, const std::string& value,
                                   double minimum, double maximum, const char* expected) {
    // Digits with at most one decimal point; a sign only to name a negative value as such.
    const std::size_t start = !value.empty() && value[0] == '-' ? 1 : 0;
    bool digits = false;
    bool point = false;
    bool plain = value.size() > start && value.size() <= 16;
    for (std::size_t i = start; plain && i < value.size(); ++i) {
        if (value[i] >= '0' && value[i] <= '9') {
            digits = true;
        } else if (value[i] == '.' && !point) {
            point = true;
        } else {
            plain = false;
        }
    }
    const double number = plain && digits ? std::strtod(value.c_str(), nullptr) : 0.0;
    if (!plain || !digits || number < minimum || number > maximum) {
        const bool negative = plain && digits && number < 0.0;
        throw usageError("malformed value for " + name + ": '" + value + "' (" +
                         (negative ? "negative; " : "") + expected + ")");
    }
    // "-0" is zero: adding +0 drops the sign, so it never prints as -0.0.
    return number + 0.0;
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

    const bool listed = !options.filesFrom.empty();
    if ((options.recursive || listed) && options.outputDir.empty()) {
        throw usageError(std::string(options.recursive ? "--recursive" : "--files-from") +
                         " needs -o DIR");
    }
    if (options.inputs.empty() && !listed &&
        (options.recursive || options.shardCount > 1 || !options.manifestPath.empty())) {
        throw usageError(std::string(options.recursive        ? "--recursive"
                                     : options.shardCount > 1 ? "--shard"
                                                              : "--manifest") +
                         " needs an input");
    }

    std::size_t stdinCount = options.filesFrom == "-" ? 1 : 0;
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
    if (options.bypass && options.strength.gateThreshold) {
        throw usageError("--gate needs denoising; it cannot be combined with --bypass");
    }
    if (options.bypass && options.strength.autoLimit) {
        throw usageError(
            "--attenuation-limit auto needs denoising; it cannot be combined with --bypass");
    }
    if (options.inputs.empty() && !listed && (options.raw || !options.vadPath.empty())) {
        throw usageError(options.raw ? "--raw needs an input" : "--vad needs an input");
    }
    VisualOptionParser::checkConsistency(options);
}

}  // namespace sonoloom::tools::denoise
