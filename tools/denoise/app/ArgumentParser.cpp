/*
 * Turns the argument list into Options in two stages. First each argument is sorted: positionals
 * are kept aside, and options are looked up in OptionTable and applied as a flag, as text, or
 * through the row's handler. Then, once everything is read, checkCombinations and checkConsistency
 * turn the positionals into inputs and an output and refuse combinations that cannot run. usage
 * assembles the help text from the same tables, so it matches what parse accepts. Every refusal is
 * thrown through usageError.
 */
#include "app/ArgumentParser.h"

#include <sonoloom/audiofile/OutputFormatChooser.h>
#include "app/ExitStatusTable.h"
#include "app/OptionTable.h"
#include "app/OptionValueParser.h"
#include "app/SideOutputList.h"
#include "app/VisualOptionParser.h"
#include "common/ToolError.h"

#include <optional>
#include <string>

namespace sonoloom::tools::denoise {

using audiofile::OutputFormatChooser;

namespace {

// Every refusal in this file goes through OptionValueParser's error, so all parse failures share
// one form and exit code.
ToolError usageError(const std::string& message) {
    return OptionValueParser::usageError(message);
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
    // The list of extensions comes from the chooser itself, so the help names exactly the
    // containers it knows.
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
    // The option lines and exit statuses are generated from their tables rather than written out
    // here.
    text += OptionTable::helpText();
    text += "\n" + ExitStatusTable::helpText();
    return text;
}

Options ArgumentParser::parse(const std::vector<std::string>& arguments) {
    ParsedOptions state;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // After "--", an argument is always positional. So are a lone "-" (standard input or
        // output), an empty string and anything not starting with '-'. An empty string is kept so
        // that checkConsistency can name it as an empty input file name.
        if (state.optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
            state.positionals.push_back(argument);
        } else if (argument == "--") {
            // The "--" itself is dropped; it only switches later arguments to positionals.
            state.optionsEnded = true;
        } else {
            // readOption may advance i past a separate value, so the loop does not read that value
            // again as an argument.
            readOption(arguments, i, state);
        }
    }
    checkCombinations(state);
    return state.options;
}

void ArgumentParser::readOption(const std::vector<std::string>& arguments, std::size_t& i,
                                ParsedOptions& state) {
    // Split "--name=value" and "-xVALUE" forms into name and attached value.
    const std::string& argument = arguments[i];
    std::string name = argument;
    std::optional<std::string> attached;
    // Long form: the split happens at the first '=' only, so "--x=a=b" gives the name "--x" and
    // the value "a=b". Without '=', the whole argument is the name and any value must follow
    // separately.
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
    // A row with no value name takes no value, so an attached one is refused rather than ignored.
    if (entry->valueName == nullptr) {
        if (attached) {
            throw usageError("option '" + name + "' takes no value");
        }
        applyFlag(*entry, state);
        return;
    }
    // A separate value is the next argument whatever it looks like: "-o -x" gives -o the value
    // "-x".
    if (!attached && i + 1 >= arguments.size()) {
        throw usageError("option '" + name + "' needs a value");
    }
    applyValue(*entry, name, attached ? *attached : arguments[++i], state);
}

void ArgumentParser::applyFlag(const OptionEntry& entry, ParsedOptions& state) {
    // Plain flags set their bool through a pointer to member. Other valueless rows run their
    // handler with an empty string.
    if (entry.kind == OptionKind::Flag) {
        state.options.*entry.flag = true;
    } else {
        entry.handler(std::string(), state);
    }
}

void ArgumentParser::applyValue(const OptionEntry& entry, const std::string& name,
                                const std::string& value, ParsedOptions& state) {
    // Text options are stored as given; only an empty value (e.g. "--name=") is refused, with the
    // row's own wording. All other kinds parse the value in their handler.
    if (entry.kind == OptionKind::Text) {
        if (value.empty()) {
            throw usageError("option '" + name + "' needs " + entry.missingText);
        }
        state.options.*entry.text = value;
        return;
    }
    entry.handler(value, state);
}

void ArgumentParser::checkCombinations(ParsedOptions& state) {
    Options& options = state.options;
    // This conflict is checked even with --help or --version, so "-y -n --help" is refused.
    if (options.overwrite && options.skipExisting) {
        throw usageError("-y/--overwrite and -n/--skip-existing cannot be combined");
    }
    // Help and version need no inputs, so every other check is skipped for them.
    if (!options.help && !options.version) {
        // gateCompanion names the option recorded by a handler that depends on --gate. It is
        // refused when no gate threshold was set.
        if (!state.gateCompanion.empty() && !options.strength.gateThreshold) {
            throw usageError(state.gateCompanion + " needs --gate THRESHOLD");
        }
        checkConsistency(options, state.positionals);
    }
}

void ArgumentParser::checkConsistency(Options& options,
                                      const std::vector<std::string>& positionals) {
    // With -o DIR every positional is an input, possibly none. Without it, exactly two mean INPUT
    // and OUTPUT, and none leaves inputs empty for the built-in example.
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
    // Each of these options needs some source of inputs: positionals or a --files-from list.
    if (options.inputs.empty() && !listed &&
        (options.recursive || options.shardCount > 1 || !options.manifestPath.empty())) {
        throw usageError(std::string(options.recursive        ? "--recursive"
                                     : options.shardCount > 1 ? "--shard"
                                                              : "--manifest") +
                         " needs an input");
    }

    // A list read from "-" uses standard input too. So "--files-from - -o d -" counts two readers
    // and is refused.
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
    // Reached when OUTPUT was given as an empty string, e.g. "in.wav ''".
    if (options.output.empty() && options.outputDir.empty() && !options.inputs.empty()) {
        throw usageError("missing OUTPUT");
    }
    // Side outputs that need the filter's voice activity have none to read under --bypass.
    for (const SideOutputRow& side : SideOutputList::rows()) {
        if (options.bypass && side.kind.needsVoiceActivity && !side.pathIn(options).empty()) {
            throw usageError(std::string(side.kind.option) +
                             " needs denoising; it cannot be combined with --bypass");
        }
    }
    if (options.bypass && options.strength.gateThreshold) {
        throw usageError("--gate needs denoising; it cannot be combined with --bypass");
    }
    if (options.bypass && options.strength.autoAttenuationLimit) {
        throw usageError(
            "--attenuation-limit auto needs denoising; it cannot be combined with --bypass");
    }
    // No inputs and no list means the built-in example runs. It has no raw input and no input for
    // input-bound side outputs.
    if (options.inputs.empty() && !listed) {
        if (options.raw) {
            throw usageError("--raw needs an input");
        }
        for (const SideOutputRow& side : SideOutputList::rows()) {
            if (side.kind.needsInput && !side.pathIn(options).empty()) {
                throw usageError(std::string(side.kind.option) + " needs an input");
            }
        }
    }
    // Visual options are checked last, once the inputs and outputs are settled.
    VisualOptionParser::checkConsistency(options);
}

}  // namespace sonoloom::tools::denoise
