/*
 * Checks the spectrogram painter from end to end. PanelPair feeds an input signal and an output
 * signal through two SpectrogramBuilders in uneven pieces, the painter turns the resulting Picture
 * into PNG bytes, and PngImage decodes those bytes so each test can read pixels back. The tests
 * cover the image size and panel layout at several sizes, a tone on the row rowFor gives, noise
 * that is darker in the output panel, a legend that brightens upwards, the voice-activity strip
 * and empty streams. They also check that painting from one painter on several threads gives the
 * same bytes as painting alone.
 */
#include "report/SpectrogramPainter.h"

#include "PngImage.h"
#include "TestSignals.h"
#include "report/SpectrogramBuilder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace sonoloom::tools::denoise {
namespace {

using test::PngImage;
using test::pushInPieces;
using test::toneInNoise;

// Builds the two spectrograms of a painter's size from an input and an output signal.
struct PanelPair {
    PanelPair(const SpectrogramPainter& painter, double rate, const std::vector<float>& in,
              const std::vector<float>& out)
        : input(settingsFor(painter, rate, in.size())),
          output(settingsFor(painter, rate, in.size())) {
        // The pieces are 4800, 1000 and 333 frames, cycled, so the builders see pushes of unequal
        // and odd sizes rather than one whole buffer. A 48000-frame signal arrives as 4800, 1000,
        // 333, 4800 and so on, then whatever remains.
        pushInPieces(in, {4800, 1000, 333},
                     [&](const auto& chunk, std::size_t frames) { input.push(chunk, frames); });
        pushInPieces(out, {4800, 1000, 333},
                     [&](const auto& chunk, std::size_t frames) { output.push(chunk, frames); });
        // Both builders are finished inside the constructor, so a PanelPair is ready to paint as
        // soon as it exists.
        input.finish();
        output.finish();
    }

    static SpectrogramBuilder::Settings settingsFor(const SpectrogramPainter& painter, double rate,
                                                    std::size_t frames) {
        SpectrogramBuilder::Settings settings;
        settings.sampleRate = rate;
        // The column count is capped at the plot width taken from the painter's own layout, so
        // builder and painter agree on the time axis.
        settings.maxColumns = static_cast<std::size_t>(painter.getLayout().plotWidth);
        settings.expectedFrames = frames;
        return settings;
    }

    // The picture points at this pair's builders and does not own them, so the PanelPair must
    // outlive the picture and every paint of it. Callers change the title or add voice activity on
    // the returned copy.
    SpectrogramPainter::Picture picture() const {
        SpectrogramPainter::Picture result;
        result.title = "tone.wav";
        result.input = &input;
        result.output = &output;
        return result;
    }

    SpectrogramBuilder input;
    SpectrogramBuilder output;
};

struct SizeCase {
    const char* name;
    int width;
    int height;
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

class SpectrogramPainterSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The layout must run left to right as plot then legend, with the legend inside the width. Top to
// bottom it must run input panel, output panel, voice strip, with gaps, since every comparison
// except the legend's right edge is strict.
TEST_P(SpectrogramPainterSizeTest, PngHasTheRequestedSizeAndTheLayoutFitsIt) {
    const SizeCase& c = GetParam();
    const SpectrogramPainter painter(c.width, c.height);
    // One second of a 1 kHz tone at 0.3 with noise peaks of 0.05. The same signal goes into both
    // panels, since only the geometry is checked.
    const std::vector<float> signal = toneInNoise(1000.0, 0.3, 0.05, 48000, 48000.0, 1);
    const PanelPair panels(painter, 48000.0, signal, signal);
    const PngImage image = PngImage::decode(painter.paint(panels.picture()));
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);

