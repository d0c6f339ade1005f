/*
 * Tests what the Denoiser constructor accepts and refuses. A table of single bad settings is
 * applied to default Settings, and each must make the constructor throw a DenoiseError with a
 * given code and a message containing a given text. Values exactly on the range bounds must be
 * accepted. The default plug-in must be found and reported with its RNNoise library and the
 * build's version. A library already loaded in the process that is not the plug-in must be
 * refused, whether or not the real plug-in was loaded first. The plug-in reached through another
 * path to the same file, or through a copy, must load.
 */
#include <sonoloom/denoise/Denoiser.h>

#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

// change is applied to otherwise default Settings; code is the ErrorCode the constructor must
// throw.
struct RefusalCase {
    const char* name;
    std::function<void(Settings&)> change;
    ErrorCode code;
    const char* named;  // what the message must name
};

void PrintTo(const RefusalCase& row, std::ostream* stream) {
    *stream << row.name;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each row breaks one setting; rows near a bound check that the message prints the value exactly
// as given.
const RefusalCase kRefusalCases[] = {
    {"RateZero", [](Settings& s) { s.sampleRate = 0.0; }, ErrorCode::InvalidSampleRate,
     "sample rate 0 Hz"},
    {"RateNotANumber", [](Settings& s) { s.sampleRate = kNaN; }, ErrorCode::InvalidSampleRate,
     "sample rate"},
    {"RateAboveTheResamplersRange", [](Settings& s) { s.sampleRate = 1e6; },
     ErrorCode::InvalidSampleRate, "sample rate 1e+06 Hz"},
    {"RateBelowTheResamplersRange", [](Settings& s) { s.sampleRate = 999.0; },
     ErrorCode::InvalidSampleRate, "sample rate 999 Hz"},
    // Printed as it is, not rounded onto the bound it missed.
    {"RateJustBelowTheBound", [](Settings& s) { s.sampleRate = 999.9999999999999; },
     ErrorCode::InvalidSampleRate, "sample rate 999.9999999999999 Hz:"},
    {"RateNotWholeHertz", [](Settings& s) { s.sampleRate = 44100.5; }, ErrorCode::InvalidSampleRate,
     "whole number"},
    {"NoChannels", [](Settings& s) { s.channels = 0; }, ErrorCode::InvalidChannelCount,
     "channels 0"},
    {"TooManyChannels", [](Settings& s) { s.channels = Settings::kMaxChannels + 1; },
     ErrorCode::InvalidChannelCount, "channels 1025"},
    {"NegativeLimit", [](Settings& s) { s.attenuationLimitDb = -1.0; },
     ErrorCode::InvalidAttenuationLimit, "attenuation limit -1 dB"},
    {"LimitNotANumber", [](Settings& s) { s.attenuationLimitDb = kNaN; },
     ErrorCode::InvalidAttenuationLimit, "attenuation limit"},
    {"LimitAboveTheMost", [](Settings& s) { s.attenuationLimitDb = 201.0; },
     ErrorCode::InvalidAttenuationLimit, "attenuation limit 201 dB"},
    {"ThresholdAboveOne", [](Settings& s) { s.gateThreshold = 1.5; }, ErrorCode::InvalidGate,
     "gate threshold 1.5"},
    {"ThresholdJustAboveOne", [](Settings& s) { s.gateThreshold = 1.0000001; },
     ErrorCode::InvalidGate, "gate threshold 1.0000001:"},
    {"ThresholdBelowZero", [](Settings& s) { s.gateThreshold = -0.1; }, ErrorCode::InvalidGate,
     "gate threshold -0.1"},
    {"NegativeHold",
     [](Settings& s) {
         // Each gate row sets a threshold inside [0, 1], so the only out-of-range value is the one
         // under test.
         s.gateThreshold = 0.5;
         s.gateHoldMs = -1.0;
     },
     ErrorCode::InvalidGate, "gate hold -1 ms"},
    {"LookbackNotANumber",
     [](Settings& s) {
         s.gateThreshold = 0.5;
         s.gateLookbackMs = kNaN;
     },
     ErrorCode::InvalidGate, "gate look-back"},
    // Beyond the bounds every front end holds: a look-back of 1e6 ms took 600 MB for 1 s of audio,
    // 1e9 ms ran out of memory, 1e20 ms overflowed a vector's size, and a hold of 1e20 ms opened
    // the gate on noise.
    {"LookbackOfAMillionMs",
     [](Settings& s) {
         s.gateThreshold = 0.5;
         s.gateLookbackMs = 1e6;
     },
     ErrorCode::InvalidGate, "gate look-back 1e+06 ms"},
    {"LookbackOfABillionMs",
     [](Settings& s) {
         s.gateThreshold = 0.5;
         s.gateLookbackMs = 1e9;
     },
     ErrorCode::InvalidGate, "gate look-back 1e+09 ms"},
    {"LookbackBeyondAnySize",
     [](Settings& s) {
         s.gateThreshold = 0.5;
         s.gateLookbackMs = 1e20;
     },
     ErrorCode::InvalidGate, "gate look-back 1e+20 ms"},
    {"HoldBeyondTheBlockCounter",
     [](Settings& s) {
         s.gateThreshold = 0.99;
         s.gateHoldMs = 1e20;
     },
     ErrorCode::InvalidGate, "gate hold 1e+20 ms"},
    {"NoThreads", [](Settings& s) { s.threads = 0; }, ErrorCode::InvalidThreads, "threads 0"},
    {"MissingPlugin", [](Settings& s) { s.pluginPath = "/nonexistent/libSonoloomRNNoise.so"; },
     ErrorCode::PluginNotFound, "/nonexistent/libSonoloomRNNoise.so"},
    {"NotALibrary", [](Settings& s) { s.pluginPath = "/etc/hostname"; }, ErrorCode::PluginNotFound,
     "/etc/hostname: cannot load the plug-in"},
    {"GateWithoutDenoising",
     [](Settings& s) {
         s.bypass = true;
         s.gateThreshold = 0.5;
     },
     ErrorCode::VoiceActivityUnavailable, "gate threshold"},
    {"AutoLimitWithoutDenoising",
     [](Settings& s) {
         s.bypass = true;
         s.autoAttenuationLimit = true;
     },
     ErrorCode::VoiceActivityUnavailable, "automatic attenuation limit"},
};

class DenoiserRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The denoiser is built inside the try block, so a constructor that returns instead of throwing
// reaches FAIL() and the row fails.
TEST_P(DenoiserRefusalTest, RefusedWhenMadeWithTheCodeAndTheSettingNamed) {
    const RefusalCase& row = GetParam();
    Settings settings;
    row.change(settings);
    try {
        Denoiser denoiser(settings);
        FAIL() << "made a denoiser from bad settings";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), row.code) << error.what();
        // A substring match: rows that end in ":" also pin where the value stops, e.g.
        // "999.9999999999999 Hz:" fails if the number is printed as 1000.
        EXPECT_NE(std::string(error.what()).find(row.named), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DenoiserRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every value here sits exactly on the edge of its allowed range, and the constructor must accept
// them all.
TEST(DenoiserSettingsTest, EdgesOfTheRangesAreTaken) {
    Settings settings;
    settings.sampleRate = Settings::kMinSampleRate;
    settings.attenuationLimitDb = Settings::kMaxAttenuationLimitDb;
    settings.gateThreshold = 1.0;
    settings.gateHoldMs = 0.0;
    settings.gateLookbackMs = 0.0;
    const Denoiser denoiser(settings);
    // The stored rate is the one given, not clamped or rounded.
    EXPECT_EQ(denoiser.settings().sampleRate, Settings::kMinSampleRate);
    EXPECT_FALSE(denoiser.pluginPath().empty());
}

// With default Settings the plug-in is located on its own: its path must name
// libSonoloomRNNoise.so and be readable, and the RNNoise library it reports must name
// librnnoise.so.
TEST(DenoiserSettingsTest, FoundBesideTheLibraryAndReportsTheRNNoiseItLoaded) {
    const Denoiser denoiser{Settings{}};
    EXPECT_NE(denoiser.pluginPath().find("libSonoloomRNNoise.so"), std::string::npos);
    EXPECT_EQ(::access(denoiser.pluginPath().c_str(), R_OK), 0) << denoiser.pluginPath();
    EXPECT_NE(rnnoiseLibrary().find("librnnoise.so"), std::string::npos) << rnnoiseLibrary();
    EXPECT_STREQ(version(), SONOLOOM_PROJECT_VERSION);
    EXPECT_TRUE(denoiser.voiceActivityError().empty()) << denoiser.voiceActivityError();
}

// --- A library that is not the plug-in --------------------------------------------------------

// The file of the loaded library whose name starts with baseName; empty when none is loaded.
std::string loadedLibrary(const std::string& baseName) {
    // The callback must be a captureless lambda so it converts to the function pointer
    // dl_iterate_phdr takes; the search state travels through the void* instead.
    struct Search {
        std::string baseName;
        std::string path;
    } search{baseName, ""};
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            // A null dlpi_name is taken as empty, which matches no base name.
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            // rfind(baseName, 0) is 0 only when the file name starts with baseName, so "libm.so"
            // also finds "libm.so.6".
            if (std::filesystem::path(name).filename().string().rfind(search->baseName, 0) != 0) {
                return 0;
            }
            // Returning nonzero stops the iteration, so the first matching library in load order
            // is the one reported.
            search->path = name;
            return 1;
        },
        &search);
    return search.path;
}

