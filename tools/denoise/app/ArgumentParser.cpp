#include "app/ArgumentParser.h"

#include "app/ExitStatusTable.h"
#include "app/OptionTable.h"
#include "app/ShardSelector.h"
#include "app/VisualOptionParser.h"
#include "audio_io/FormatNames.h"
#include "audio_io/OutputFormatChooser.h"
#include "common/ToolError.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace sonoloom::tools::denoise {

using sonoloom::denoise::Settings;

namespace {

// A bound of the library's settings as --help and the messages write it.
std::string whole(double bound) {
    return std::to_string(static_cast<long long>(bound));
}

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
        "INPUT is any file libsndfile or FFmpeg reads (WAV, FLAC, Ogg, AIFF, MP3, M4A, the audio\n"
        "of a video, ...) at any rate and channel count, or '-' for standard input; '-' as\n"
        "OUTPUT writes to standard output.\n"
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
        "Options:\n";
    text += OptionTable::helpText();
    text += "\n" + ExitStatusTable::helpText();
    return text;
}

struct ArgumentParser::ParseState {
    Options options;
    std::vector<std::string> positionals;
    bool optionsEnded = false;
    std::string gateCompanion;  // a --gate-* option seen, for the message when --gate is missing
};

Options ArgumentParser::parse(const std::vector<std::string>& arguments) {
    ParseState state;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (state.optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            state.positionals.push_back(argument);
        } else if (argument == "--") {
            state.optionsEnded = true;
        } else {
            readOption(arguments, i, state);
        }
    }
    checkCombinations(state);
    return state.options;
}

void ArgumentParser::readOption(const std::vector<std::string>& arguments, std::size_t& i,
                                ParseState& state) {
    // Split "--name=value" and "-xVALUE" forms into name and attached value.
    const std::string& argument = arguments[i];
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
    const OptionEntry* entry = OptionTable::find(name);
    if (entry == nullptr) {
        throw usageError("unknown option '" + name + "'");
    }
    if (entry->valueName == nullptr) {
        if (attached) {
            throw usageError("option '" + name + "' takes no value");
        }
        applyFlag(*entry, state);
        return;
    }
    if (!attached && i + 1 >= arguments.size()) {
        throw usageError("option '" + name + "' needs a value");
    }
    applyValue(*entry, name, attached ? *attached : arguments[++i], state);
}

void ArgumentParser::applyFlag(const OptionEntry& entry, ParseState& state) {
    if (entry.flag != nullptr) {
        state.options.*entry.flag = true;
    } else {  // --gate-per-channel
        state.gateCompanion = entry.longName;
        state.options.strength.gatePerChannel = true;
    }
}

void ArgumentParser::applyValue(const OptionEntry& entry, const std::string& name,
                                const std::string& value, ParseState& state) {
    if (entry.kind == OptionKind::Text) {
        if (value.empty()) {
            throw usageError("option '" + name + "' needs " + entry.missingText);
        }
        state.options.*entry.text = value;
        return;
    }
    const std::string option = entry.longName;
    if (!applyFormatValue(option, value, state.options) &&
        !applyStrengthValue(option, value, state)) {
        applyVisualValue(option, value, state.options);
    }
}

bool ArgumentParser::applyFormatValue(const std::string& option, const std::string& value,
                                      Options& options) {
    if (option == "--raw") {
        options.raw = parseRaw(value);
    } else if (option == "--container") {
        options.container = FormatNames::parseContainer(value);
        if (!options.container) {
            throw usageError("malformed value for --container: '" + value +
                             "' (one of: " + FormatNames::containerList() + ")");
        }
    } else if (option == "--sample-format") {
        options.sampleFormat = FormatNames::parseSampleFormat(value);
        if (!options.sampleFormat) {
            throw usageError("malformed value for --sample-format: '" + value +
                             "' (one of: " + FormatNames::sampleFormatList() + ")");
        }
    } else if (option == "--jobs") {
        options.jobs = parseJobs(value);
    } else if (option == "--shard") {
        const ShardSelector shard = ShardSelector::parse(value);
        options.shardIndex = shard.getIndex();
        options.shardCount = shard.getCount();
    } else {
        return false;
    }
    return true;
}

bool ArgumentParser::applyStrengthValue(const std::string& option, const std::string& value,
                                        ParseState& state) {
    sonoloom::denoise::Settings& strength = state.options.strength;
    if (option == "--attenuation-limit") {
        strength.autoAttenuationLimit = value == "auto";
        strength.attenuationLimitDb.reset();
        if (!strength.autoAttenuationLimit) {
            strength.attenuationLimitDb = parseNumber(
                "--attenuation-limit", value, 0.0, Settings::kMaxAttenuationLimitDb,
                "decibels from 0 to " + whole(Settings::kMaxAttenuationLimitDb) + ", or auto");
        }
    } else if (option == "--gate") {
        strength.gateThreshold = parseNumber("--gate", value, 0.0, 1.0, "a threshold from 0 to 1");
    } else if (option == "--gate-hold") {
        state.gateCompanion = option;
        strength.gateHoldMs =
            parseNumber("--gate-hold", value, 0.0, Settings::kMaxGateHoldMs,
                        "milliseconds from 0 to " + whole(Settings::kMaxGateHoldMs));
    } else if (option == "--gate-lookback") {
        state.gateCompanion = option;
        strength.gateLookbackMs =
            parseNumber("--gate-lookback", value, 0.0, Settings::kMaxGateLookbackMs,
                        "milliseconds from 0 to " + whole(Settings::kMaxGateLookbackMs));
    } else {
        return false;
    }
    return true;
}

void ArgumentParser::applyVisualValue(const std::string& option, const std::string& value,
                                      Options& options) {
    if (option == "--spectrogram-range") {
        VisualOptionParser::parseRange(value, options);
    } else if (option == "--spectrogram-size") {
        VisualOptionParser::parseSize(value, options);
    } else if (option == "--report-sample") {
        options.reportSample = VisualOptionParser::parseSample(value);
    } else {
        // A row of the table that no step reads: a mistake of ours, not of the command line.
        throw std::logic_error("option " + option + " has no reader");
    }
}

void ArgumentParser::checkCombinations(ParseState& state) {
    Options& options = state.options;
    if (options.overwrite && options.skipExisting) {
        throw usageError("-y/--overwrite and -n/--skip-existing cannot be combined");
    }
    if (!options.help && !options.version) {
        if (!state.gateCompanion.empty() && !options.strength.gateThreshold) {
            throw usageError(state.gateCompanion + " needs --gate THRESHOLD");
        }
        checkConsistency(options, state.positionals);
    }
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
                                   double minimum, double maximum, const std::string& expected) {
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
    if (options.bypass && options.strength.autoAttenuationLimit) {
        throw usageError(
            "--attenuation-limit auto needs denoising; it cannot be combined with --bypass");
    }
    if (options.inputs.empty() && !listed && (options.raw || !options.vadPath.empty())) {
        throw usageError(options.raw ? "--raw needs an input" : "--vad needs an input");
    }
    VisualOptionParser::checkConsistency(options);
}

}  // namespace sonoloom::tools::denoise
