/*
 * Builds the single table of command-line options that the argument parser, --help and the man
 * page all read, and renders that table as text. Rows come from three small builders that fill
 * OptionEntry by position, one builder per kind. Special rows carry a handler from this file that
 * checks the value and stores it into ParsedOptions. The table is assembled once, on first use,
 * with the side-output rows placed between the general and the processing options, and its order
 * is the listing order. helpText lines descriptions up at a fixed column, manualText emits roff
 * tagged paragraphs, and both fill in the format-name placeholders at the end.
 */
#include "app/OptionTable.h"

#include <sonoloom/audiofile/FormatNames.h>
#include "app/OptionValueParser.h"
#include "app/ShardSelector.h"
#include "app/SideOutputList.h"
#include "app/VisualOptionParser.h"

#include <cctype>

namespace sonoloom::tools::denoise {

using audiofile::FormatNames;

namespace {

using sonoloom::denoise::Settings;

// Column where --help descriptions start: shorter labels are padded to it, and continuation lines
// of a description are indented to it.
constexpr std::size_t kDescriptionColumn = 24;

// The builders fill OptionEntry by position, so their argument lists must follow the struct's
// field order. A flag has no value name, no handler, no missing text and no example.
OptionEntry flag(const char* shortName, const char* longName, bool Options::*field,
                 const char* help, const char* manual) {
    return {shortName, longName, nullptr, OptionKind::Flag, field,  nullptr, nullptr,
            nullptr,   false,    help,    manual,           nullptr};
}

OptionEntry text(const char* shortName, const char* longName, const char* valueName,
                 std::string Options::*field, const char* missing, const char* help,
                 const char* manual, const char* example) {
    return {shortName, longName, valueName, OptionKind::Text, nullptr, field, nullptr,
            missing,   false,    help,      manual,           example};
}

// Special rows leave both field pointers null and rely on the handler alone to store the value;
// only the attenuation-limit row below passes descriptionBelow as true.
OptionEntry special(const char* shortName, const char* longName, const char* valueName,
                    OptionHandler handler, const char* help, const char* manual,
                    const char* example, bool descriptionBelow = false) {
    return {shortName,        longName, valueName, OptionKind::Special,
            nullptr,          nullptr,  handler,   nullptr,
            descriptionBelow, help,     manual,    example};
}

// The handlers of the rows below: each checks its option's value and stores it.

void readRaw(const std::string& value, ParsedOptions& parsed) {
    parsed.options.raw = OptionValueParser::parseRaw(value);
}

// An unknown container name leaves the optional empty, and the message then lists every name
// FormatNames accepts.
void readContainer(const std::string& value, ParsedOptions& parsed) {
    parsed.options.container = FormatNames::parseContainer(value);
    if (!parsed.options.container) {
        throw OptionValueParser::usageError("malformed value for --container: '" + value +
                                            "' (one of: " + FormatNames::containerList() + ")");
    }
}

void readSampleFormat(const std::string& value, ParsedOptions& parsed) {
    parsed.options.sampleFormat = FormatNames::parseSampleFormat(value);
    if (!parsed.options.sampleFormat) {
        throw OptionValueParser::usageError("malformed value for --sample-format: '" + value +
                                            "' (one of: " + FormatNames::sampleFormatList() + ")");
    }
}

void readJobs(const std::string& value, ParsedOptions& parsed) {
    parsed.options.jobs = OptionValueParser::parseJobs(value);
}

// ShardSelector parses and checks K/N; only its index and count are kept in the options.
void readShard(const std::string& value, ParsedOptions& parsed) {
    const ShardSelector shard = ShardSelector::parse(value);
    parsed.options.shardIndex = shard.getIndex();
    parsed.options.shardCount = shard.getCount();
}

// The last -a on the line wins because the fixed limit is cleared each time. So -a 12 -a auto ends
// with auto on and no decibel value, while -a auto -a 12 ends with auto off and a limit of 12.
void readAttenuationLimit(const std::string& value, ParsedOptions& parsed) {
    Settings& strength = parsed.options.strength;
    strength.autoAttenuationLimit = value == "auto";
    strength.attenuationLimitDb.reset();
    if (!strength.autoAttenuationLimit) {
        strength.attenuationLimitDb = OptionValueParser::parseNumber(
            "--attenuation-limit", value, 0.0, Settings::kMaxAttenuationLimitDb,
            "decibels from 0 to " + OptionValueParser::whole(Settings::kMaxAttenuationLimitDb) +
                ", or auto");
    }
}

void readGate(const std::string& value, ParsedOptions& parsed) {
    parsed.options.strength.gateThreshold =
        OptionValueParser::parseNumber("--gate", value, 0.0, 1.0, "a threshold from 0 to 1");
}

void readGateHold(const std::string& value, ParsedOptions& parsed) {
    // Each gate companion stores its own name, and only the last one seen is kept; --gate's own
    // threshold is set separately by readGate.
    parsed.gateCompanion = "--gate-hold";
    parsed.options.strength.gateHoldMs = OptionValueParser::parseNumber(
        "--gate-hold", value, 0.0, Settings::kMaxGateHoldMs,
        "milliseconds from 0 to " + OptionValueParser::whole(Settings::kMaxGateHoldMs));
}

void readGateLookback(const std::string& value, ParsedOptions& parsed) {
    parsed.gateCompanion = "--gate-lookback";
    parsed.options.strength.gateLookbackMs = OptionValueParser::parseNumber(
        "--gate-lookback", value, 0.0, Settings::kMaxGateLookbackMs,
        "milliseconds from 0 to " + OptionValueParser::whole(Settings::kMaxGateLookbackMs));
}

// A Special row with no value name, so the value is ignored and seeing the option is enough.
void readGatePerChannel(const std::string&, ParsedOptions& parsed) {
    parsed.gateCompanion = "--gate-per-channel";
    parsed.options.strength.gatePerChannel = true;
}

void readSpectrogramRange(const std::string& value, ParsedOptions& parsed) {
    VisualOptionParser::parseRange(value, parsed.options);
}

void readSpectrogramSize(const std::string& value, ParsedOptions& parsed) {
    VisualOptionParser::parseSize(value, parsed.options);
}

void readReportSample(const std::string& value, ParsedOptions& parsed) {
    parsed.options.reportSample = VisualOptionParser::parseSample(value);
}

// Rows appear in --help and man page order: general options first, then the side-output rows in
// SideOutputList's order, then the rest.
std::vector<OptionEntry> makeEntries() {
    std::vector<OptionEntry> table{
        text("-o", "--output-dir", "DIR", &Options::outputDir, "a directory",
             "write each output into DIR, named after its input (DIR is\n"
             "created when missing)",
             "Write each output into DIR, named after its input; DIR is created when missing. "
             "Standard input is named stdin.wav there.",
             "out"),
        flag("-y", "--overwrite", &Options::overwrite, "replace outputs that exist",
             "Replace outputs that exist."),
        flag("-n", "--skip-existing", &Options::skipExisting,
             "skip an input whose output exists (resumes a killed run)",
             "Leave out inputs whose output exists (counted as skipped); a killed run resumes "
             "this way."),
        text(nullptr, "--plugin", "PATH", &Options::pluginPath, "a path",
             "plug-in library to load (default: the first\n"
             "libSonoloomRNNoise.so in SONOLOOM_PLUGIN_PATH's directories,\n"
             "beside this program, or in its ../lib/sonoloom/plugins)",
             "The plug-in library to load; no search takes place (see PLUG-IN SEARCH).",
             "/opt/libSonoloomRNNoise.so"),
        special(nullptr, "--raw", "RATE:CH:FMT", readRaw,
                "read the inputs as headerless little-endian PCM, e.g.\n"
                "--raw 16000:1:s16; FMT is one of: {formats}",
                "Read the inputs as headerless little-endian PCM, for example --raw 16000:1:s16; "
                "FMT is one of: {formats}.",
                "16000:1:s16"),
        special(nullptr, "--container", "NAME", readContainer,
                "container of the outputs: {containers}",
                "Container of the outputs, whatever their names: {containers}.", "flac"),
        special(nullptr, "--sample-format", "FMT", readSampleFormat,
                "sample format of the outputs (names as for --raw)",
                "Sample format of the outputs (names as for --raw).", "s16"),
        flag(nullptr, "--strict", &Options::strict,
             "refuse a truncated input instead of processing the audio\n"
             "that is there",
             nullptr),
        flag(nullptr, "--keep-latency", &Options::keepLatency,
             "keep RNNoise's delay: the raw stream, no lead-in dropped", nullptr),
        flag(nullptr, "--bypass", &Options::bypass,
             "run the nodes with \"enabled\" false (plain copy, for A/B)",
             "Run the filter with \"enabled\" false (a plain copy, for A/B comparisons)."),
    };
    // The side outputs' rows, where their list puts them.
    for (const SideOutputRow& side : SideOutputList::rows()) {
        // Copied from each SideOutputRow's own entry, so a side output's option is defined beside
        // that side output rather than in this table.
        table.push_back(side.option);
    }
    const std::vector<OptionEntry> rest{
        special(nullptr, "--spectrogram-range", "START:END", readSpectrogramRange,
                "only that stretch, in seconds (e.g. 30:45, 600:)",
                "Draw only that stretch, in seconds (for example 30:45, or 600: to the end).",
                "30:45"),
        special(nullptr, "--spectrogram-size", "WxH", readSpectrogramSize,
                "picture size in pixels (default: 1600x900)", nullptr, "800x450"),
        text(nullptr, "--report", "DIR", &Options::reportDir, "a directory",
             "an HTML page in DIR (created if missing) with every file's\n"
             "figures, its spectrogram and input/output excerpts to play",
             nullptr, "report"),
        special(nullptr, "--report-sample", "N", readReportSample,
                "pictures and excerpts for N files spread over the run only", nullptr, "4"),
        special("-a", "--attenuation-limit", "DB|auto", readAttenuationLimit,
                "remove at most DB decibels of noise: mixes the aligned input\n"
                "back in so that no 10 ms block is more than DB below it\n"
                "(default: no limit, full strength); auto picks the limit from\n"
                "the recording (a file heard whole first, a pipe as it comes):\n"
                "clean ones are barely touched, noisy ones get full strength,\n"
                "babble and telephone speech never do",
                nullptr, "12", true),
        special(nullptr, "--gate", "THRESHOLD", readGate,
                "silence blocks whose voice activity stays below THRESHOLD\n"
                "(0 to 1); with a limit, attenuate them to the limit instead",
                nullptr, "0.6"),
        special(nullptr, "--gate-hold", "MS", readGateHold,
                "keep the gate open MS after speech (default 200)", nullptr, "300"),
        special(nullptr, "--gate-lookback", "MS", readGateLookback,
                "open the gate MS before speech (default 50); free on files,\n"
                "on a stream it adds MS to the latency",
                nullptr, "80"),
        special(nullptr, "--gate-per-channel", nullptr, readGatePerChannel,
                "gate every channel on its own voice activity (default: one\n"
                "gate for all channels, open while any channel speaks)\n"
                "With --keep-latency, limit and gate mix in the input delayed by\n"
                "the same latency as the denoised signal.",
                "Gate every channel on its own voice activity (default: one gate for all "
                "channels, open while any channel speaks). With --keep-latency, limit and gate "
                "mix in the input delayed by the same latency as the denoised signal.",
                nullptr),
        special("-j", "--jobs", "N", readJobs,
                "threads in all (default: number of cores): N files at a\n"
                "time, and a file's channels side by side on threads\n"
                "that no other file needs; same output for any N",
                nullptr, "4"),
        flag("-r", "--recursive", &Options::recursive,
             "walk directory inputs for audio files; the outputs mirror\n"
             "their tree under -o DIR",
             nullptr),
        text(nullptr, "--files-from", "FILE", &Options::filesFrom, "a file name",
             "more inputs, one path a line or JSONL with \"audio_filepath\"\n"
             "('-': standard input); relative paths are taken relative to\n"
             "FILE's folder and mirrored under -o DIR",
             nullptr, "list.txt"),
        special(nullptr, "--shard", "K/N", readShard,
                "process only slice K of N (K from 0 to N-1), chosen by a hash\n"
                "of each input's relative path",
                nullptr, "1/4"),
        text(nullptr, "--manifest", "FILE", &Options::manifestPath, "a file name",
             "append one JSON line per finished input to FILE", nullptr, "run.jsonl"),
        flag("-q", "--quiet", &Options::quiet, "no progress bar and no summary lines", nullptr),
        flag("-h", "--help", &Options::help, "this text", "Every option and exit status."),
        flag(nullptr, "--version", &Options::version,
             "versions of this program, the plug-in it loads and RNNoise",
             "The versions of the program, of the plug-in it loads and of RNNoise, with the "
             "plug-in's path."),
    };
    table.insert(table.end(), rest.begin(), rest.end());
    return table;
}

std::string withFormatNames(std::string text) {
    const auto replace = [&text](const std::string& placeholder, const std::string& names) {
        // The search resumes after the inserted names, so a name list containing the placeholder
        // is not scanned again and cannot loop forever; every occurrence in text is replaced.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + names.size())) {
            text.replace(at, placeholder.size(), names);
        }
    };
    replace("{formats}", FormatNames::sampleFormatList());
    replace("{containers}", FormatNames::containerList());
    return text;
}

// help's lines as one sentence: "Replace outputs that exist."
std::string sentenceOf(const char* help) {
    // Example: "skip an input whose output exists (resumes a killed run)" becomes "Skip an input
    // whose output exists (resumes a killed run)."; an empty help stays empty, with no period
    // added.
    std::string text;
    for (const char* c = help; *c != '\0'; ++c) {
        text += *c == '\n' ? ' ' : *c;
    }
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (text.back() != '.') {
            text += '.';
        }
    }
    return text;
}

}  // namespace

