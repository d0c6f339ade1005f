/*
 * Paints the input and output spectrograms, a dB colour legend and a voice-activity strip into one
 * PNG with cairo. paint() builds one PixelMap from the input builder, which gives the FFT bins
 * behind each pixel row and the spectrogram column behind each pixel column. It reads both
 * builders' levels through that map into PanelLevels and derives one ColourScale from the pair, so
 * both panels share colours. The panels and legend are written straight into the Canvas's pixel
 * memory, and only then does cairo draw text, ticks, frames and bars over them. The Layout
 * computed once in the constructor places everything, and one lock serialises only font set-up and
 * release across threads.
 */
#include "report/SpectrogramPainter.h"

#include "report/PngWriter.h"
#include "report/SpectrogramBuilder.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace sonoloom::tools::denoise {

namespace {

// Jobs paint on several workers. cairo draws on separate surfaces at once, but finding a font
// through fontconfig (and cairo's cache of what it found) is not safe on several threads, so
// fonts are set up and let go of under this lock, and nothing else is.
std::mutex& fontMutex() {
    // A function-local static is built on first call, which C++ makes thread-safe, so every Canvas
    // on every thread shares this one lock.
    static std::mutex mutex;
    return mutex;
}

// cairo keeps the fonts it found through fontconfig for the life of the process; handing them back
// at exit keeps leak checkers quiet about memory that was never lost.
void releaseFontsAtExit() {
    // call_once registers the exit hook a single time, however many canvases on however many
    // threads call this.
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit([] {
            // Taking the lock keeps the reset from running while another thread is still setting
            // up or destroying fonts.
            std::lock_guard<std::mutex> lock(fontMutex());
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
}

// Mel scale: close to linear at low frequencies and logarithmic above. For example, melOf(700) =
// 2595·log10(2) ≈ 781 and melOf(24000) ≈ 4016.
double melOf(double hz) {
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}

// Inverse of melOf, so hzOfMel(melOf(x)) gives back x up to rounding.
double hzOfMel(double mel) {
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

struct Rgb {
    double r;
    double g;
    double b;
};

// Dark to bright ("inferno"): brightness rises with the level, so it also reads in grey.
Rgb colourFor(double fraction) {
    static constexpr std::array<std::array<double, 3>, 9> kStops{{{0, 0, 4},
                                                                  {31, 12, 72},
                                                                  {85, 15, 109},
                                                                  {136, 34, 106},
                                                                  {186, 54, 85},
                                                                  {227, 89, 51},
                                                                  {249, 140, 10},
                                                                  {249, 201, 50},
                                                                  {252, 255, 164}}};
    // Maps [0, 1] onto the eight gaps between the nine stops. For example, 0.3 gives position 2.4,
    // which blends stops 2 and 3 at t = 0.4.
    const double position = std::clamp(fraction, 0.0, 1.0) * (kStops.size() - 1);
    // Capping low at the second-to-last stop lets fraction 1 (position 8) use low 7 with t = 1
    // instead of reading past the table.
    const std::size_t low = std::min(static_cast<std::size_t>(position), kStops.size() - 2);
    const double t = position - static_cast<double>(low);
    const auto mix = [&](std::size_t i) {
        return ((1.0 - t) * kStops[low][i] + t * kStops[low + 1][i]) / 255.0;
    };
    return {mix(0), mix(1), mix(2)};
}

// Packs to 0x00RRGGBB, the 32-bit pixel of CAIRO_FORMAT_RGB24 whose top byte is unused. Each
// channel is clamped to [0, 1] and rounded to 0–255.
std::uint32_t packed(const Rgb& colour) {
    const auto byte = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    return (byte(colour.r) << 16) | (byte(colour.g) << 8) | byte(colour.b);
}

// Deleters for unique_ptr, so the surface and context are released on every exit path, including
// the exceptions Canvas's constructor throws.
struct SurfaceCloser {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextCloser {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Colours in 2 dB steps: finer than the eye reads them, and the PNG is a third smaller.
constexpr double kDbStep = 2.0;

enum class Align { Left, Centre, Right };

// Puts the baseline at y. By align, x is the left end, the middle or the right end of the text's
// advance width, so labels line up by how far the pen moves rather than by ink bounds.
void drawText(cairo_t* cr, const std::string& text, double x, double y, Align align) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    double left = x;
    if (align == Align::Centre) {
        left = x - extents.x_advance / 2.0;
    } else if (align == Align::Right) {
        left = x - extents.x_advance;
    }
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, text.c_str());
}

// %g drops trailing zeros: 1000 gives "1k", 20000 gives "20k" and 500 stays "500".
std::string frequencyLabel(double hz) {
    char text[16];
    if (hz >= 1000.0) {
        std::snprintf(text, sizeof(text), "%gk", hz / 1000.0);
    } else {
        std::snprintf(text, sizeof(text), "%g", hz);
    }
    return text;
}

// With minutes, the seconds are first rounded to whole ones, so 125.4 reads "2:05". Otherwise one
// decimal is shown only when ticks are less than a second apart.
std::string timeLabel(double seconds, double step, bool minutes) {
    char text[32];
    if (minutes) {
        const long whole = std::lround(seconds);
        std::snprintf(text, sizeof(text), "%ld:%02ld", whole / 60, whole % 60);
    } else if (step < 1.0) {
        std::snprintf(text, sizeof(text), "%.1f", seconds);
    } else {
        std::snprintf(text, sizeof(text), "%.0f", seconds);
    }
    return text;
}

// Picks the smallest step that gives at most 12 ticks: 60 s gives 5 (exactly 12) and 7200 s gives
// 600. Past 21600 s every listed step is too fine, so an hour is used.
double timeStepFor(double duration) {
    static constexpr std::array<double, 16> kSteps{0.05, 0.1, 0.2, 0.5, 1,   2,   5,    10,
                                                   15,   30,  60,  120, 300, 600, 1200, 1800};
    for (double step : kSteps) {
        if (duration / step <= 12.0) {
            return step;
        }
    }
    return 3600.0;
}

}  // namespace

struct SpectrogramPainter::PixelMap {
    // Per pixel row, the FFT bins it averages: [binFrom, binTo).
    std::vector<std::size_t> binFrom;
    std::vector<std::size_t> binTo;
    // Per pixel column, the spectrogram column it shows.
    std::vector<std::size_t> columnAt;
};

struct SpectrogramPainter::PanelLevels {
    std::vector<float> db;  // row by row from the top
    // -300 dB is the floor levelsOf writes for silence (10·log10 of 1e-30), so highest never
    // starts above a real level.
    float highest = -300.0f;
};

struct SpectrogramPainter::ColourScale {
    // One scale for both panels, 90 dB deep below the loudest, in 10 dB steps.
    static ColourScale spanning(const PanelLevels& first, const PanelLevels& second) {
        ColourScale scale;
        // Rounds the loudest level of either panel up to a multiple of 10 dB, never below -60. A
        // loudest level of -23.4 dB gives top -20 and bottom -110, and two silent panels (-300)
        // give top -60.
        scale.top =
            std::max(-60.0, std::ceil(std::max(first.highest, second.highest) / 10.0) * 10.0);
        scale.bottom = scale.top - scale.range;
        return scale;
    }

    // The colour of a level, in the scale's steps.
    std::uint32_t colourOf(double db) const {
        // Floors the level to a 2 dB step above bottom and turns it into a fraction of the range.
        // With bottom -110, -53 dB is 57 dB up, floored to 56, giving 0.622. Levels outside the
        // scale give fractions outside [0, 1], which colourFor clamps to the end colours.
        return packed(colourFor(std::floor((db - bottom) / kDbStep) * kDbStep / range));
    }

    double top = 0.0;
    double bottom = 0.0;
    double range = 90.0;
};

// The image and the fonts its text is drawn with. Only the fonts' set-up and release hold the
// font lock; drawing with them afterwards is safe on any number of threads, each on its own image.
class SpectrogramPainter::Canvas {
public:
    // If cairo cannot make the surface, the context made on it is in an error state too, so
    // checking the context alone throws for both failures; the unique_ptr members then free what
    // exists.
    Canvas(int width, int height, double fontSize)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          context(cairo_create(surface.get())) {
        cr = context.get();
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            throw std::runtime_error(std::string("cairo: ") +
                                     cairo_status_to_string(cairo_status(cr)));
        }
        // Starts white, so margins, text and frames sit on a white page. The flush is what cairo
        // needs before pixels are written directly.
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_paint(cr);
        cairo_surface_flush(surface.get());
        setUpFonts(fontSize);
    }

    // Registers the exit hook if no canvas has yet, then frees the three fonts under the lock. The
    // members go after this body, the context before the surface since it is declared later.
    ~Canvas() {
        releaseFontsAtExit();
        std::lock_guard<std::mutex> lock(fontMutex());
        for (cairo_scaled_font_t* font : {regular, bold, rotated}) {
            cairo_scaled_font_destroy(font);
        }
    }

    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Raw RGB24 memory; each row starts stride bytes after the one before, which can be more than
    // width × 4.
    unsigned char* pixels() { return cairo_image_surface_get_data(surface.get()); }
    int stride() const { return cairo_image_surface_get_stride(surface.get()); }
    // After the pixels were written directly, before cairo draws over them.
    void pixelsChanged() { cairo_surface_mark_dirty(surface.get()); }

    std::string encode() { return PngWriter::encode(surface.get()); }

    cairo_t* cr = nullptr;
    // The fonts cairo would make for "DejaVu Sans" at the painter's size (bold, 1.25 times, for
    // the title), also one turned a quarter for the frequency axis's label.
    cairo_scaled_font_t* regular = nullptr;
    cairo_scaled_font_t* bold = nullptr;
    cairo_scaled_font_t* rotated = nullptr;

private:
    // What cairo_select_font_face and cairo_set_font_size would have it find on first use, with
    // the image's own font options, so that the text is the same.
    void setUpFonts(double size) {
        releaseFontsAtExit();
        std::lock_guard<std::mutex> lock(fontMutex());
        std::unique_ptr<cairo_font_options_t, void (*)(cairo_font_options_t*)> options(
            cairo_font_options_create(), cairo_font_options_destroy);
        cairo_surface_get_font_options(surface.get(), options.get());
        // Each call makes a toy face, a font matrix of size × scale on both axes, and a device
        // transform of the given angle. The face is released at once because the scaled font holds
        // its own reference.
        const auto make = [&](cairo_font_weight_t weight, double scale, double angle) {
            cairo_font_face_t* face =
                cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, weight);
            cairo_matrix_t fontMatrix;
            cairo_matrix_init_scale(&fontMatrix, size * scale, size * scale);
            cairo_matrix_t transform;
            cairo_matrix_init_rotate(&transform, angle);
            cairo_scaled_font_t* font =
                cairo_scaled_font_create(face, &fontMatrix, &transform, options.get());
            cairo_font_face_destroy(face);
            return font;
        };
        regular = make(CAIRO_FONT_WEIGHT_NORMAL, 1.0, 0.0);
        bold = make(CAIRO_FONT_WEIGHT_BOLD, 1.25, 0.0);
        // Turned -90°, the same rotation drawFrequencyAxes applies before selecting this font, so
        // the font's transform matches the context's and the text reads bottom to top.
        rotated = make(CAIRO_FONT_WEIGHT_NORMAL, 1.0, -M_PI / 2.0);
        // cairo reports failure through the returned font's status, not a null pointer. All three
        // fonts exist by the time this loop runs, which is why the clean-up destroys every one of
        // them.
        for (cairo_scaled_font_t* font : {regular, bold, rotated}) {
            const cairo_status_t status = cairo_scaled_font_status(font);
            if (status != CAIRO_STATUS_SUCCESS) {
                // The destructor does not run for a constructor that throws.
                for (cairo_scaled_font_t* made : {regular, bold, rotated}) {
                    cairo_scaled_font_destroy(made);
                }
                throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
            }
        }
    }

    std::unique_ptr<cairo_surface_t, SurfaceCloser> surface;
    std::unique_ptr<cairo_t, ContextCloser> context;
};

// The font scales with the smaller of the two ratios to 1600 × 900 and is never below 9: 1600 ×
// 900 gives 14, and 400 × 300 would give 3.5, so it becomes 9.
SpectrogramPainter::SpectrogramPainter(int imageWidth, int imageHeight)
    : width(imageWidth),
      height(imageHeight),
      fontSize(std::max(9.0, 14.0 * std::min(imageWidth / 1600.0, imageHeight / 900.0))) {
    // Every margin is a multiple of the font size. At f = 14, plotLeft is 91 and the legend is 18
    // wide at x 1530, so the plot is 1530 − 21 − 91 = 1418 wide.
    const double f = fontSize;
    layout.plotLeft = static_cast<int>(std::lround(6.5 * f));
    layout.legendWidth = static_cast<int>(std::lround(1.3 * f));
    layout.legendLeft = width - static_cast<int>(std::lround(5.0 * f));
    layout.plotWidth = layout.legendLeft - static_cast<int>(std::lround(1.5 * f)) - layout.plotLeft;
    const double titleHeight = 2.6 * f;
    const double labelHeight = 1.6 * f;
    const double axisHeight = 3.2 * f;
    // This is the height left after the title, the time axis and one label line above each of the
    // three panels: 900 − 36.4 − 44.8 − 67.2 = 751.6. The voice-activity strip takes 16% of it
    // (120) and each spectrogram panel half of the rest (315).
    const double available = height - titleHeight - axisHeight - 3.0 * labelHeight;
    layout.vadHeight = static_cast<int>(std::lround(0.16 * available));
    layout.panelHeight = static_cast<int>((available - layout.vadHeight) / 2.0);
    // The panels stack downwards, each after a label line: inputTop 59, outputTop 59 + 315 + 22 =
    // 396, and vadTop 733 at the default size.
    layout.inputTop = static_cast<int>(std::lround(titleHeight + labelHeight));
    layout.outputTop =
        layout.inputTop + layout.panelHeight + static_cast<int>(std::lround(labelHeight));
    layout.vadTop =
        layout.outputTop + layout.panelHeight + static_cast<int>(std::lround(labelHeight));
}

int SpectrogramPainter::rowFor(double hz, double nyquist) const {
    // Gives the mel position from the bottom, 0 at 0 Hz and 1 at Nyquist; row 0 is the top. At
    // Nyquist 24000, 1000 Hz gives a fraction of about 0.249, which is row 236 of 315.
    const double fraction = melOf(std::clamp(hz, 0.0, nyquist)) / melOf(nyquist);
    const int row = static_cast<int>(std::floor((1.0 - fraction) * layout.panelHeight));
    // 0 Hz would land on row panelHeight, one past the last, so the result is clamped into the
    // panel.
    return std::clamp(row, 0, layout.panelHeight - 1);
}

std::string SpectrogramPainter::paint(const Picture& picture) const {
    if (picture.input == nullptr || picture.output == nullptr) {
        throw std::invalid_argument("SpectrogramPainter: both spectrograms are needed");
    }
    const SpectrogramBuilder& first = *picture.input;
    // One map, built from the input, serves both panels: the output is read at the input's bins
    // and columns, so each pixel of the two panels stands for the same frequencies and times.
    const PixelMap pixels = pixelMapFor(first);
    const PanelLevels inputLevels = levelsOf(*picture.input, pixels);
    const PanelLevels outputLevels = levelsOf(*picture.output, pixels);
    // Both panels' levels must exist before the scale, since its top follows the louder of the
    // two.
    const ColourScale scale = ColourScale::spanning(inputLevels, outputLevels);

    // Direct pixel writes and the mark-dirty call come before any cairo drawing, so text and lines
    // land on top and cairo knows the memory changed.
    Canvas canvas(width, height, fontSize);
    fillPanel(canvas, inputLevels, layout.inputTop, scale);
    fillPanel(canvas, outputLevels, layout.outputTop, scale);
    fillLegend(canvas, scale);
    canvas.pixelsChanged();

    cairo_t* cr = canvas.cr;
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    // The title's baseline is at 1.7 font sizes, inside the 2.6-size title band.
    cairo_set_scaled_font(cr, canvas.bold);
    drawText(cr, picture.title, layout.plotLeft, 1.7 * fontSize, Align::Left);
    cairo_set_scaled_font(cr, canvas.regular);
    const double rate = first.getSampleRate();
    drawFrequencyAxes(canvas, rate / 2.0);
    drawLegendTicks(canvas, scale);
    // The voice-activity strip and the time axis both span the frames the input builder used,
    // starting at its first frame in the stream.
    const double seconds = static_cast<double>(first.getFramesUsed()) / rate;
    drawVoiceActivity(canvas, picture, seconds);
    drawTimeAxis(canvas, static_cast<double>(first.getFirstFrame()) / rate, seconds);
    return canvas.encode();
}

SpectrogramPainter::PixelMap SpectrogramPainter::pixelMapFor(
    const SpectrogramBuilder& builder) const {
    const int rows = layout.panelHeight;
    const int columns = layout.plotWidth;
    const double melTop = melOf(builder.getSampleRate() / 2.0);
    PixelMap pixels;
    pixels.binFrom.resize(rows);
    pixels.binTo.resize(rows);
    // Those bins whose centre lies in the row's band, or the nearest one where the band is
    // narrower than a bin.
    const double binHz = builder.getBinHz();
    const std::size_t lastBin = builder.getBinCount() - 1;
    // Band edges are equal mel steps from Nyquist at the top of row 0 down to 0 Hz at the bottom
    // of the last row.
    for (int row = 0; row < rows; ++row) {
        const double high = hzOfMel(melTop * (1.0 - static_cast<double>(row) / rows));
        const double low = hzOfMel(melTop * (1.0 - static_cast<double>(row + 1) / rows));
        // Ceil on both edges takes the bins whose centres lie in [low, high). With 23.4375 Hz
        // bins, a 1000–1100 Hz row gets bins 43 to 46. A 50–52 Hz row gets none that way (both
        // edges ceil to 3), so it falls back to bin 2, the one nearest its middle.
        auto from = static_cast<std::size_t>(std::ceil(low / binHz));
        auto to = static_cast<std::size_t>(std::ceil(high / binHz));
        if (to <= from) {
            from = static_cast<std::size_t>(std::lround(0.5 * (low + high) / binHz));
            to = from + 1;
        }
        pixels.binFrom[row] = std::min(from, lastBin);
        // Keeps at least one bin per row and none past Nyquist, so levelsOf never divides by zero
        // or reads past the last bin.
        pixels.binTo[row] = std::clamp(to, pixels.binFrom[row] + 1, lastBin + 1);
    }
    const std::uint64_t frames = builder.getFramesUsed();
    const std::size_t columnCount = builder.getColumnCount();
    pixels.columnAt.resize(columns);
    for (int x = 0; x < columns; ++x) {
        // Each pixel column samples the frame at its centre. With 1418 columns and 480000 frames,
        // x = 0 looks at frame 169 and the last at frame 479830; dividing by the column width
        // picks the spectrogram column, capped at the last one holding data.
        const double frame = (x + 0.5) / columns * static_cast<double>(frames);
        pixels.columnAt[x] = std::min<std::size_t>(
            static_cast<std::size_t>(frame / static_cast<double>(builder.getColumnFrames())),
            columnCount == 0 ? 0 : columnCount - 1);
    }
    return pixels;
}

SpectrogramPainter::PanelLevels SpectrogramPainter::levelsOf(const SpectrogramBuilder& builder,
                                                             const PixelMap& pixels) const {
    const int rows = layout.panelHeight;
    const int columns = layout.plotWidth;
    PanelLevels panel;
    // Pixels start at -300 dB, so a builder with no columns gives an all-floor panel whose highest
    // stays -300.
    panel.db.assign(static_cast<std::size_t>(rows) * columns, -300.0f);
    if (builder.getColumnCount() == 0) {
        return panel;
    }
    for (int row = 0; row < rows; ++row) {
        const std::size_t binFrom = pixels.binFrom[row];
        const std::size_t binTo = pixels.binTo[row];
        for (int x = 0; x < columns; ++x) {
            double sum = 0.0;
            for (std::size_t bin = binFrom; bin < binTo; ++bin) {
                sum += builder.getPower(pixels.columnAt[x], bin);
            }
            // Bins are averaged as power, before the conversion to dB. The 1e-30 keeps log10
            // finite on silence, where it gives -300 dB.
            const double mean = sum / static_cast<double>(binTo - binFrom);
            const auto db = static_cast<float>(10.0 * std::log10(mean + 1e-30));
            panel.db[static_cast<std::size_t>(row) * columns + x] = db;
            panel.highest = std::max(panel.highest, db);
        }
    }
    return panel;
}

void SpectrogramPainter::fillPanel(Canvas& canvas, const PanelLevels& panel, int panelTop,
                                   const ColourScale& scale) const {
    const int columns = layout.plotWidth;
    unsigned char* data = canvas.pixels();
    const int stride = canvas.stride();
    for (int row = 0; row < layout.panelHeight; ++row) {
        // The row offset is in bytes through stride, and plotLeft is then counted in 32-bit
        // pixels. Every plot pixel is overwritten; white remains only around the plot.
        auto* line =
            reinterpret_cast<std::uint32_t*>(data + (panelTop + row) * stride) + layout.plotLeft;
        for (int x = 0; x < columns; ++x) {
            line[x] = scale.colourOf(panel.db[static_cast<std::size_t>(row) * columns + x]);
        }
    }
}

// The colour scale from bottom to top, beside both panels.
void SpectrogramPainter::fillLegend(Canvas& canvas, const ColourScale& scale) const {
    const int panelsTop = layout.inputTop;
    const int panelsBottom = layout.outputTop + layout.panelHeight;
    unsigned char* data = canvas.pixels();
    const int stride = canvas.stride();
    for (int y = panelsTop; y < panelsBottom; ++y) {
        // The fraction is 1 on the top row and 0 on the bottom, so the legend runs from the
        // scale's top to its bottom over both panels and the label line between them. It uses the
        // same 2 dB floor as colourOf, and the 1e-9 stops an exact step, such as 45 at the top,
        // from rounding down to the step below.
        const double fraction =
            1.0 - static_cast<double>(y - panelsTop) / (panelsBottom - panelsTop - 1);
        // In the panels' steps: the legend shows exactly the colours they use.
        const std::uint32_t colour = packed(
            colourFor(std::floor(fraction * scale.range / kDbStep + 1e-9) * kDbStep / scale.range));
        // Only the legend's own columns are painted on each row.
        auto* line = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = layout.legendLeft; x < layout.legendLeft + layout.legendWidth; ++x) {
            line[x] = colour;
        }
    }
}

