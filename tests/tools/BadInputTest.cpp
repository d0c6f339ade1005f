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
    const std::string good = readBytes(dir / "good.wav");
    writeBytes(dir / "cut.wav", good.substr(0, good.size() / 2));
    // A FLAC file cut short is only found out while decoding, after the output was begun.
    Audio flac;
    flac.sampleRate = 48000;
    flac.channels = 1;
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    flac.samples = noisySpeech(3.0, 48000, 10);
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
    {"NoAudioFrames", 5,
     [](auto& d) {
         return std::vector<std::string>{d / "silent.wav", d / "out/x.wav"};
     },
     "{dir}/silent.wav", "no audio frames"},
    {"TruncatedWav", 6,
     [](auto& d) {
         return std::vector<std::string>{d / "cut.wav", d / "out/x.wav"};
     },
     "{dir}/cut.wav", "truncated"},
    {"TruncatedFlac", 6,
     [](auto& d) {
         return std::vector<std::string>{d / "cut.flac", d / "out/x.flac"};
     },
     "{dir}/cut.flac", "truncated"},
    {"TruncatedOgg", 6,
     [](auto& d) {
         return std::vector<std::string>{d / "cut.ogg", d / "out/x.ogg"};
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
    {"OutputDirectoryMissingForSeveral", 7,
     [](auto& d) {
         return std::vector<std::string>{"-o", d / "absent", d / "good.wav"};
     },
     "{dir}/absent", "output directory does not exist"},
    {"OutputIsInput", 8,
     [](auto& d) {
         return std::vector<std::string>{d / "good.wav", d / "good.wav"};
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

}  // namespace
}  // namespace sonoloom::tools::denoise::test
