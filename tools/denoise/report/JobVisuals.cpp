/*
 * Feeds one file's input and output audio into two SpectrogramBuilders made from the same
 * settings, so their columns line up, then turns them into a PNG and, for a report, two WAV
 * excerpts. The constructor comes first, the pushes follow while the job runs, and finish comes
 * after the last push. finish writes the picture to the --spectrogram path and to the report
 * directory as asked, then picks and copies the excerpt, returning the ReportAssets that the
 * report page uses.
 */
#include "report/JobVisuals.h"

#include "report/ExcerptPicker.h"
#include "report/ExcerptWriter.h"
#include "report/ReportFile.h"
#include "report/SpectrogramPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sonoloom::tools::denoise {

namespace {

// Voice activity comes as one value per block of this length, so a time in seconds divided by it
// gives a block index.
constexpr double kVadBlockSeconds = 0.01;

// Only '/' is taken as a separator.
std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

JobVisuals::JobVisuals(const Request& wanted, double rate, unsigned channelCount,
                       std::optional<std::uint64_t> announcedFrames)
    : request(wanted), sampleRate(rate), channels(channelCount) {
    SpectrogramBuilder::Settings settings;
    settings.sampleRate = rate;
    // The builders get at most as many columns as the painter's plot is wide in pixels.
    settings.maxColumns = static_cast<std::size_t>(
        SpectrogramPainter(request.width, request.height).getLayout().plotWidth);
    settings.expectedFrames = announcedFrames;
    // Range bounds in seconds become frames by rounding: 1.25 s at 48000 Hz is frame 60000.
    settings.firstFrame =
        static_cast<std::uint64_t>(std::llround(request.rangeStartSeconds * rate));
    if (request.rangeEndSeconds) {
        settings.endFrame =
            static_cast<std::uint64_t>(std::llround(*request.rangeEndSeconds * rate));
    }
    input = std::make_unique<SpectrogramBuilder>(settings);
    output = std::make_unique<SpectrogramBuilder>(settings);
}

void JobVisuals::pushInput(const std::vector<std::vector<float>>& audio, std::size_t frames) {
    // Only input frames are counted: the title's length is the whole input, not the shown range.
    totalFrames += frames;
    input->push(audio, frames);
}

void JobVisuals::pushOutput(const std::vector<std::vector<float>>& audio, std::size_t frames) {
    output->push(audio, frames);
}

std::string JobVisuals::titleFor(const std::string& name) const {
    char text[160];
    const double seconds = static_cast<double>(totalFrames) / sampleRate;
    // The title reads like "talk.wav" followed by 63.2 s, 48000 Hz, 2 channels (mixed); "mixed"
    // because the builders average all channels into one.
    std::snprintf(text, sizeof(text), " \xe2\x80\x94 %.1f s, %.0f Hz, %u channel%s", seconds,
                  sampleRate, channels, channels == 1 ? "" : "s (mixed)");
    std::string title = baseNameOf(name) + text;
    // The range part appears only when a range was asked for; a start past the input's end leaves
    // no frames used, hence the "nothing from" wording.
    if (request.rangeStartSeconds > 0.0 || request.rangeEndSeconds) {
        const double from = static_cast<double>(input->getFirstFrame()) / sampleRate;
        const double to = from + static_cast<double>(input->getFramesUsed()) / sampleRate;
        if (input->getFramesUsed() == 0) {
            std::snprintf(text, sizeof(text), "; nothing from %.2f s on",
                          request.rangeStartSeconds);
        } else {
            std::snprintf(text, sizeof(text), "; showing %.2f\xe2\x80\x93%.2f s", from, to);
        }
        title += text;
    }
    return title;
}

ReportAssets JobVisuals::finish(const std::string& name,
                                const std::vector<std::vector<float>>& voiceActivity,
                                const std::string& inputPath, const SF_INFO* rawInput,
                                const std::string& outputPath, const SF_INFO* rawOutput) {
    input->finish();
    output->finish();

    // The channels' mean probability, over the stretch shown.
    std::vector<float> meanActivity;
    // Block count comes from the first channel; each channel adds its value divided by the channel
    // count, and a shorter channel adds nothing past its end.
    if (!voiceActivity.empty()) {
        const std::size_t blocks = voiceActivity[0].size();
        meanActivity.assign(blocks, 0.0f);
        for (const auto& channel : voiceActivity) {
            for (std::size_t i = 0; i < blocks && i < channel.size(); ++i) {
                meanActivity[i] += channel[i] / static_cast<float>(voiceActivity.size());
            }
        }
    }
    const double startSeconds = static_cast<double>(input->getFirstFrame()) / sampleRate;
    // A shown start of 2.5 s gives block 250; clamping to the size keeps the slice valid when the
    // range starts after the last block, leaving it empty.
    const auto firstBlock =
        std::min(meanActivity.size(),
                 static_cast<std::size_t>(std::llround(startSeconds / kVadBlockSeconds)));
    const std::vector<float> shownActivity(
        meanActivity.begin() + static_cast<std::ptrdiff_t>(firstBlock), meanActivity.end());

    SpectrogramPainter::Picture picture;
    picture.title = titleFor(name);
    picture.input = input.get();
    picture.output = output.get();
    picture.voiceActivity = shownActivity;
    picture.voiceActivityBlockSeconds = kVadBlockSeconds;
    const std::string png = SpectrogramPainter(request.width, request.height).paint(picture);

    ReportAssets assets;
    // The --spectrogram picture is written whether or not a report is wanted.
    if (!request.spectrogramPath.empty()) {
        ReportFile::write(request.spectrogramPath, png);
    }
    if (request.reportDirectory.empty()) {
        return assets;
    }
    assets.spectrogram = request.reportStem + ".png";
    ReportFile::write(request.reportDirectory + "/" + assets.spectrogram, png);

    // "-" names a standard stream, which cannot be reopened to cut an excerpt from.
    if (inputPath == "-" || outputPath == "-") {
        assets.note = "no excerpts: standard input and output cannot be read back";
        return assets;
    }
    // Within the stretch shown, where there is most speech.
    const ExcerptPicker::Excerpt excerpt =
        ExcerptPicker::pick(shownActivity, kVadBlockSeconds, input->getFramesUsed(), sampleRate,
                            request.excerptSeconds);
    if (excerpt.frames == 0) {
        assets.note = "no excerpts: nothing to play in the stretch shown";
        return assets;
    }
    // The picker counts from the start of the shown stretch; adding the builder's first frame
    // makes it a frame of the file, and the same frame serves the output because it lines up with
    // the input.
    const std::uint64_t firstFrame = input->getFirstFrame() + excerpt.firstFrame;
    assets.inputExcerpt = request.reportStem + "-input.wav";
    assets.outputExcerpt = request.reportStem + "-output.wav";
    assets.excerptStartSeconds = static_cast<double>(firstFrame) / sampleRate;
    assets.excerptSeconds = static_cast<double>(excerpt.frames) / sampleRate;
    ExcerptWriter::copy(inputPath, rawInput, firstFrame, excerpt.frames,
                        request.reportDirectory + "/" + assets.inputExcerpt);
    ExcerptWriter::copy(outputPath, rawOutput, firstFrame, excerpt.frames,
                        request.reportDirectory + "/" + assets.outputExcerpt);
    return assets;
}

}  // namespace sonoloom::tools::denoise
