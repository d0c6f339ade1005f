#pragma once

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

class SpectrogramBuilder;

// Draws the spectrograms of a file's input and output, one above the other on the same time and
// frequency axes (0 Hz to Nyquist on a mel scale), with a dB colour legend, and the voice-activity
// probability over time below them, into a PNG.
class SpectrogramPainter {
public:
    // Where things are, in pixels; the same for every picture of one size.
    struct Layout {
        int plotLeft = 0;
        int plotWidth = 0;
        int inputTop = 0;
        int outputTop = 0;
        int panelHeight = 0;
        int vadTop = 0;
        int vadHeight = 0;
        int legendLeft = 0;
        int legendWidth = 0;
    };

    struct Picture {
        std::string title;  // the file's name and anything worth saying about the stretch shown
        const SpectrogramBuilder* input = nullptr;
        const SpectrogramBuilder* output = nullptr;
        // Mean voice-activity probability per block over the stretch shown; empty: not known.
        std::vector<float> voiceActivity;
        double voiceActivityBlockSeconds = 0.01;
    };

    static constexpr int kDefaultWidth = 1600;
    static constexpr int kDefaultHeight = 900;
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 300;
    static constexpr int kMaximumSide = 8000;

    SpectrogramPainter(int width, int height);

    const Layout& getLayout() const { return layout; }
    // The row, from the top of a panel, that shows frequency hz.
    int rowFor(double hz, double nyquist) const;

    // Returns the PNG file's bytes. Throws std::runtime_error when cairo fails. [any thread] Any
    // number of pictures are painted at once; only the fonts are set up one picture at a time.
    std::string paint(const Picture& picture) const;

private:
    struct PixelMap;     // the FFT bins and the spectrogram column behind each pixel
    struct PanelLevels;  // a panel's levels in dB, pixel by pixel
    struct ColourScale;  // the dB range the colours span
    class Canvas;        // the image being drawn, with its fonts

    PixelMap pixelMapFor(const SpectrogramBuilder& builder) const;
    PanelLevels levelsOf(const SpectrogramBuilder& builder, const PixelMap& pixels) const;
    void fillPanel(Canvas& canvas, const PanelLevels& panel, int panelTop,
                   const ColourScale& scale) const;
    void fillLegend(Canvas& canvas, const ColourScale& scale) const;
    void drawFrequencyAxes(Canvas& canvas, double nyquist) const;
    void drawLegendTicks(Canvas& canvas, const ColourScale& scale) const;
    void drawVoiceActivity(Canvas& canvas, const Picture& picture, double seconds) const;
    void drawTimeAxis(Canvas& canvas, double start, double seconds) const;

    const int width;
    const int height;
    const double fontSize;
    Layout layout;
};

}  // namespace sonoloom::tools::denoise
