// Every bad-input case: one clear line naming the file and the reason, its own exit status, the
// input untouched and no output, not even a temporary file.
#include "TestAudio.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

namespace sonoloom::tools::denoise::test {
namespace {

struct BadInputCase {
    const char* name;
    int exitCode;
    // Builds the arguments in the case's directory, which already holds good.wav.
    std::function<std::vector<std::string>(const TemporaryDirectory&)> arguments;
    // Both must appear in the one line on standard error; "{dir}" stands for the directory.
    const char* names;
    const char* reason;
};

std::string expand(std::string text, const TemporaryDirectory& dir) {
    const std::string marker = "{dir}";
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
        text.replace(at, marker.size(), dir.path());
    }
    return text;
}

// A directory this process cannot create files in: a chmod 0555 one unless we are root, who may
// write anywhere but into the likes of sysfs.
std::string unwritableDirectory(const TemporaryDirectory& dir) {
    const std::string locked = dir / "locked";
    ::mkdir(locked.c_str(), 0555);
    for (const std::string& candidate : {locked, std::string("/sys")}) {
        const std::string probe =
            (std::filesystem::path(candidate) / ".sonoloom-denoise-probe").string();
        const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (descriptor < 0) {
            return candidate;
        }
        ::close(descriptor);
        ::unlink(probe.c_str());
    }
    return "";
}

void makeInputs(const TemporaryDirectory& dir) {
    const std::vector<std::int16_t> speech = toShorts(noisySpeech(1.5, 48000, 9));
    writeShorts(dir / "good.wav", 48000, speech);
    writeBytes(dir / "text.wav", "RIFF? no, just some words in a file called text.wav\n");
    writeBytes(dir / "empty.wav", "");
    writeShorts(dir / "silent.wav", 48000, {});
    // A rate libsndfile reads but the denoiser cannot resample from.
    writeShorts(dir / "slow.wav", 800, toShorts(noisySpeech(1.5, 800, 9)));
    const std::string good = readBytes(dir / "good.wav");
    writeBytes(dir / "cut.wav", good.substr(0, good.size() / 2));
    // A FLAC file cut short is only found out while decoding, after the output was begun.
    const Audio flac{48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, noisySpeech(3.0, 48000, 10)};
    writeAudio(dir / "full.flac", flac);
    const std::string flacBytes = readBytes(dir / "full.flac");
    writeBytes(dir / "cut.flac", flacBytes.substr(0, flacBytes.size() * 2 / 3));
    ::unlink((dir / "full.flac").c_str());
    // Ogg has no length in a header: a cut stream just ends without its end-of-stream page.
    Audio ogg = flac;
    ogg.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    writeAudio(dir / "full.ogg", ogg);
    const std::string oggBytes = readBytes(dir / "full.ogg");
    writeBytes(dir / "cut.ogg", oggBytes.substr(0, oggBytes.size() / 2));
    ::unlink((dir / "full.ogg").c_str());
    ::mkdir((dir / "folder.wav").c_str(), 0755);
    ::mkdir((dir / "out").c_str(), 0755);
    writeShorts(dir / "stdin.wav", 48000, speech);
    writeShorts(dir / "out/good.wav", 48000, speech);
    writeShorts(dir / "out/stdin.wav", 48000, speech);
}

const BadInputCase kCases[] = {
    {"MissingInput", 3,
     [](auto& d) {
         return std::vector<std::string>{d / "nope.wav", d / "out/x.wav"};
     },
     "{dir}/nope.wav", "no such file"},
    {"NotAudio", 4,
     [](auto& d) {
         return std::vector<std::string>{d / "text.wav", d / "out/x.wav"};
     },
     "{dir}/text.wav", "not audio"},
    {"EmptyFile", 4,
     [](auto& d) {
         return std::vector<std::string>{d / "empty.wav", d / "out/x.wav"};
     },
     "{dir}/empty.wav", "empty file, not audio"},
    {"DirectoryAsInput", 4,
     [](auto& d) {
         return std::vector<std::string>{d / "folder.wav", d / "out/x.wav"};
     },
     "{dir}/folder.wav", "is a directory"},
    {"RateTheDenoiserCannotTake", 4,
     [](auto& d) {
         return std::vector<std::string>{d / "slow.wav", d / "out/x.wav"};
     },
     "{dir}/slow.wav", "sample rate 800 Hz: must be from 1000"},
    {"NoAudioFrames", 5,
     [](auto& d) {
         return std::vector<std::string>{d / "silent.wav", d / "out/x.wav"};
     },
     "{dir}/silent.wav", "no audio frames"},
    {"TruncatedWavWithStrict", 6,
     [](auto& d) {
         return std::vector<std::string>{"--strict", d / "cut.wav", d / "out/x.wav"};
     },
     "{dir}/cut.wav", "truncated"},
    {"TruncatedFlacWithStrict", 6,
     [](auto& d) {
         return std::vector<std::string>{"--strict", d / "cut.flac", d / "out/x.flac"};
     },
     "{dir}/cut.flac", "truncated"},
    {"TruncatedOggWithStrict", 6,
     [](auto& d) {
         return std::vector<std::string>{"--strict", d / "cut.ogg", d / "out/x.ogg"};
     },
     "{dir}/cut.ogg", "truncated"},
    {"OutputDirectoryMissing", 7,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "absent/x.wav"};
     },
     "{dir}/absent", "output directory does not exist"},
    {"OutputDirectoryIsAFile", 7,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "text.wav/x.wav"};
     },
     "{dir}/text.wav", "not a directory"},
    {"OutputDirectoryCannotBeCreated", 7,
     [](auto& d) {
         return std::vector<std::string>{"-o", d / "text.wav/sub", d / "good.wav"};
     },
     "{dir}/text.wav/sub", "cannot create the output directory"},
    // Found before a single sample is read: no file is processed only to fail at the rename.
    {"OutputPathIsADirectory", 7,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "out"};
     },
     "{dir}/out", "output path is a directory"},
    {"OutputExists", 10,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "text.wav"};
     },
     "{dir}/text.wav", "output exists; -y/--overwrite replaces it, -n/--skip-existing skips it"},
    {"SeveralOutputsExist", 10,
     [](auto& d) {
         return std::vector<std::string>{"-o", d / "out", d / "good.wav", d / "stdin.wav",
                                         d / "text.wav"};
     },
     "{dir}/out/good.wav and 1 more outputs exist",
     "-y/--overwrite replaces them, -n/--skip-existing skips them"},
    // Standard input into a directory is named stdin.wav before the duplicates are looked for.
    {"StandardInputClashesWithAFileOfItsName", 2,
     [](auto& d) {
         return std::vector<std::string>{"-o", d / "out", "-", d / "stdin.wav"};
     },
     "{dir}/out/stdin.wav", "two inputs would write the same output"},
    {"UnknownOutputExtension", 2,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "out/x.mp4"};
     },
     "{dir}/out/x.mp4", "unknown output extension '.mp4' (known: wav flac ogg opus mp3"},
    {"OutputIsInput", 8,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "good.wav"};
     },
     "{dir}/good.wav", "output path is the input"},
    {"OutputIsInputEvenWithOverwrite", 8,
     [](auto& d) {
         return std::vector<std::string>{"-y", d / "good.wav", d / "good.wav"};
     },
     "{dir}/good.wav", "output path is the input"},
    {"OutputIsInputByAnotherName", 8,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "out/../good.wav"};
     },
     "{dir}/out/../good.wav", "output path is the input"},
    {"OutputDirectoryHoldsTheInput", 8,
     [](auto& d) {
         return std::vector<std::string>{"-o", d.path(), d / "good.wav"};
     },
     "{dir}/good.wav", "output path is the input"},
    {"SeveralOutputsAreTheirInputsAllNamed", 8,
     [](auto& d) {
         return std::vector<std::string>{"-o", d.path(), d / "good.wav", d / "silent.wav"};
     },
     "{dir}/good.wav, {dir}/silent.wav", "output paths are input files"},
    {"PluginMissing", 9,
     [](auto& d) {
         return std::vector<std::string>{"--plugin", d / "libNothing.so", d / "good.wav",
                                         d / "out/x.wav"};
     },
     "{dir}/libNothing.so", "plug-in library not found"},
    {"PluginNotALibrary", 9,
     [](auto& d) {
         return std::vector<std::string>{"--plugin", d / "text.wav", d / "good.wav",
                                         d / "out/x.wav"};
     },
     "{dir}/text.wav", "cannot load the plug-in"},
    {"ExtensionMissing", 9,
     [](auto& d) {
         // A real library that registers nothing: the host SDK itself.
         return std::vector<std::string>{
             "--plugin", (std::filesystem::path(toolDirectory()) / "libSonoloomSDK.so").string(),
             d / "good.wav", d / "out/x.wav"};
     },
     "libSonoloomSDK.so", "no \"RNNoise\" extension"},
    {"UnknownOption", 2,
     [](auto& d) {
         return std::vector<std::string>{"--denoise-harder", d / "good.wav", d / "out/x.wav"};
     },
     "--denoise-harder", "unknown option"},
    {"MalformedRaw", 2,
     [](auto& d) {
         return std::vector<std::string>{"--raw", "16000:two:s16", "-", d / "out/x.wav"};
     },
     "16000:two:s16", "malformed value for --raw"},
    {"MalformedJobs", 2,
     [](auto& d) {
         return std::vector<std::string>{"-j", "0", "-o", d / "out", d / "good.wav"};
     },
     "'0'", "malformed value for --jobs"},
    {"OptionWithoutValue", 2,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "out/x.wav", "--plugin"};
     },
     "--plugin", "needs a value"},
    {"SampleFormatTheContainerCannotHold", 2,
     [](auto& d) {
         return std::vector<std::string>{"--sample-format", "f32", d / "good.wav",
                                         d / "out/x.flac"};
     },
     "{dir}/out/x.flac", "FLAC cannot hold the --sample-format asked for (it takes: s8 s16 s24)"},
    {"OverwriteAndSkipTogether", 2,
     [](auto& d) {
         return std::vector<std::string>{"-y", "-n", d / "good.wav", d / "out/x.wav"};
     },
     "-n", "cannot be combined"},
    {"OutputMissing", 2, [](auto& d) { return std::vector<std::string>{d / "good.wav"}; },
     "{dir}/good.wav", "missing OUTPUT"},
};

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

