// End to end: the built tool drawing spectrograms and writing its report.
#include "PngImage.h"
#include "TestAudio.h"
#include "ToolRunner.h"
#include "report/SpectrogramPainter.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <regex>

namespace sonoloom::tools::denoise::test {
namespace {

namespace fs = std::filesystem;

class SpectrogramToolTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;

    // Noisy speech with a noise-only first second (see noisySpeech), 16-bit.
    void writeNoisySpeech(const std::string& path, double seconds, int rate, std::uint32_t seed) {
        writeShorts(path, rate, toShorts(noisySpeech(seconds, rate, seed, false)));
    }
};

// The input panel shows the noise of the first second; the output panel, denoised, is darker
// there at every height.
TEST_F(SpectrogramToolTest, PictureOfTheStatedSizeWithTheNoiseLowerAfterDenoising) {
    writeNoisySpeech(dir / "in.wav", 4.0, 48000, 21);
    const ToolRun run = runTool({dir / "in.wav", dir / "out.wav", "--spectrogram", dir / "in.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const PngImage image = PngImage::load(dir / "in.png");
    ASSERT_EQ(image.width(), 1600);
    ASSERT_EQ(image.height(), 900);
    const SpectrogramPainter painter(1600, 900);
    const SpectrogramPainter::Layout& layout = painter.getLayout();
    // 0.2 s to 0.8 s of 4 s.
    const int x0 = layout.plotLeft + layout.plotWidth * 2 / 40;
    const int x1 = layout.plotLeft + layout.plotWidth * 8 / 40;
    for (const double hz : {300.0, 1000.0, 3000.0, 8000.0}) {
        const int row = painter.rowFor(hz, 24000.0);
        const double before = image.rowLuminance(layout.inputTop + row, x0, x1);
        const double after = image.rowLuminance(layout.outputTop + row, x0, x1);
        EXPECT_LT(after, before - 0.1) << hz << " Hz";
    }
}

TEST_F(SpectrogramToolTest, SeveralInputsDrawOnePictureEachInTheDirectoryAtTheChosenSize) {
    writeNoisySpeech(dir / "a.wav", 2.0, 16000, 1);
    writeNoisySpeech(dir / "b.wav", 2.5, 44100, 2);
    fs::create_directory(dir / "pics");
    fs::create_directory(dir / "out");
    const ToolRun run =
        runTool({dir / "a.wav", dir / "b.wav", "-o", dir / "out", "--spectrogram", dir / "pics",
                 "--spectrogram-size", "800x450", "--spectrogram-range", "0.5:", "-q", "-j", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"a.png", "b.png"}) {
        const PngImage image = PngImage::load(dir / ("pics/" + std::string(name)));
        EXPECT_EQ(image.width(), 800) << name;
        EXPECT_EQ(image.height(), 450) << name;
    }
}

// With -r the pictures mirror the tree, as the outputs and voice-activity files do, so files of
// the same name in two folders each get their own; a run refused before any work leaves no
// folder behind.
TEST_F(SpectrogramToolTest, PicturesOfATreeMirrorItAndARefusedRunMakesNoFolders) {
    for (const char* folder : {"tree/x", "tree/y", "pics", "vads", "pics2", "vads2"}) {
        fs::create_directories(dir / folder);
    }
    writeNoisySpeech(dir / "tree/x/a.wav", 1.0, 16000, 4);
    writeNoisySpeech(dir / "tree/y/a.wav", 1.0, 16000, 5);
    const ToolRun run = runTool({"-r", dir / "tree", "-o", dir / "out", "--spectrogram",
                                 dir / "pics", "--vad", dir / "vads", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"x/a", "y/a"}) {
        EXPECT_TRUE(fs::is_regular_file(dir / ("pics/" + std::string(name) + ".png"))) << name;
        EXPECT_TRUE(fs::is_regular_file(dir / ("vads/" + std::string(name) + ".csv"))) << name;
        EXPECT_TRUE(fs::is_regular_file(dir / ("out/" + std::string(name) + ".wav"))) << name;
    }

    // The outputs exist and neither -y nor -n is given.
    const ToolRun refused = runTool({"-r", dir / "tree", "-o", dir / "out", "--spectrogram",
                                     dir / "pics2", "--vad", dir / "vads2", "-q"});
    EXPECT_EQ(refused.exitCode, 10) << refused.err;
    EXPECT_TRUE(fs::is_empty(dir / "pics2"));
    EXPECT_TRUE(fs::is_empty(dir / "vads2"));
}

TEST_F(SpectrogramToolTest, BadValuesAreRefusedBeforeAnyWork) {
    writeNoisySpeech(dir / "in.wav", 2.0, 48000, 3);
    fs::create_directory(dir / "pics");
    const std::vector<std::vector<std::string>> cases{
        {"--spectrogram", dir / "s.png", "--spectrogram-range", "5:2"},
        {"--spectrogram", dir / "s.png", "--spectrogram-size", "10x10"},
        {"--report", dir / "rep", "--report-sample", "-1"},
    };
    for (std::vector<std::string> arguments : cases) {
        arguments.insert(arguments.end(), {dir / "in.wav", dir / "out.wav"});
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments[3];
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << arguments[3];
        EXPECT_FALSE(fs::exists(dir / "rep")) << arguments[3];
    }
    // Several inputs need a directory for their pictures.
    const ToolRun run = runTool(
        {dir / "in.wav", dir / "in.wav", "-o", dir / "pics", "--spectrogram", dir / "one.png"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
}

TEST_F(SpectrogramToolTest, ReportHasEveryFileAndPicturesAndExcerptsForTheSample) {
    for (const char* name : {"one", "two", "three"}) {
        writeNoisySpeech(dir / (std::string(name) + ".wav"), 12.0, 16000, 5);
    }
    fs::create_directory(dir / "out");
    const ToolRun run =
        runTool({dir / "one.wav", dir / "two.wav", dir / "three.wav", "-o", dir / "out", "--report",
                 dir / "rep", "--report-sample", "2", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string html = readBytes(dir / "rep/index.html");
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
        EXPECT_NE(html.find(name), std::string::npos) << name;
    }
    std::size_t pictures = 0;
    std::size_t excerpts = 0;
    for (const auto& entry : fs::directory_iterator(dir / "rep")) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() == ".png") {
            ++pictures;
            EXPECT_NE(html.find("src=\"" + file + "\""), std::string::npos) << file;
        } else if (entry.path().extension() == ".wav") {
            ++excerpts;
            EXPECT_NE(html.find("src=\"" + file + "\""), std::string::npos) << file;
            // A short stretch cut from the file, with the file's rate and channels.
            const Audio audio = readAudio(entry.path().string());
            EXPECT_EQ(audio.sampleRate, 16000) << file;
            EXPECT_EQ(audio.channels, 1) << file;
            EXPECT_EQ(audio.frames(), 8u * 16000u) << file;
        }
    }
    EXPECT_EQ(pictures, 2u);
    EXPECT_EQ(excerpts, 4u);
    // The excerpt is where the speech is, not the noise-only first second.
    const std::regex caption(R"(Input, ([0-9.]+)\xe2\x80\x93)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(html, match, caption)) << html;
    EXPECT_GE(std::stod(match[1]), 0.5);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
