#include "app/ArgumentParser.h"
#include "app/ToolError.h"

#include <gtest/gtest.h>

#include <sndfile.h>

namespace sonoloom::tools::denoise::test {
namespace {

TEST(ArgumentParserTest, SingleFileFormWithOptionsInAnyOrderAndBothSpellings) {
    const Options options =
        ArgumentParser::parse({"--keep-latency", "in.flac", "--plugin=/opt/p.so", "out.flac", "-j3",
                               "--raw", "16000:2:s24", "--vad=v.csv", "-q"});
    EXPECT_EQ(options.inputs, std::vector<std::string>{"in.flac"});
    EXPECT_EQ(options.output, "out.flac");
    EXPECT_EQ(options.pluginPath, "/opt/p.so");
    EXPECT_EQ(options.jobs, 3u);
    ASSERT_TRUE(options.raw);
    EXPECT_EQ(options.raw->sampleRate, 16000);
    EXPECT_EQ(options.raw->channels, 2);
    EXPECT_EQ(options.raw->sampleFormat, SF_FORMAT_PCM_24);
    EXPECT_EQ(options.vadPath, "v.csv");
    EXPECT_TRUE(options.keepLatency);
    EXPECT_TRUE(options.quiet);
    EXPECT_FALSE(options.bypass);
}

TEST(ArgumentParserTest, DirectoryFormTakesEveryPositionalAsInputAndDashIsAFile) {
    const Options options = ArgumentParser::parse({"a.wav", "-o", "out", "-", "--container", "flac",
                                                   "--sample-format", "s16", "--", "-b.wav"});
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.wav", "-", "-b.wav"}));
    EXPECT_EQ(options.outputDir, "out");
    EXPECT_EQ(options.output, "");
    EXPECT_EQ(options.container, SF_FORMAT_FLAC);
    EXPECT_EQ(options.sampleFormat, SF_FORMAT_PCM_16);
}

TEST(ArgumentParserTest, NoInputMeansTheBuiltInExampleAndHelpNeedsNothingElse) {
    EXPECT_TRUE(ArgumentParser::parse({}).inputs.empty());
    EXPECT_EQ(ArgumentParser::parse({"-o", "demo"}).outputDir, "demo");
    EXPECT_TRUE(ArgumentParser::parse({"--help"}).help);
    EXPECT_TRUE(ArgumentParser::parse({"one", "--version"}).version);
}

struct Mistake {
    std::vector<std::string> arguments;
    const char* message;
};

class ArgumentMistakeTest : public ::testing::TestWithParam<Mistake> {};

TEST_P(ArgumentMistakeTest, IsAUsageErrorNamingTheProblem) {
    try {
        ArgumentParser::parse(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.getCode(), ExitCode::Usage);
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentMistakeTest,
    ::testing::Values(Mistake{{"--louder", "a", "b"}, "unknown option '--louder'"},
                      Mistake{{"-x", "a", "b"}, "unknown option '-x'"},
                      Mistake{{"a", "b", "--plugin"}, "'--plugin' needs a value"},
                      Mistake{{"--bypass=yes", "a", "b"}, "'--bypass' takes no value"},
                      Mistake{{"--raw", "16000:1", "a", "b"}, "three fields"},
                      Mistake{{"--raw", "16000:1:s16:x", "a", "b"}, "three fields"},
                      Mistake{{"--raw", "16k:1:s16", "a", "b"}, "rate must be"},
                      Mistake{{"--raw", "999:1:s16", "a", "b"}, "rate must be"},
                      Mistake{{"--raw", "16000:0:s16", "a", "b"}, "channels must be"},
                      Mistake{{"--raw", "16000:-1:s16", "a", "b"}, "channels must be"},
                      Mistake{{"--raw", "16000:1:s12", "a", "b"}, "format must be one of"},
                      Mistake{{"-j", "0", "a", "b"}, "--jobs: '0'"},
                      Mistake{{"--jobs=two", "a", "b"}, "--jobs: 'two'"},
                      Mistake{{"-j", "-2", "a", "b"}, "--jobs: '-2'"},
                      Mistake{{"--container", "mp4", "a", "b"}, "--container: 'mp4'"},
                      Mistake{{"--sample-format", "f16", "a", "b"}, "--sample-format: 'f16'"},
                      Mistake{{"a"}, "missing OUTPUT after 'a'"},
                      Mistake{{"a", "b", "c"}, "several inputs need -o DIR"},
                      Mistake{{"-", "-o", "d", "-"}, "standard input ('-') can be read only once"},
                      Mistake{{"--bypass", "--vad", "v.csv", "a", "b"},
                              "cannot be combined with --bypass"},
                      Mistake{{"--raw", "8000:1:u8"}, "--raw needs an input"},
                      Mistake{{"-o", ""}, "needs a directory"}),
    // Stable, readable names: the default prints the parameter's bytes, pointers included.
    [](const ::testing::TestParamInfo<Mistake>& info) {
        return "Case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
