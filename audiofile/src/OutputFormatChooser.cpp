/*
 * Maps output file names to container formats and picks a sample format and rate that a container
 * can hold, with libsndfile's sf_format_check as the judge. choose() builds an ordered list of
 * sample formats (the one asked for, the container's codec, or candidatesFor the input's own),
 * takes the first that passes the check at the rate nearestRate gives, and adds a note whenever
 * the sample format or rate moves away from the input's without being asked for. M4A skips
 * libsndfile and gets FfmpegEncoder's AAC format. Refusals throw FileError with a usage or failure
 * exit code.
 */
#include <sonoloom/audiofile/OutputFormatChooser.h>

#include "FfmpegEncoder.h"
#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/FormatNames.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

namespace sonoloom::audiofile {

namespace {

// One extension and the format bits it selects: a major type, sometimes ORed with a codec
// sub-format that choose() then uses as the only candidate.
struct Extension {
    const char* text;
    int container;
};

// Ours before libsndfile's: its list names NIST Sphere "wav" too.
constexpr std::array<Extension, 18> kExtensions{{
    {"wav", SF_FORMAT_WAV},
    {"wave", SF_FORMAT_WAV},
    {"bwf", SF_FORMAT_WAV},
    {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG},
    {"oga", SF_FORMAT_OGG},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF},
    {"aifc", SF_FORMAT_AIFF},
    {"caf", SF_FORMAT_CAF},
    {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64},
    {"au", SF_FORMAT_AU},
    {"snd", SF_FORMAT_AU},
    {"raw", SF_FORMAT_RAW},
    {"m4a", FfmpegEncoder::kM4a | FfmpegEncoder::kAac},
}};

// Both tables are ascending, which nearestOf relies on for ties and rateList for its wording.
constexpr std::array<int, 5> kOpusRates{8000, 12000, 16000, 24000, 48000};
constexpr std::array<int, 9> kMp3Rates{8000,  11025, 12000, 16000, 22050,
                                       24000, 32000, 44100, 48000};

// Each char goes through unsigned char before tolower, because passing a negative char value to it
// is undefined.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Scans libsndfile's major formats for one whose listed extension equals the text exactly; nullopt
// when none does.
std::optional<int> libsndfileContainerFor(const std::string& extension) {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int index = 0; index < count; ++index) {
        SF_FORMAT_INFO info{};
        // SFC_GET_FORMAT_MAJOR takes the index in info.format and replaces it with that format's
        // value, which is what gets returned.
        info.format = index;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) == 0 &&
            info.extension != nullptr && extension == info.extension) {
            return info.format;
        }
    }
    return std::nullopt;
}

// libsndfile's own short name: "FLAC" of "FLAC (Free Lossless Audio Codec)", "Signed 16 bit PCM".
std::string formatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) != 0 ||
        info.name == nullptr) {
        // Falls back to the number so that messages still name something.
        return "format " + std::to_string(format);
    }
    const std::string name = info.name;
    // Without " (" find gives npos and substr keeps the whole name.
    return name.substr(0, name.find(" ("));
}

template <std::size_t N>
int nearestOf(const std::array<int, N>& rates, int sampleRate) {
    // Ties go to the later entry because of <=: 10000 Hz is 2000 from both 8000 and 12000 and
    // gives 12000.
    int best = rates[0];
    for (const int rate : rates) {
        if (std::abs(rate - sampleRate) <= std::abs(best - sampleRate)) {
            best = rate;
        }
    }
    return best;
}

// Commas between entries and " or " before the last: {8000, 12000, 16000} gives "8000, 12000 or
// 16000 Hz".
std::string rateList(const int* rates, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(rates[i]);
    }
    return text + " Hz";
}

}  // namespace

std::string OutputFormatChooser::containerName(int format) {
    // Only the major type is compared, so an M4A value with the AAC bits still matches.
    if ((format & SF_FORMAT_TYPEMASK) == FfmpegEncoder::kM4a) {
        return "M4A";
    }
    return formatName(format & SF_FORMAT_TYPEMASK);
}

// One name per container; aliases in kExtensions such as wave, oga or aif are accepted but not
// listed.
const char* OutputFormatChooser::knownExtensions() {
    return "wav flac ogg opus mp3 m4a aiff caf w64 rf64 au raw";
}

std::optional<int> OutputFormatChooser::containerForName(const std::filesystem::path& path) {
    // Standard output has no extension to go by, so the container is left to the caller.
    if (path == "-") {
        return std::nullopt;
    }
    std::string extension = path.extension().string();
    // extension() keeps the dot, so no extension gives size 0 and a bare trailing dot gives size
    // 1.
    if (extension.size() <= 1) {
        return std::nullopt;
    }
    // Matching ignores case: "Song.FLAC" matches "flac".
    extension = lowerCase(extension.substr(1));
    for (const Extension& entry : kExtensions) {
        if (extension == entry.text) {
            return entry.container;
        }
    }
    if (const std::optional<int> container = libsndfileContainerFor(extension)) {
        return container;
    }
    throw FileError(ExitCode::Usage, path.string() + ": unknown output extension '." + extension +
                                         "' (known: " + knownExtensions() +
                                         "; or name the format with --container)");
}