std::string OptionTable::roff(const std::string& text) {
    // roff would read a line starting with a dot or a quote as a request, so the zero-width \&
    // goes in front. \e prints a backslash and \- a minus sign, so "--raw" becomes \-\-raw.
    std::string escaped = !text.empty() && (text[0] == '.' || text[0] == '\'') ? "\\&" : "";
    for (char c : text) {
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            escaped += "\\-";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

const std::vector<OptionEntry>& OptionTable::entries() {
    // Built on the first call and kept for the program's lifetime, so pointers from find and
    // references to entries stay valid; C++ makes that first initialisation thread-safe.
    static const std::vector<OptionEntry> table = makeEntries();
    return table;
}

// Linear scan in table order; the first row whose short or long name equals name exactly is
// returned, so "--out" or "-o=x" find nothing.
const OptionEntry* OptionTable::find(const std::string& name) {
    for (const OptionEntry& entry : entries()) {
        // shortName may be null and is tested before comparing, but longName is compared
        // unchecked, so every row needs one.
        if ((entry.shortName != nullptr && name == entry.shortName) || name == entry.longName) {
            return &entry;
        }
    }
    return nullptr;
}

std::string OptionTable::label(const OptionEntry& entry) {
    std::string text = entry.shortName != nullptr ? std::string(entry.shortName) + ", " : "";
    text += entry.longName;
    if (entry.valueName != nullptr) {
        text += std::string(" ") + entry.valueName;
    }
    return text;
}

std::string OptionTable::helpText() {
    std::string text;
    const std::string indent(kDescriptionColumn, ' ');
    for (const OptionEntry& entry : entries()) {
        // Long-only options line up their long name under the others'.
        std::string line = (entry.shortName != nullptr ? "  " : "      ") + label(entry);
        // With descriptionBelow, the label keeps a line of its own and the description starts on
        // the next line at the column. Otherwise "  -y, --overwrite" (17 characters) is padded to
        // 24, while "      --spectrogram-range START:END" (33 characters) passes the column and
        // gets two spaces before its description.
        if (entry.descriptionBelow) {
            line += "\n" + indent;
        } else if (line.size() < kDescriptionColumn) {
            line.resize(kDescriptionColumn, ' ');
        } else {
            line += "  ";
        }
        // Each newline in help is followed by the indent, so help's pre-wrapped lines continue at
        // the description column.
        for (const char* c = entry.help; *c != '\0'; ++c) {
            line += *c;
            if (*c == '\n') {
                line += indent;
            }
        }
        // Placeholders are replaced in the finished line, after indentation, so the inserted name
        // lists are not rewrapped.
        text += withFormatNames(line) + "\n";
    }
    return text;
}

std::string OptionTable::manualText() {
    std::string text;
    for (const OptionEntry& entry : entries()) {
        // .TP starts a tagged paragraph: the next line, with bold option names and an italic value
        // name, is the tag, and the line after it is the indented description.
        text += ".TP\n";
        if (entry.shortName != nullptr) {
            text += "\\fB" + roff(entry.shortName) + "\\fR, ";
        }
        text += "\\fB" + roff(entry.longName) + "\\fR";
        if (entry.valueName != nullptr) {
            text += " \\fI" + roff(entry.valueName) + "\\fR";
        }
        text += "\n";
        // A row without a manual paragraph reuses its help, joined into one sentence.
        const std::string paragraph =
            entry.manual != nullptr ? std::string(entry.manual) : sentenceOf(entry.help);
        // Format names are filled in before escaping, so any hyphens or backslashes in them are
        // escaped as well.
        text += roff(withFormatNames(paragraph)) + "\n";
    }
    return text;
}

}  // namespace sonoloom::tools::denoise
