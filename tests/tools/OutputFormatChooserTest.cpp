/*
 * Checks OutputFormatChooser in its two steps. containerForName turns an output path's extension
 * into a libsndfile container, some of them with a codec, or into no container when the path has
 * no extension or is "-". choose then combines the input's format and sample rate, a channel
 * count, that container and an optional asked sample format into an OutputFormat, whose format,
 * rate and notes are checked. An unknown extension is a usage error and an asked sample format the
 * container cannot hold is a plain failure, both raised as ToolError.
 */
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <optional>
#include <string>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
using audiofile::OutputFormat;
using audiofile::OutputFormatChooser;
namespace {

// One path and the container its extension should give; std::nullopt means the path names no
// container, so the input's own is kept later.
struct NameCase {
    const char* name;
    const char* path;
    std::optional<int> container;
};

class ContainerForNameTest : public ::testing::TestWithParam<NameCase> {};

// The extension match ignores case ("CLEAN.WAV") and looks only at the last path component, so
// "a.b/clean.flac" is FLAC and "out.d/clean" has no extension.
TEST_P(ContainerForNameTest, ExtensionNamesTheContainer) {
    EXPECT_EQ(OutputFormatChooser::containerForName(GetParam().path), GetParam().container);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainerForNameTest,
    ::testing::Values(
        NameCase{"Wav", "out/clean.wav", SF_FORMAT_WAV},
        NameCase{"UpperCase", "CLEAN.WAV", SF_FORMAT_WAV},
        NameCase{"Flac", "a.b/clean.flac", SF_FORMAT_FLAC},
        NameCase{"Ogg", "clean.ogg", SF_FORMAT_OGG},
        NameCase{"OpusCarriesItsCodec", "clean.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        NameCase{"Mp3CarriesItsCodec", "clean.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        NameCase{"Aiff", "clean.aiff", SF_FORMAT_AIFF},
        NameCase{"AifAlias", "clean.aif", SF_FORMAT_AIFF},
        NameCase{"Caf", "clean.caf", SF_FORMAT_CAF}, NameCase{"W64", "clean.w64", SF_FORMAT_W64},
        NameCase{"Rf64", "clean.rf64", SF_FORMAT_RF64}, NameCase{"Au", "clean.au", SF_FORMAT_AU},
        NameCase{"Raw", "clean.raw", SF_FORMAT_RAW},
        NameCase{"LibsndfilesOwnVoc", "clean.voc", SF_FORMAT_VOC},
        NameCase{"NoExtension", "out/clean", std::nullopt},
        NameCase{"DotInDirectoryOnly", "out.d/clean", std::nullopt},
        NameCase{"HiddenFileWithoutExtension", ".clean", std::nullopt},
        NameCase{"StandardOutput", "-", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The message must name the whole path, the quoted extension and the full knownExtensions()
// string, so a user sees what would have worked.
TEST(ContainerForNameTest, UnknownExtensionIsAUsageErrorListingTheKnownOnes) {
    try {
        OutputFormatChooser::containerForName("out/clean.mp4");
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Usage);
        const std::string message = error.what();
        EXPECT_NE(message.find("out/clean.mp4"), std::string::npos) << message;
        EXPECT_NE(message.find("'.mp4'"), std::string::npos) << message;
        EXPECT_NE(message.find(OutputFormatChooser::knownExtensions()), std::string::npos)
            << message;
    }
}

// One call to choose and what it must give back; container and sampleFormat are std::nullopt when
// the user asked for none, and note is a substring looked for among the notes.
struct ChoiceCase {
    const char* name;
    int inputFormat;
    int sampleRate;
    std::optional<int> container;
    std::optional<int> sampleFormat;
    int expectedFormat;
    int expectedRate;
    const char* note;  // "" when nothing needs saying
};

class ChooseTest : public ::testing::TestWithParam<ChoiceCase> {};

// Every row asks for 2 channels; notes are joined with "|" so one substring search covers them
// all, and an empty expected note demands that no note was written.
TEST_P(ChooseTest, KeepsWhatTheContainerHoldsAndSaysWhatItCannot) {
    const ChoiceCase& c = GetParam();
    const OutputFormat chosen =
        OutputFormatChooser::choose(c.inputFormat, c.sampleRate, 2, c.container, c.sampleFormat);
    EXPECT_EQ(chosen.format, c.expectedFormat) << std::hex << chosen.format;
    EXPECT_EQ(chosen.sampleRate, c.expectedRate);
    std::string notes;
    for (const std::string& note : chosen.notes) {
        notes += note + "|";
    }
    // An empty expected note is a strict check: any note at all fails the row, so a rewrite that
    // is not news must stay silent.
    if (std::string(c.note).empty()) {
        EXPECT_EQ(notes, "");
    } else {
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    }
}

// Plain 16 bit WAV, the input of most rows and the result whenever a coded input has to be written
// as PCM.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;

// With no container the input's own format stays, byte order included. A container that cannot
// hold the input's sample format gets a substitute plus a note: float or 32 bit into FLAC gives 24
// bit, Vorbis into WAV gives 16 bit, signed 8 bit into WAV gives unsigned. Opus rates go to a
// nearby allowed one, e.g. 44100 and 192000 give 48000 and 22050 gives 24000. ADPCM and G721
// inputs become 16 bit PCM even in their own container.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseTest,
    ::testing::Values(
        ChoiceCase{"InputsOwnWhenNothingSaid", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100,
                   std::nullopt, std::nullopt, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, ""},
        ChoiceCase{"InputsByteOrderKept", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE,
                   48000, std::nullopt, std::nullopt,
                   SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 48000, ""},
        ChoiceCase{"FlacIntoWavKeepsItsBits", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000,
                   SF_FORMAT_WAV, std::nullopt, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, ""},
        ChoiceCase{"RawIntoWav", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 48000,
                   SF_FORMAT_WAV, std::nullopt, kWav16, 48000, ""},
        ChoiceCase{"FloatIntoFlacIsTwentyFourBit", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                   SF_FORMAT_FLAC, std::nullopt, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000,
                   "written as Signed 24 bit PCM (FLAC holds no 32 bit float)"},
        ChoiceCase{"Int32IntoFlacIsTwentyFourBit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000,
                   SF_FORMAT_FLAC, std::nullopt, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000,
                   "FLAC holds no"},
        ChoiceCase{"VorbisIntoWavIsSixteenBit", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100,
                   SF_FORMAT_WAV, std::nullopt, kWav16, 44100, "written as Signed 16 bit PCM"},
        ChoiceCase{"PcmIntoOggIsVorbis", kWav16, 44100, SF_FORMAT_OGG, std::nullopt,
                   SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "written as Vorbis"},
        ChoiceCase{"SignedEightBitIntoWavIsUnsigned", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8000,
                   SF_FORMAT_WAV, std::nullopt, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000,
                   "written as Unsigned 8 bit"},
        ChoiceCase{"Mp3Allowed", kWav16, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                   std::nullopt, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, ""},
        ChoiceCase{"OpusAt44100GetsTheNearestRate", kWav16, 44100, kOpus, std::nullopt, kOpus,
                   48000, "resampled to 48000 Hz (Opus holds 8000, 12000, 16000, 24000 or 48000"},
        ChoiceCase{"OpusAt192000", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, kOpus, std::nullopt,
                   kOpus, 48000, "resampled to 48000 Hz"},
        ChoiceCase{"OpusAt22050", kWav16, 22050, kOpus, std::nullopt, kOpus, 24000,
                   "resampled to 24000 Hz"},
        ChoiceCase{"OpusInputIntoOggStaysOpus", kOpus, 16000, SF_FORMAT_OGG, std::nullopt, kOpus,
                   16000, ""},
        ChoiceCase{"Mp3At96000", kWav16, 96000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                   std::nullopt, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000,
                   "resampled to 48000 Hz"},
        ChoiceCase{"AskedSampleFormatIsNoNews", kWav16, 48000, SF_FORMAT_FLAC, SF_FORMAT_PCM_24,
                   SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, ""},
        ChoiceCase{"ImaAdpcmWavIsSixteenBit", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 48000,
                   std::nullopt, std::nullopt, kWav16, 48000,
                   "written as Signed 16 bit PCM (IMA ADPCM codes whole blocks"},
        ChoiceCase{"MsAdpcmWavIsSixteenBit", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050,
                   std::nullopt, std::nullopt, kWav16, 22050, "codes whole blocks"},
        ChoiceCase{"G721AuIsSixteenBit", SF_FORMAT_AU | SF_FORMAT_G721_32, 8000, std::nullopt,
                   std::nullopt, SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, "codes whole blocks"}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the user asked for float in FLAC, so unlike the float input row above there is no silent
// substitute: choose throws with ExitCode::Failure rather than Usage.
TEST(ChooseTest, AnAskedSampleFormatTheContainerCannotHoldIsRefused) {
    try {
        OutputFormatChooser::choose(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, SF_FORMAT_FLAC,
                                    SF_FORMAT_FLOAT);
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Failure);
        EXPECT_NE(std::string(error.what()).find("cannot write FLAC with 32 bit float"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