void OutputFormatChooser::checkSampleFormat(const std::string& path, int container,
                                            int sampleFormat) {
    if ((container & SF_FORMAT_TYPEMASK) == FfmpegEncoder::kM4a) {
        throw FileError(ExitCode::Usage,
                        path + ": M4A holds AAC only, no --sample-format (it takes none of them)");
    }
    // Probes the pair at 48 kHz mono, so the answer depends only on container and sample format,
    // not on the input's rate or channel count.
    const auto holds = [container](int format) {
        SF_INFO probe{};
        probe.format = (container & SF_FORMAT_TYPEMASK) | format;
        probe.samplerate = 48000;  // every container takes 48 kHz
        probe.channels = 1;
        return sf_format_check(&probe) != 0;
    };
    if (holds(sampleFormat)) {
        return;
    }
    std::string held;
    // To explain the refusal, every sample-format name FormatNames lists is probed, and those the
    // container takes are collected for the message.
    std::istringstream names(FormatNames::sampleFormatList());
    for (std::string name; names >> name;) {
        if (holds(*FormatNames::parseSampleFormat(name))) {
            held += (held.empty() ? "" : " ") + name;
        }
    }
    throw FileError(ExitCode::Usage,
                    path + ": " + containerName(container) + " cannot hold the --sample-format " +
                        "asked for (" +
                        (held.empty() ? "it takes none of them" : "it takes: " + held) + ")");
}