// Building a default Denoiser loads the real plug-in into the process; the "AfterThePlugin" rows
// rely on that side effect.
std::string pluginPath() {
    return Denoiser{Settings{}}.pluginPath();
}

struct ForeignLibraryCase {
    const char* name;
    std::function<std::string()> path;
    // The real plug-in loaded first in the process: its extension is in the host registry then.
    bool pluginLoadedFirst;
};

void PrintTo(const ForeignLibraryCase& row, std::ostream* stream) {
    *stream << row.name;
}

// Two libraries already in the process, each tried before and after the real plug-in has been
// loaded.
const ForeignLibraryCase kForeignLibraryCases[] = {
    {"HostLibraryFresh", [] { return loadedLibrary("libSonoloomSDK.so"); }, false},
    {"HostLibraryAfterThePlugin", [] { return loadedLibrary("libSonoloomSDK.so"); }, true},
    {"MathLibraryFresh", [] { return loadedLibrary("libm.so"); }, false},
    {"MathLibraryAfterThePlugin", [] { return loadedLibrary("libm.so"); }, true},
};

class DenoiserForeignLibraryTest : public ::testing::TestWithParam<ForeignLibraryCase> {};

// ctest runs every test in a process of its own, so the "Fresh" rows see an empty registry there.
TEST_P(DenoiserForeignLibraryTest, IsRefusedWhetherOrNotThePluginWasLoadedBefore) {
    const ForeignLibraryCase& row = GetParam();
    // Loads the real plug-in first, so its extension is already registered when the foreign
    // library is tried.
    if (row.pluginLoadedFirst) {
        ASSERT_FALSE(pluginPath().empty());
    }
    Settings settings;
    settings.pluginPath = row.path();
    // An empty path means loadedLibrary() found no such library in this process, and the row
    // cannot test anything.
    ASSERT_FALSE(settings.pluginPath.empty()) << "the library is not loaded in this process";
    try {
        Denoiser denoiser(settings);
        FAIL() << settings.pluginPath << " was taken for the plug-in";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), ErrorCode::PluginNotFound);
        // The whole message is compared, not a part of it: the path followed by the fixed
        // explanation.
        EXPECT_EQ(std::string(error.what()),
                  settings.pluginPath +
                      ": loaded, but no \"RNNoise\" extension was registered (not the RNNoise "
                      "plug-in?)");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DenoiserForeignLibraryTest,
                         ::testing::ValuesIn(kForeignLibraryCases),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Defined if either Clang's __has_feature or GCC's __SANITIZE_ADDRESS__ reports AddressSanitizer.