// Panel labels, frequency ticks and frames, and the axis's label turned along it.
void SpectrogramPainter::drawFrequencyAxes(Canvas& canvas, double nyquist) const {
    cairo_t* cr = canvas.cr;
    const double f = fontSize;
    const double left = layout.plotLeft;
    const int rows = layout.panelHeight;
    const std::array<std::pair<int, const char*>, 2> panels{
        {{layout.inputTop, "Input"}, {layout.outputTop, "Output (denoised)"}}};
    static constexpr std::array<double, 9> kTicks{0, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    for (const auto& [panelTop, label] : panels) {
        drawText(cr, label, left, panelTop - 0.45 * f, Align::Left);
        // Ticks go up from 0 Hz, and lastY is the y of the last tick drawn. It starts far below,
        // so 0 Hz always gets a tick, and a tick closer than 1.2 font sizes above it is skipped:
        // at the default size 100 Hz (11.5 px up) is dropped and 200 Hz (22.5 px) is kept.
        double lastY = 1e9;
        for (double hz : kTicks) {
            // The ticks ascend, so the first one above Nyquist ends the list.
            if (hz > nyquist) {
                break;
            }
            // The half-pixel y centres a 1 px line on its row; 0 Hz sits on the panel's bottom
            // edge instead, one past its last row.
            const double y = panelTop + rowFor(hz, nyquist) + (hz == 0.0 ? 1.0 : 0.5);
            if (lastY - y < 1.2 * f) {
                continue;
            }
            lastY = y;
            cairo_move_to(cr, left - 0.4 * f, y);
            cairo_line_to(cr, left, y);
            cairo_stroke(cr);
            drawText(cr, frequencyLabel(hz), left - 0.6 * f, y + 0.35 * f, Align::Right);
        }
        // The half-pixel offset puts the 1 px frame crisply just outside the panel's pixels, not
        // over them.
        cairo_rectangle(cr, left - 0.5, panelTop - 0.5, layout.plotWidth + 1.0, rows + 1.0);
        cairo_stroke(cr);
    }
    cairo_save(cr);
    // The origin moves to the left margin, halfway down the two panels. After the quarter turn,
    // text drawn along x runs bottom to top, and save and restore bring back the transform and
    // font for later drawing.
    cairo_translate(cr, 1.4 * f, 0.5 * (layout.inputTop + layout.outputTop + rows));
    cairo_rotate(cr, -M_PI / 2.0);
    cairo_set_scaled_font(cr, canvas.rotated);
    drawText(cr, "Frequency (Hz, mel scale)", 0.0, 0.0, Align::Centre);
    cairo_restore(cr);
}

// Ticks every 10 dB beside the legend.
void SpectrogramPainter::drawLegendTicks(Canvas& canvas, const ColourScale& scale) const {
    cairo_t* cr = canvas.cr;
    const double f = fontSize;
    const int panelsTop = layout.inputTop;
    const int panelsBottom = layout.outputTop + layout.panelHeight;
    const double legendRight = layout.legendLeft + layout.legendWidth;
    drawText(cr, "dBFS", layout.legendLeft, panelsTop - 0.45 * f, Align::Left);
    // Ticks go from bottom to top every 10 dB; the 0.5 tolerance keeps the top tick despite
    // rounding in the sums, giving 10 ticks over 90 dB.
    for (double db = scale.bottom; db <= scale.top + 0.5; db += 10.0) {
        // Uses the same mapping as fillLegend: bottom on the last legend row, top on the first.
        const double y =
            panelsBottom - 1 - (db - scale.bottom) / scale.range * (panelsBottom - panelsTop - 1);
        cairo_move_to(cr, legendRight, y);
        cairo_line_to(cr, legendRight + 0.3 * f, y);
        cairo_stroke(cr);
        char text[16];
        std::snprintf(text, sizeof(text), "%.0f", db);
        drawText(cr, text, legendRight + 0.45 * f, y + 0.35 * f, Align::Left);
    }
    cairo_rectangle(cr, layout.legendLeft - 0.5, panelsTop - 0.5, layout.legendWidth + 1.0,
                    panelsBottom - panelsTop + 1.0);
    cairo_stroke(cr);
}

// The probability as a filled curve, one value per pixel column.
void SpectrogramPainter::drawVoiceActivity(Canvas& canvas, const Picture& picture,
                                           double seconds) const {
    cairo_t* cr = canvas.cr;
    const double f = fontSize;
    const double left = layout.plotLeft;
    const int columns = layout.plotWidth;
    const double vadTop = layout.vadTop;
    const double vadHeight = layout.vadHeight;
    drawText(cr, "Voice activity probability", left, vadTop - 0.45 * f, Align::Left);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_rectangle(cr, left, vadTop, columns, vadHeight);
    cairo_fill(cr);
    // No curve is drawn when no probabilities were given or the stretch is empty; seconds is a
    // divisor below.
    if (picture.voiceActivity.empty() || seconds <= 0.0) {
        cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
        drawText(cr, "not available", left + 0.5 * columns, vadTop + 0.5 * vadHeight + 0.35 * f,
                 Align::Centre);
    } else {
        cairo_set_source_rgb(cr, 0.12, 0.62, 0.54);
        const std::size_t blocks = picture.voiceActivity.size();
        for (int x = 0; x < columns; ++x) {
            // The highest probability among the blocks this pixel column covers.
            const double from = static_cast<double>(x) / columns * seconds;
            const double to = static_cast<double>(x + 1) / columns * seconds;
            auto block = static_cast<std::size_t>(from / picture.voiceActivityBlockSeconds);
            // There is always at least one block, so pixels narrower than a block repeat its value
            // instead of showing nothing.
            const auto blockEnd = std::max(
                block + 1,
                static_cast<std::size_t>(std::ceil(to / picture.voiceActivityBlockSeconds)));
            float probability = 0.0f;
            // Blocks past the end of the data are not read; a pixel that covers none reads 0.
            for (; block < blockEnd && block < blocks; ++block) {
                probability = std::max(probability, picture.voiceActivity[block]);
            }
            // Whole pixels: crisp bars, and no blended colours at their tops.
            const double barHeight =
                std::round(std::clamp(static_cast<double>(probability), 0.0, 1.0) * vadHeight);
            // The rectangles collect into one path, which is filled once after the loop.
            cairo_rectangle(cr, left + x, vadTop + vadHeight - barHeight, 1.0, barHeight);
        }
        cairo_fill(cr);
    }
    // Ticks at 0, 0.5 and 1 on the strip's left edge, with y measured up from its bottom.
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    for (const auto& [value, label] :
         {std::pair<double, const char*>{0.0, "0"}, {0.5, "0.5"}, {1.0, "1"}}) {
        const double y = vadTop + vadHeight - value * vadHeight;
        cairo_move_to(cr, left - 0.4 * f, y);
        cairo_line_to(cr, left, y);
        cairo_stroke(cr);
        drawText(cr, label, left - 0.6 * f, y + 0.35 * f, Align::Right);
    }
    cairo_rectangle(cr, left - 0.5, vadTop - 0.5, columns + 1.0, vadHeight + 1.0);
    cairo_stroke(cr);
}

// The shared time axis: ticks across every panel, labels under the last.
void SpectrogramPainter::drawTimeAxis(Canvas& canvas, double start, double seconds) const {
    cairo_t* cr = canvas.cr;
    const double f = fontSize;
    const double left = layout.plotLeft;
    const int columns = layout.plotWidth;
    const double end = start + seconds;
    const double step = timeStepFor(std::max(seconds, 1e-3));
    // Minutes notation is used once the shown stretch ends two minutes or more into the stream,
    // however short the stretch is.
    const bool minutes = end >= 120.0;
    const double axisY = layout.vadTop + layout.vadHeight;
    // The first tick is the first multiple of step at or after start, so labels are stream times:
    // a stretch from 30 s lasting 60 s gets ticks at 30, 35, …, 90. The 1e-9 keeps a tick that
    // falls exactly on the end, and seconds > 0 guards the division below.
    for (double tick = std::ceil(start / step) * step; seconds > 0.0 && tick <= end + 1e-9;
         tick += step) {
        const double x = left + (tick - start) / seconds * columns;
        // Adds one short tick under each of the three panels, all stroked together.
        for (const double panelBottom :
             {static_cast<double>(layout.inputTop + layout.panelHeight),
              static_cast<double>(layout.outputTop + layout.panelHeight), axisY}) {
            cairo_move_to(cr, x, panelBottom);
            cairo_line_to(cr, x, panelBottom + 0.4 * f);
        }
        cairo_stroke(cr);
        drawText(cr, timeLabel(tick, step, minutes), x, axisY + 1.5 * f, Align::Centre);
    }
    drawText(cr, minutes ? "Time (min:s)" : "Time (s)", left + 0.5 * columns, axisY + 2.9 * f,
             Align::Centre);
}

}  // namespace sonoloom::tools::denoise
