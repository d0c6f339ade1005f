/*
 * Maps the short names of sample formats and containers to libsndfile format values, and maps a
 * format value back to a file extension or a readable description. Both lookups scan small fixed
 * tables; anything outside the tables is asked of libsndfile through SFC_GET_FORMAT_INFO, except
 * the M4A value, which libsndfile does not know. The two list strings spell out the table names by
 * hand.
 */
#include <sonoloom/audiofile/FormatNames.h>

#include "FfmpegEncoder.h"

#include <sndfile.h>

#include <array>
#include <utility>

namespace sonoloom::audiofile {

namespace {

struct Name {
    const char* text;
    int format;
};

constexpr std::array<Name, 9> kSampleFormats{{
    {"s8", SF_FORMAT_PCM_S8},
    {"u8", SF_FORMAT_PCM_U8},
    {"s16", SF_FORMAT_PCM_16},
    {"s24", SF_FORMAT_PCM_24},
    {"s32", SF_FORMAT_PCM_32},
    {"f32", SF_FORMAT_FLOAT},
    {"f64", SF_FORMAT_DOUBLE},
    {"ulaw", SF_FORMAT_ULAW},
    {"alaw", SF_FORMAT_ALAW},
}};

// opus and mp3 carry subtype bits as well as the major type.
constexpr std::array<Name, 11> kContainers{{
    {"wav", SF_FORMAT_WAV},
    {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"aiff", SF_FORMAT_AIFF},
    {"au", SF_FORMAT_AU},
    {"caf", SF_FORMAT_CAF},
    {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64},
    {"raw", SF_FORMAT_RAW},
}};

}  // namespace

// Exact, case-sensitive match; an unknown name gives nullopt.
std::optional<int> FormatNames::parseSampleFormat(const std::string& name) {
    for (const Name& entry : kSampleFormats) {
        if (name == entry.text) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::optional<int> FormatNames::parseContainer(const std::string& name) {
    for (const Name& entry : kContainers) {
        if (name == entry.text) {
            return entry.format;
        }
    }
    return std::nullopt;
}

// Opus shares the OGG major type with "ogg", and the MPEG and WAVEX cases have no matching entry
// below, so these three are decided first.
std::string FormatNames::extensionFor(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
        return "opus";
    }
    if (major == SF_FORMAT_MPEG) {
        return "mp3";
    }
    if (major == SF_FORMAT_WAVEX) {
        return "wav";
    }
    // Compares whole entry values with the major type alone, so the opus and mp3 entries never
    // match here.
    for (const Name& entry : kContainers) {
        if (entry.format == major) {
            return entry.text;
        }
    }
    // libsndfile knows the rest (MAT, VOC, ...) by its own extension.
    SF_FORMAT_INFO info{};
    info.format = major;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.extension) {
        return info.extension;
    }
    return "audio";
}

// The M4A value is this code's own, so it is caught before libsndfile is asked; otherwise the
// container name is followed by the subtype name when libsndfile has one.
std::string FormatNames::describe(int format) {
    if ((format & SF_FORMAT_TYPEMASK) == FfmpegEncoder::kM4a) {
        return "M4A (MPEG-4 audio), AAC";
    }
    std::string text;
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    text = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name
               ? info.name
               : "unknown container";
    info = SF_FORMAT_INFO{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name) {
        text += ", ";
        text += info.name;
    }
    return text;
}

// Must name the same entries as kSampleFormats, and containerList those of kContainers.
const char* FormatNames::sampleFormatList() {
    return "s8 u8 s16 s24 s32 f32 f64 ulaw alaw";
}

const char* FormatNames::containerList() {
    return "wav flac ogg opus mp3 aiff au caf w64 rf64 raw";
}

}  // namespace sonoloom::audiofile