    const SpectrogramPainter::Layout& layout = painter.getLayout();
    EXPECT_GT(layout.plotLeft, 0);
    EXPECT_LT(layout.plotLeft + layout.plotWidth, layout.legendLeft);
    EXPECT_LE(layout.legendLeft + layout.legendWidth, c.width);
    EXPECT_LT(layout.inputTop + layout.panelHeight, layout.outputTop);
    EXPECT_LT(layout.outputTop + layout.panelHeight, layout.vadTop);
    // Room below the voice activity for the time axis' labels.
    EXPECT_LT(layout.vadTop + layout.vadHeight + 20, c.height);
    // Each panel must take more than a sixth of the height. In the smallest case, 300 pixels high,
    // that means more than 50 rows.
    EXPECT_GT(layout.panelHeight, c.height / 6);
}

// The lambda names each instance after its case, so ctest shows Default, Readme, Smallest or Tall;
// the names must stay unique and be valid identifiers.
INSTANTIATE_TEST_SUITE_P(Sizes, SpectrogramPainterSizeTest,
                         ::testing::Values(SizeCase{"Default", 1600, 900},
                                           SizeCase{"Readme", 800, 450},
                                           SizeCase{"Smallest", 400, 300},
                                           SizeCase{"Tall", 1000, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ToneCase {
    const char* name;
    double rate;
    double hz;
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const ToneCase& c, std::ostream* out) {
    *out << c.name;
}

class SpectrogramPainterToneTest : public ::testing::TestWithParam<ToneCase> {};

// A tone in white noise, and the same tone with the noise 30 dB down, as a denoiser would leave
// it: both panels show the tone at its height; away from it the output panel is darker.
TEST_P(SpectrogramPainterToneTest, ToneAtItsHeightAndNoiseLowerInTheOutput) {
    const ToneCase& c = GetParam();
    // Three seconds of signal: 144000 frames at 48 kHz or 132300 at 44.1 kHz.
    const std::size_t frames = static_cast<std::size_t>(3.0 * c.rate);
    const std::vector<float> noisy = toneInNoise(c.hz, 0.3, 0.1, frames, c.rate, 11);
    // Same tone and same seed 11, with the noise peak scaled by 0.03, which is about 30.5 dB down
    // (20 log10 0.03).
    const std::vector<float> denoised = toneInNoise(c.hz, 0.3, 0.1 * 0.03, frames, c.rate, 11);
    const SpectrogramPainter painter(1600, 900);
    const PanelPair panels(painter, c.rate, noisy, denoised);
    const PngImage image = PngImage::decode(painter.paint(panels.picture()));

    const SpectrogramPainter::Layout& layout = painter.getLayout();
    // x0 to x1 spans the middle 80% of the plot and leaves out the first and last tenth. With a
    // plot 1000 pixels wide that is plotLeft + 100 to plotLeft + 900.
    const int x0 = layout.plotLeft + layout.plotWidth / 10;
    const int x1 = layout.plotLeft + layout.plotWidth * 9 / 10;
    // The expected row comes from the painter's own mapping, with the Nyquist frequency as the top
    // of the scale.
    const int toneRow = painter.rowFor(c.hz, c.rate / 2.0);
    for (const int top : {layout.inputTop, layout.outputTop}) {
        int brightest = 0;
        // Row 0 starts as the brightest, and a later row replaces it only when strictly brighter,
        // so ties keep the upper row.
        for (int row = 1; row < layout.panelHeight; ++row) {
            if (image.rowLuminance(top + row, x0, x1) >
                image.rowLuminance(top + brightest, x0, x1)) {
                brightest = row;
            }
        }
        // Two rows of slack either side of the expected row, in both panels; the message names the
        // panel that failed.
        EXPECT_NEAR(brightest, toneRow, 2) << (top == layout.inputTop ? "input" : "output");
    }
    // Rows well away from the tone: noise only.
    const double nyquist = c.rate / 2.0;
    // Three frequencies clear of the tone: a third of it, two and a half times it, and 80% of
    // Nyquist. For 1 kHz at 48 kHz these are about 333 Hz, 2500 Hz and 19200 Hz.
    for (const double hz : {c.hz / 3.0, c.hz * 2.5, nyquist * 0.8}) {
        const int row = painter.rowFor(hz, nyquist);
        const double before = image.rowLuminance(layout.inputTop + row, x0, x1);
        const double after = image.rowLuminance(layout.outputTop + row, x0, x1);
        // The output row must be at least 0.15 darker in luminance than the same row in the input
        // panel.
        EXPECT_LT(after, before - 0.15) << hz << " Hz";
    }
    // The tone itself is as bright after as before.
    EXPECT_NEAR(image.rowLuminance(layout.outputTop + toneRow, x0, x1),
                image.rowLuminance(layout.inputTop + toneRow, x0, x1), 0.05);
}

// The three rates give the tone row three different Nyquist limits: 24 kHz, 8 kHz and 22.05 kHz.
INSTANTIATE_TEST_SUITE_P(Tones, SpectrogramPainterToneTest,
                         ::testing::Values(ToneCase{"OneKilohertzAt48k", 48000.0, 1000.0},
                                           ToneCase{"ThreeKilohertzAt16k", 16000.0, 3000.0},
                                           ToneCase{"FourFortyAt44k1", 44100.0, 440.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrogramPainterTest, LegendBrightensFromBottomToTop) {
    const SpectrogramPainter painter(1600, 900);
    const std::vector<float> signal = toneInNoise(1000.0, 0.3, 0.05, 48000, 48000.0, 1);
    const PanelPair panels(painter, 48000.0, signal, signal);
    const PngImage image = PngImage::decode(painter.paint(panels.picture()));
    const SpectrogramPainter::Layout& layout = painter.getLayout();
    // Reads a column down the legend's middle, from two pixels below the input panel's top to
    // three above the output panel's bottom. The test takes that as the legend's span.
    const int x = layout.legendLeft + layout.legendWidth / 2;
    const int top = layout.inputTop + 2;
    const int bottom = layout.outputTop + layout.panelHeight - 3;
    // Brightness is what the pixel reads of the tone-and-noise test above rely on.
    for (int y = bottom; y > top; y -= 8) {
        // Each pixel 8 rows higher must be at least as bright, with 0.01 of slack.
        EXPECT_GE(image.luminance(x, y - 8) + 0.01, image.luminance(x, y)) << "y " << y;
    }
    // The ends must reach the scale's extremes: above 0.8 at the top and below 0.05 at the bottom.
    EXPECT_GT(image.luminance(x, top), 0.8);
    EXPECT_LT(image.luminance(x, bottom), 0.05);
}

TEST(SpectrogramPainterTest, VoiceActivityIsDrawnWhereItIsHigh) {
    const SpectrogramPainter painter(1600, 900);
    // 96000 frames is two seconds at 48 kHz, matching the 200 voice-activity values below.
    const std::vector<float> signal = toneInNoise(1000.0, 0.3, 0.05, 96000, 48000.0, 1);
    const PanelPair panels(painter, 48000.0, signal, signal);
    SpectrogramPainter::Picture picture = panels.picture();
    // Two seconds: silence, then voice.
    picture.voiceActivity.assign(200, 0.0f);
    std::fill(picture.voiceActivity.begin() + 100, picture.voiceActivity.end(), 0.9f);
    const PngImage image = PngImage::decode(painter.paint(picture));
    const SpectrogramPainter::Layout& layout = painter.getLayout();
    // Half-way up the strip, below the 0.9 level, so the voice half is coloured at this height and
    // the silent half is not.
    const int y = layout.vadTop + layout.vadHeight / 2;
    // A quarter and three quarters of the way across fall at 0.5 s in the silence and 1.5 s in the
    // voice, both clear of the step at one second.
    const int quarter = layout.plotWidth / 4;
    const std::uint32_t background = image.rgb(layout.plotLeft + quarter, y);
    const std::uint32_t voice = image.rgb(layout.plotLeft + 3 * quarter, y);
    EXPECT_NE(background, voice);
    // Background is light grey, the voice's curve a darker colour.
    EXPECT_GT(image.luminance(layout.plotLeft + quarter, y), 0.8);
    EXPECT_LT(image.luminance(layout.plotLeft + 3 * quarter, y), 0.6);
    // Above 0.9 there is background again.
    EXPECT_EQ(image.rgb(layout.plotLeft + 3 * quarter, layout.vadTop + 2), background);
}

// Builders made with default settings and finished with no samples pushed; painting must still
// give a PNG of the painter's size.
TEST(SpectrogramPainterTest, EmptyStreamStillPaintsAPicture) {
    const SpectrogramPainter painter(800, 450);
    SpectrogramBuilder::Settings settings;
    SpectrogramBuilder input(settings);
    SpectrogramBuilder output(settings);
    input.finish();
    output.finish();
    SpectrogramPainter::Picture picture;
    picture.title = "empty";
    picture.input = &input;
    picture.output = &output;
    const PngImage image = PngImage::decode(painter.paint(picture));
    EXPECT_EQ(image.width(), 800);
    EXPECT_EQ(image.height(), 450);
}

// Workers paint their files' pictures at the same time (under TSan too): each comes out as it
// does painted alone, titles and all, so no picture's text or pixels leak into another's.
TEST(SpectrogramPainterTest, PicturesPaintedOnSeveralThreadsAtOnceMatchThosePaintedAlone) {
    // Four workers each paint their own picture three times.
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    const SpectrogramPainter painter(640, 360);
    const std::vector<float> noisy = toneInNoise(700.0, 0.3, 0.1, 24000, 16000.0, 5);
    const std::vector<float> denoised = toneInNoise(700.0, 0.3, 0.01, 24000, 16000.0, 5);
    const PanelPair panels(painter, 16000.0, noisy, denoised);
    std::vector<SpectrogramPainter::Picture> pictures;
    std::vector<std::string> alone;
    for (int i = 0; i < kThreads; ++i) {
        SpectrogramPainter::Picture picture = panels.picture();
        // Each picture differs in its title and in a constant voice-activity level of 0, 0.25, 0.5
        // or 0.75, so any mixing between pictures changes the bytes.
        picture.title = "worker " + std::to_string(i) + ".wav";
        picture.voiceActivity.assign(150, 0.25f * static_cast<float>(i));
        pictures.push_back(picture);
        // The reference bytes are painted one picture at a time on this thread, before any worker
        // starts.
        alone.push_back(painter.paint(picture));
    }
    // If two different pictures painted the same bytes, the comparisons below could not catch a
    // leak, so the test stops here.
    ASSERT_NE(alone[0], alone[1]);

    std::vector<std::vector<std::string>> painted(kThreads);
    // A spin barrier: each worker counts itself in and waits until all four have arrived, so the
    // paints overlap as much as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        // Each worker writes only its own painted[i] and only reads pictures and the shared
        // painter, so the vectors need no lock.
        workers.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                painted[i].push_back(painter.paint(pictures[i]));
            }
        });
    }
    // Joining before reading makes every worker's results visible to this thread.
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        for (int round = 0; round < kRounds; ++round) {
            // Each worker's output must match the painted-alone PNG byte for byte in every round.
            EXPECT_EQ(painted[i][round], alone[i]) << "worker " << i << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise
