/*
 * Checks the denoise tool's argument parser without running the tool. The plain tests parse
 * accepted command lines and inspect the Options they return: both option spellings, values
 * attached or separate, the single-file and directory forms, corpus options and the strength and
 * gate settings. The parameterized ArgumentMistakeTest feeds parse a table of command lines it
 * must refuse, each expected to throw ToolError with the usage exit code and a message that
 * contains the row's fragment. The parser is called directly, so these checks need no audio file.
 */
#include "ArgumentMistakeTest.h"
#include "app/ArgumentParser.h"
#include "common/ToolError.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

namespace sonoloom::tools::denoise::test {

using audiofile::ExitCode;
namespace {

using sonoloom::denoise::Settings;

// Options come before, between and after the two positionals; -j3 attaches a short option's value,
// --plugin= and --vad= use the '=' form, and --raw takes the next argument. The triple 16000:2:s24
// must split into rate, channels and libsndfile's 24-bit PCM code.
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

// With -o every positional is an input, kept in order: a lone '-' is a positional, and after '--'
// even '-b.wav' is a file name rather than an option. output stays empty in this form.
TEST(ArgumentParserTest, DirectoryFormTakesEveryPositionalAsInputAndDashIsAFile) {
    const Options options = ArgumentParser::parse({"a.wav", "-o", "out", "-", "--container", "flac",
                                                   "--sample-format", "s16", "--", "-b.wav"});
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.wav", "-", "-b.wav"}));
    EXPECT_EQ(options.outputDir, "out");
    EXPECT_EQ(options.output, "");
    EXPECT_EQ(options.container, SF_FORMAT_FLAC);
    EXPECT_EQ(options.sampleFormat, SF_FORMAT_PCM_16);
}

TEST(ArgumentParserTest, OverwriteAndSkipExistingInBothSpellings) {
    // Both flags default to false; each is checked in its short and long spelling, before and
    // after the positionals and in the directory form.
    const Options plain = ArgumentParser::parse({"a", "b"});
    EXPECT_FALSE(plain.overwrite);
    EXPECT_FALSE(plain.skipExisting);
    EXPECT_TRUE(ArgumentParser::parse({"-y", "a", "b"}).overwrite);
    EXPECT_TRUE(ArgumentParser::parse({"a", "b", "--overwrite"}).overwrite);
    EXPECT_TRUE(ArgumentParser::parse({"-n", "a", "b"}).skipExisting);
    EXPECT_TRUE(ArgumentParser::parse({"--skip-existing", "-o", "d", "a"}).skipExisting);
    // --help names both options and the status of a refusal.
    const std::string usage = ArgumentParser::usage();
    EXPECT_NE(usage.find("-y, --overwrite"), std::string::npos);
    EXPECT_NE(usage.find("-n, --skip-existing"), std::string::npos);
    // Ties the help text to exit status 10, the status a refused existing output gives.
    EXPECT_NE(usage.find("10 output exists"), std::string::npos);
}

TEST(ArgumentParserTest, StrictAndMp3Container) {
    EXPECT_FALSE(ArgumentParser::parse({"a", "b"}).strict);
    EXPECT_TRUE(ArgumentParser::parse({"--strict", "a", "b"}).strict);
    // mp3 maps to the MPEG container combined with the layer III code, not to a single flag.
    EXPECT_EQ(ArgumentParser::parse({"--container", "mp3", "a", "b"}).container,
              SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
}

TEST(ArgumentParserTest, StrengthOptionsTakeNumbersAutoAndTheGateCompanions) {
    // With no strength option the limit, the auto flag and the gate threshold are all unset, while
    // gateHoldMs already holds its 200 ms default.
    const Settings none = ArgumentParser::parse({"a", "b"}).strength;
    EXPECT_FALSE(none.attenuationLimitDb || none.autoAttenuationLimit || none.gateThreshold);
    EXPECT_EQ(none.gateHoldMs, 200.0);

    // -a12.5 attaches the value to the short option; a gate threshold and hold of 0 are stored as
    // given, so zero is a real setting distinct from an absent option.
    const Settings fixed =
        ArgumentParser::parse({"-a12.5", "--gate=0", "--gate-hold", "0", "--gate-lookback=120",
                               "--gate-per-channel", "a", "b"})
            .strength;
    EXPECT_EQ(fixed.attenuationLimitDb, 12.5);
    EXPECT_FALSE(fixed.autoAttenuationLimit);
    EXPECT_EQ(fixed.gateThreshold, 0.0);
    EXPECT_EQ(fixed.gateHoldMs, 0.0);
    EXPECT_EQ(fixed.gateLookbackMs, 120.0);
    EXPECT_TRUE(fixed.gatePerChannel);

    // The last -a wins, as for every other option.
    const Settings automatic =
        ArgumentParser::parse({"-a", "6", "--attenuation-limit", "auto", "--gate", "1", "a", "b"})
            .strength;
    EXPECT_TRUE(automatic.autoAttenuationLimit);
    // The later auto leaves attenuationLimitDb empty instead of keeping the earlier 6, so a fixed
    // limit and auto never hold together.
    EXPECT_FALSE(automatic.attenuationLimitDb);
    EXPECT_EQ(automatic.gateThreshold, 1.0);
    // A fixed limit with --bypass changes nothing and is allowed.
    EXPECT_EQ(ArgumentParser::parse({"--bypass", "-a", "0", "a", "b"}).strength.attenuationLimitDb,
              0.0);
    // "-0" is no limit, printed as 0.0 dB, not -0.0.
    const std::optional<double> minusZero =
        ArgumentParser::parse({"-a", "-0", "a", "b"}).strength.attenuationLimitDb;
    ASSERT_TRUE(minusZero);
    // -0.0 compares equal to 0.0, so only signbit shows whether the parser dropped the sign.
    EXPECT_FALSE(std::signbit(*minusZero));
}

TEST(ArgumentParserTest, NoInputMeansTheBuiltInExampleAndHelpNeedsNothingElse) {
    // An empty command line and -o alone both parse.
    EXPECT_TRUE(ArgumentParser::parse({}).inputs.empty());
    EXPECT_EQ(ArgumentParser::parse({"-o", "demo"}).outputDir, "demo");
    EXPECT_TRUE(ArgumentParser::parse({"--help"}).help);
    // 'one' alone would be refused for its missing OUTPUT, yet with --version the line parses.
    EXPECT_TRUE(ArgumentParser::parse({"one", "--version"}).version);
}

TEST(ArgumentParserTest, CorpusOptionsNeedNoPositionalInputWhenAListIsGiven) {
    // --files-from stands in for positionals, and '-' reads the list from standard input;
    // --shard=3/8 splits into index 3 and count 8.
    const Options options = ArgumentParser::parse(
        {"--files-from", "-", "-o", "out", "-r", "-n", "--shard=3/8", "--manifest", "m.jsonl"});
    EXPECT_TRUE(options.inputs.empty());
    EXPECT_EQ(options.filesFrom, "-");
    EXPECT_TRUE(options.recursive);
    EXPECT_TRUE(options.skipExisting);
    EXPECT_EQ(options.shardIndex, 3u);
    EXPECT_EQ(options.shardCount, 8u);
    EXPECT_EQ(options.manifestPath, "m.jsonl");
    const Options walked =
        ArgumentParser::parse({"--recursive", "corpus", "--skip-existing", "-o", "out"});
    EXPECT_EQ(walked.inputs, std::vector<std::string>{"corpus"});
    // Without --shard the count defaults to 1, so the whole input list is one shard.
    EXPECT_EQ(walked.shardCount, 1u);
    // A manifest also suits the single-file form.
    EXPECT_EQ(ArgumentParser::parse({"--manifest", "m.jsonl", "a", "b"}).output, "b");
}

}  // namespace

TEST_P(ArgumentMistakeTest, IsAUsageErrorNamingTheProblem) {
    try {
        // parse must throw; if it returns, FAIL ends the test. Only ToolError is caught, so any
        // other exception also fails the test.
        ArgumentParser::parse(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const ToolError& error) {
        // The message check is a substring search, so a row needs only a fragment that names its
        // problem, not the whole line.
        EXPECT_EQ(error.getCode(), ExitCode::Usage);
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

namespace {

// Each row's name becomes its test name through the lambda, so names must be unique identifiers.
// The rows cover malformed values (wrong field counts in --raw, non-numbers, units, nan, empty
// text), values out of range (rate 999, channels 0 and -1, jobs 0 and -2, limit above 200, gate
// above 1, lookback above 5000, negatives), and options that need or exclude others: -o for
// several inputs, --recursive and --files-from; --gate for its companions; --bypass against
// denoising options; -y against -n in either order.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentMistakeTest,
    ::testing::Values(
        Mistake{"UnknownLongOption", {"--louder", "a", "b"}, "unknown option '--louder'"},
        Mistake{"UnknownShortOption", {"-x", "a", "b"}, "unknown option '-x'"},
        Mistake{"PluginWithoutValue", {"a", "b", "--plugin"}, "'--plugin' needs a value"},
        Mistake{"BypassWithValue", {"--bypass=yes", "a", "b"}, "'--bypass' takes no value"},
        Mistake{"RawWithTwoFields", {"--raw", "16000:1", "a", "b"}, "three fields"},
        Mistake{"RawWithFourFields", {"--raw", "16000:1:s16:x", "a", "b"}, "three fields"},
        Mistake{"RawRateNotANumber", {"--raw", "16k:1:s16", "a", "b"}, "rate must be"},
        Mistake{"RawRateTooLow", {"--raw", "999:1:s16", "a", "b"}, "rate must be"},
        Mistake{"RawWithoutChannels", {"--raw", "16000:0:s16", "a", "b"}, "channels must be"},
        Mistake{"RawNegativeChannels", {"--raw", "16000:-1:s16", "a", "b"}, "channels must be"},
        Mistake{
            "RawUnknownSampleFormat", {"--raw", "16000:1:s12", "a", "b"}, "format must be one of"},
        Mistake{"ZeroJobs", {"-j", "0", "a", "b"}, "--jobs: '0'"},
        Mistake{"JobsNotANumber", {"--jobs=two", "a", "b"}, "--jobs: 'two'"},
        Mistake{"NegativeJobs", {"-j", "-2", "a", "b"}, "--jobs: '-2'"},
        Mistake{"UnknownContainer", {"--container", "mp4", "a", "b"}, "--container: 'mp4'"},
        Mistake{
            "UnknownSampleFormat", {"--sample-format", "f16", "a", "b"}, "--sample-format: 'f16'"},
        Mistake{"InputWithoutOutput", {"a"}, "missing OUTPUT after 'a'"},
        Mistake{"SeveralInputsWithoutDirectory", {"a", "b", "c"}, "several inputs need -o DIR"},
        Mistake{"StandardInputTwice",
                {"-", "-o", "d", "-"},
                "standard input ('-') can be read only once"},
        Mistake{"VadWithBypass",
                {"--bypass", "--vad", "v.csv", "a", "b"},
                "cannot be combined with --bypass"},
        Mistake{"RawWithoutInput", {"--raw", "8000:1:u8"}, "--raw needs an input"},
        Mistake{"EmptyOutputDirectory", {"-o", ""}, "needs a directory"},
        Mistake{"RecursiveNeedsDirectory", {"-r", "corpus", "out"}, "--recursive needs -o DIR"},
        Mistake{"FilesFromNeedsDirectory", {"--files-from", "l.txt"}, "--files-from needs -o DIR"},
        Mistake{"RecursiveNeedsInput", {"-r", "-o", "out"}, "--recursive needs an input"},
        Mistake{"ShardNeedsInput", {"--shard", "1/2", "-o", "out"}, "--shard needs an input"},
        Mistake{"ManifestNeedsInput", {"--manifest", "m.jsonl"}, "--manifest needs an input"},
        Mistake{"StandardInputTwiceWithFilesFrom",
                {"--files-from", "-", "-o", "d", "-"},
                "standard input ('-') can be read only once"},
        Mistake{
            "FilesFromEmptyName", {"--files-from=", "-o", "d"}, "'--files-from' needs a file name"},
        Mistake{"ShardIndexOutOfRange", {"--shard", "4/4", "-o", "d", "a"}, "K counts from 0"},
        Mistake{"RecursiveWithValue", {"-r=yes", "-o", "d", "a"}, "'-r' takes no value"},
        Mistake{"SkipExistingInAGroup", {"-nq", "-o", "d", "a"}, "'-n' takes no value"},
        Mistake{"OverwriteWithSkip",
                {"-y", "-n", "a", "b"},
                "-y/--overwrite and -n/--skip-existing cannot be combined"},
        Mistake{"SkipWithOverwriteLongNames",
                {"--skip-existing", "a", "b", "--overwrite"},
                "cannot be combined"},
        Mistake{"StrictWithValue", {"--strict=1", "a", "b"}, "'--strict' takes no value"},
        Mistake{"NegativeLimit", {"-a", "-3", "a", "b"}, "--attenuation-limit: '-3' (negative"},
        Mistake{"LimitNotANumber",
                {"--attenuation-limit=loud", "a", "b"},
                "--attenuation-limit: 'loud'"},
        Mistake{"LimitWithUnit", {"-a", "12dB", "a", "b"}, "--attenuation-limit: '12dB'"},
        Mistake{"LimitAboveTheMaximum",
                {"-a", "300", "a", "b"},
                "--attenuation-limit: '300' (decibels from 0 to 200, or auto)"},
        Mistake{"LimitNaN", {"-a", "nan", "a", "b"}, "--attenuation-limit: 'nan'"},
        Mistake{"EmptyLimit", {"-a", "", "a", "b"}, "--attenuation-limit: ''"},
        Mistake{
            "GateAboveOne", {"--gate", "1.5", "a", "b"}, "--gate: '1.5' (a threshold from 0 to 1)"},
        Mistake{"NegativeGate", {"--gate", "-0.1", "a", "b"}, "--gate: '-0.1' (negative"},
        Mistake{"NegativeHold",
                {"--gate", "0.5", "--gate-hold", "-10", "a", "b"},
                "--gate-hold: '-10' (negative"},
        Mistake{"NegativeLookback",
                {"--gate", "0.5", "--gate-lookback=-5", "a", "b"},
                "--gate-lookback: '-5' (negative"},
        Mistake{"LookbackTooLong",
                {"--gate", "0.5", "--gate-lookback", "9999", "a", "b"},
                "--gate-lookback: '9999' (milliseconds from 0 to 5000)"},
        Mistake{"HoldWithoutGate", {"--gate-hold", "100", "a", "b"}, "--gate-hold needs --gate"},
        Mistake{"PerChannelWithoutGate",
                {"--gate-per-channel", "a", "b"},
                "--gate-per-channel needs --gate"},
        Mistake{"GateWithBypass",
                {"--bypass", "--gate", "0.5", "a", "b"},
                "--gate needs denoising; it cannot be combined with --bypass"},
        Mistake{"AutoWithBypass",
                {"--bypass", "-a", "auto", "a", "b"},
                "auto needs denoising; it cannot be combined with --bypass"}),
    [](const ::testing::TestParamInfo<Mistake>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