// Takes sub-format values only; callers pass the SF_FORMAT_SUBMASK part.
bool OutputFormatChooser::isLossyCodec(int sampleFormat) {
    switch (sampleFormat) {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

bool OutputFormatChooser::isBlockCodec(int sampleFormat) {
    switch (sampleFormat) {
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_VOX_ADPCM:
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32:
        case SF_FORMAT_G721_32:
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40:
            return true;
        default:
            return false;
    }
}

// Order is preference: the input's own format, then the formats in rest, then the lossy codecs; a
// format equal to the input is never added twice. PCM_S8 gives PCM_S8, PCM_U8, PCM_16, PCM_24,
// FLOAT, VORBIS, OPUS, MPEG_LAYER_III.
std::vector<int> OutputFormatChooser::candidatesFor(int inputSampleFormat) {
    const auto list = [inputSampleFormat](std::initializer_list<int> rest) {
        std::vector<int> candidates{inputSampleFormat};
        for (const int format : rest) {
            if (format != inputSampleFormat) {
                candidates.push_back(format);
            }
        }
        // Lossy codecs last, for the containers that hold nothing else.
        for (const int format : {SF_FORMAT_VORBIS, SF_FORMAT_OPUS, SF_FORMAT_MPEG_LAYER_III}) {
            if (format != inputSampleFormat) {
                candidates.push_back(format);
            }
        }
        return candidates;
    };
    switch (inputSampleFormat) {
        case SF_FORMAT_PCM_S8:
            return list({SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT});
        case SF_FORMAT_PCM_U8:
            return list({SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT});
        case SF_FORMAT_ULAW:
            return list({SF_FORMAT_ALAW, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT});
        case SF_FORMAT_ALAW:
            return list({SF_FORMAT_ULAW, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT});
        case SF_FORMAT_PCM_24:
        // An ALAC input stays first in its own list, so a container that takes that ALAC format
        // keeps it, and others fall through to 24-bit PCM.
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
            return list({SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE,
                         SF_FORMAT_PCM_16});
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            // A double holds every 32-bit integer; a float does not.
            return list({SF_FORMAT_PCM_32, SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24,
                         SF_FORMAT_PCM_16});
        case SF_FORMAT_FLOAT:
            return list({SF_FORMAT_DOUBLE, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
        case SF_FORMAT_DOUBLE:
            return list({SF_FORMAT_FLOAT, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
        default:
            // 16-bit PCM, lossy codecs and the rest: decoded, they are 16-bit at heart.
            return list({SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_32,
                         SF_FORMAT_DOUBLE});
    }
}

int OutputFormatChooser::nearestRate(int format, int sampleRate) {
    const int major = format & SF_FORMAT_TYPEMASK;
    // Only Opus is limited among Ogg codecs; Vorbis in Ogg keeps the input rate.
    if (major == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
        return nearestOf(kOpusRates, sampleRate);
    }
    if (major == SF_FORMAT_MPEG) {
        return nearestOf(kMp3Rates, sampleRate);
    }
    // The same nearest search with ties to the later entry, over FfmpegEncoder's AAC list.
    if (major == FfmpegEncoder::kM4a) {
        const std::vector<int>& rates = FfmpegEncoder::aacRates();
        int best = rates.front();
        for (const int rate : rates) {
            if (std::abs(rate - sampleRate) <= std::abs(best - sampleRate)) {
                best = rate;
            }
        }
        return best;
    }
    // Every other container keeps the rate; sf_format_check in choose() decides whether it is
    // allowed.
    return sampleRate;
}

OutputFormat OutputFormatChooser::choose(int inputFormat, int sampleRate, int channels,
                                         std::optional<int> container,
                                         std::optional<int> sampleFormat) {
    const int inputSampleFormat = inputFormat & SF_FORMAT_SUBMASK;
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    int byteOrder = inputFormat & SF_FORMAT_ENDMASK;
    int codec = 0;
    // A --container value may carry a codec in its sub-format bits, as opus and mp3 do in
    // kExtensions; that codec then becomes the only candidate.
    if (container) {
        major = *container & SF_FORMAT_TYPEMASK;
        codec = *container & SF_FORMAT_SUBMASK;
        // A container of the input's own kind keeps its byte order too.
        byteOrder = major == (inputFormat & SF_FORMAT_TYPEMASK) ? byteOrder : 0;
    }

    // sampleFormat and channels play no part in the M4A choice.
    if (major == FfmpegEncoder::kM4a) {
        // Written through FFmpeg: AAC, at the nearest rate it takes.
        OutputFormat chosen;
        chosen.format = FfmpegEncoder::kM4a | FfmpegEncoder::kAac;
        chosen.sampleRate = nearestRate(chosen.format, sampleRate);
        if (chosen.sampleRate != sampleRate) {
            chosen.notes.push_back("resampled to " + std::to_string(chosen.sampleRate) +
                                   " Hz (AAC holds 7350 to 96000 Hz in steps)");
        }
        return chosen;
    }
    std::vector<int> candidates;
    // Priority: an asked-for sample format, then the container's codec, then a list derived from
    // the input.
    if (sampleFormat) {
        candidates = {*sampleFormat};
    } else if (codec != 0) {
        candidates = {codec};
    } else if (isLossyCodec(inputSampleFormat) && major != (inputFormat & SF_FORMAT_TYPEMASK)) {
        // Decoded, a compressed input is PCM: another kind of container gets the nearest PCM it
        // holds, as ffmpeg does (libsndfile's format check passes MP3 in WAV, which it cannot
        // write).
        candidates = candidatesFor(SF_FORMAT_PCM_16);
    } else if (isBlockCodec(inputSampleFormat)) {
        // Coded again, the last block would be padded past the input's end (and a second
        // generation lose more); 16-bit PCM holds the decoded samples exactly.
        candidates = candidatesFor(SF_FORMAT_PCM_16);
    } else {
        candidates = candidatesFor(inputSampleFormat);
    }

    OutputFormat chosen;
    // The first candidate libsndfile accepts wins, so later entries are tried only when the
    // container refuses the earlier ones.
    for (const int candidate : candidates) {
        SF_INFO probe{};
        // A byteOrder of 0 leaves the container's default byte order.
        probe.format = major | candidate | byteOrder;
        // The rate is worked out per candidate because whether Opus limits it depends on the
        // sub-format being tried.
        probe.samplerate = nearestRate(probe.format, sampleRate);
        probe.channels = channels;
        if (sf_format_check(&probe) != 0) {
            chosen.format = probe.format;
            chosen.sampleRate = probe.samplerate;
            break;
        }
    }
    // format stays 0 when no candidate passes; the message names the first candidate (the
    // asked-for or preferred one) and the input's own rate.
    if (chosen.format == 0) {
        const int asked = candidates.front();
        throw FileError(ExitCode::Failure, "libsndfile cannot write " + formatName(major) +
                                               " with " + formatName(asked) + " at " +
                                               std::to_string(sampleRate) + " Hz and " +
                                               std::to_string(channels) + " channel(s)");
    }

    const int chosenSampleFormat = chosen.format & SF_FORMAT_SUBMASK;
    const std::string containerName = formatName(major);
    // Said only when the container forced it: an asked-for codec or sample format is no news.
    if (!sampleFormat && codec == 0 && chosenSampleFormat != inputSampleFormat) {
        const std::string why =
            isBlockCodec(inputSampleFormat)
                ? formatName(inputSampleFormat) + " codes whole blocks: the output would be longer"
                : containerName + " holds no " + formatName(inputSampleFormat);
        chosen.notes.push_back("written as " + formatName(chosenSampleFormat) + " (" + why + ")");
    }
    // Only Opus and MPEG change the rate by this point, since M4A returned earlier; anything that
    // is not Opus is given the MP3 rate list.
    if (chosen.sampleRate != sampleRate) {
        const bool opus = major == SF_FORMAT_OGG && chosenSampleFormat == SF_FORMAT_OPUS;
        const std::string allowed = opus ? rateList(kOpusRates.data(), kOpusRates.size())
                                         : rateList(kMp3Rates.data(), kMp3Rates.size());
        chosen.notes.push_back("resampled to " + std::to_string(chosen.sampleRate) + " Hz (" +
                               (opus ? std::string("Opus") : containerName) + " holds " + allowed +
                               ")");
    }
    return chosen;
}

}  // namespace sonoloom::audiofile