#define SONOLOOM_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SONOLOOM_TEST_UNDER_ASAN 1
#endif

// The plug-in named by another path to its file is the library already loaded; a copy of it
// elsewhere is a library of its own that registers its own extension.
TEST(DenoiserSettingsTest, ThePluginByAnotherPathOrACopyOfItIsTaken) {
    const std::filesystem::path loaded = pluginPath();
    // The process id in the name keeps concurrent test processes from sharing the directory.
    const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                            ("sonoloom-plugin-paths-" + std::to_string(::getpid()));
    std::filesystem::create_directory(directory);
    std::filesystem::create_symlink(loaded, directory / "link.so");
    // The copy keeps the plug-in's file name but is a separate file, so it loads as a separate
    // library.
    std::filesystem::copy_file(loaded, directory / "libSonoloomRNNoise.so");
    // Inserting a "." component spells the same file differently without any link.
    std::vector<std::filesystem::path> paths{loaded.parent_path() / "." / loaded.filename(),
                                             directory / "link.so"};
#ifndef SONOLOOM_TEST_UNDER_ASAN
    // AddressSanitizer takes a second copy's globals (its virtual tables) for a second definition
    // of the first's and aborts; the other trees load the copy.
    paths.push_back(directory / "libSonoloomRNNoise.so");
#endif
    for (const std::filesystem::path& path : paths) {
        Settings settings;
        settings.pluginPath = path.string();
        // Each path is printed if construction throws, so a failure names the spelling that was
        // refused.
        EXPECT_NO_THROW(Denoiser{settings}) << path;
    }
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace sonoloom::denoise::test