// Every file and directory under dir, hidden ones included, with its contents.
std::map<std::string, std::string> snapshot(const TemporaryDirectory& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        entries[entry.path().string()] =
            entry.is_directory() ? std::string("<directory>") : readBytes(entry.path().string());
    }
    return entries;
}

TEST_P(BadInputTest, OneClearLineItsOwnStatusInputUntouchedNoPartialFile) {
    const BadInputCase& params = GetParam();
    TemporaryDirectory dir;
    makeInputs(dir);
    const auto before = snapshot(dir);

    const ToolRun run = runTool(params.arguments(dir));

    EXPECT_EQ(run.exitCode, params.exitCode) << run.err;
    const std::vector<std::string> lines = run.errLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("sonoloom-denoise: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(expand(params.names, dir)), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(params.reason), std::string::npos) << lines[0];
    EXPECT_EQ(run.out, "");
    // Inputs byte for byte as before, and nothing new anywhere, temporary files included.
    EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadInputTest, OutputDirectoryNotWritable) {
    TemporaryDirectory dir;
    makeInputs(dir);
    const std::string locked = unwritableDirectory(dir);
    if (locked.empty()) {
        GTEST_SKIP() << "no directory here is closed to this user";
    }
    const std::string target = (std::filesystem::path(locked) / "x.wav").string();
    const ToolRun run = runTool({dir / "good.wav", target});
    EXPECT_EQ(run.exitCode, 7);
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find(locked + ": output directory is not writable"), std::string::npos)
        << run.err;
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

// Without --strict a cut-off input is kept up to where its data ends, as sox and ffmpeg do, with
// one warning that names the file and says how much is missing.
struct TruncatedCase {
    const char* name;
    const char* input;
    const char* output;
    std::uint64_t fullFrames;  // what the whole file held; 0: the file cannot say
};

class TruncatedInputTest : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(TruncatedInputTest, IsProcessedUpToTheCutWithAWarning) {
    const TruncatedCase& params = GetParam();
    TemporaryDirectory dir;
    makeInputs(dir);
    const ToolRun run = runTool({dir / params.input, dir / params.output});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::string> lines = run.errLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(
        lines[0].find("sonoloom-denoise: warning: " + (dir / params.input) + ": truncated file ("),
        std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("processed up to where the data ends"), std::string::npos) << lines[0];

    // Every frame that is there comes out, and the warning counts the rest.
    const std::size_t kept = readAudio(dir / params.output).frames();
    EXPECT_GT(kept, 0u);
    if (params.fullFrames == 0) {
        EXPECT_NE(lines[0].find("an unknown amount of audio is missing"), std::string::npos)
            << lines[0];
        return;
    }
    ASSERT_LT(kept, params.fullFrames);
    const std::uint64_t missing = params.fullFrames - kept;
    EXPECT_NE(lines[0].find("(" + std::to_string(missing) + " frames) of audio are missing"),
              std::string::npos)
        << lines[0] << " (expected " << missing << " frames missing)";
}

// libsndfile's log says that some complete Ogg Vorbis files under about a second "ended
// unexpectedly"; their last page carries the end-of-stream flag all the same, and they are whole.
TEST(CompleteShortOggTest, IsNotTakenForACutOneEvenWithStrict) {
    TemporaryDirectory dir;
    ToolInvocation sox;
    sox.program = "sox";
    sox.arguments = {"-R",    "-n",  "-r",   "16000", "-c",  "1",  dir / "short.ogg",
                     "synth", "0.5", "sine", "300",   "vol", "0.3"};
    ASSERT_EQ(runTool(sox).exitCode, 0);
    ::mkdir((dir / "out").c_str(), 0755);

    const ToolRun named = runTool({"--strict", dir / "short.ogg", dir / "out/named.ogg"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(readAudio(dir / "out/named.ogg").frames(), 8000u);

    // Redirected into standard input, the same file is still a file.
    ToolInvocation redirected;
    redirected.arguments = {"--strict", "-", dir / "out/redirected.ogg"};
    redirected.standardInput = dir / "short.ogg";
    const ToolRun fromInput = runTool(redirected);
    EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
    EXPECT_EQ(fromInput.err, "");
}

INSTANTIATE_TEST_SUITE_P(Formats, TruncatedInputTest,
                         ::testing::Values(TruncatedCase{"Wav", "cut.wav", "out/x.wav", 72000},
                                           TruncatedCase{"Flac", "cut.flac", "out/x.flac", 144000},
                                           TruncatedCase{"Ogg", "cut.ogg", "out/x.ogg", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
