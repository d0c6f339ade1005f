/*
 * Runs one input through FileDenoiser and follows it with the nested Observer. opened sizes the
 * progress total and sets up the pictures; read and denoised pass input and output audio, split
 * into channels, to JobVisuals; written writes the side files and then draws the pictures. run
 * passes the observer and the side-file paths to the denoiser before starting it, and marks the
 * file done on the progress line afterwards. The Observer reads its FileJob's settings, paths and
 * visuals request, and stores the drawings in reportAssets.
 */
#include "jobs/FileJob.h"

#include "jobs/JobProgress.h"

#include <sonoloom/denoisefile/FileDenoiser.h>
#include <sonoloom/denoisefile/FileObserver.h>
#include <sonoloom/denoisefile/NonFiniteSanitiser.h>

#include <sndfile.h>

#include <memory>
#include <utility>

namespace sonoloom::tools::denoise {

using denoisefile::FileDenoiser;
using denoisefile::FileObserver;
using denoisefile::FileSettings;
using denoisefile::NonFiniteSanitiser;
using denoisefile::OpenedInput;
using denoisefile::WrittenOutput;

namespace {

// Converts interleaved frames to one vector per channel, resizing each channel to `frames`.
// Example: with 2 channels, planar[1][2] comes from interleaved[2 * 2 + 1], that is, frame 2's
// right sample.
void deinterleave(const float* interleaved, std::size_t frames,
                  std::vector<std::vector<float>>& planar) {
    const std::size_t channels = planar.size();
    for (std::size_t c = 0; c < channels; ++c) {
        planar[c].resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            planar[c][i] = interleaved[i * channels + c];
        }
    }
}

}  // namespace

class FileJob::Observer : public FileObserver {
public:
    explicit Observer(FileJob& job) : job(job) {}

    // Asks the denoiser to keep per-block data when the pictures are wanted or any side output
    // kind needs it.
    bool needsBlockHistory() const override {
        bool needed = job.visualsRequest.wanted();
        for (const SideOutputFile& file : job.sideOutputs) {
            needed = needed || file.kind->needsBlockHistory;
        }
        return needed;
    }

    // When the input does not announce its length, the progress total grows by 0, which
    // JobProgress treats as unknown.
    void opened(const OpenedInput& input) override {
        if (job.visualsRequest.wanted()) {
            visuals = std::make_unique<JobVisuals>(job.visualsRequest, input.sampleRate,
                                                   input.channels, input.announcedFrames);
            // planar gets one vector per channel here, and deinterleave relies on that channel
            // count.
            planar.resize(input.channels);
        }
        if (job.settings.progress != nullptr) {
            job.settings.progress->addTotal(input.announcedFrames.value_or(0));
        }
    }

    // planar is shared with denoised(); each call overwrites it before pushing, so the input and
    // output copies never mix.
    void read(const float* interleaved, std::size_t frames) override {
        if (visuals) {
            deinterleave(interleaved, frames, planar);
            // The denoiser cleans its own copy (and counts); the picture needs one too.
            for (std::vector<float>& channel : planar) {
                NonFiniteSanitiser::clean(channel.data(), frames);
            }
            visuals->pushInput(planar, frames);
        }
        if (job.settings.progress != nullptr) {
            job.settings.progress->advance(frames);
        }
    }

    void denoised(const float* interleaved, std::size_t frames) override {
        if (visuals) {
            deinterleave(interleaved, frames, planar);
            visuals->pushOutput(planar, frames);
        }
    }

    void inputEnded() override {
        if (job.settings.progress != nullptr) {
            job.settings.progress->inputEnded();
        }
    }

    // The audio is in place: the side files, then the pictures.
    void written(const WrittenOutput& output) override {
        // Side files are written only after the audio output is in place, in the order the job
        // lists them; kinds with no write function are skipped.
        const SideOutputSource source{output.denoiser, output.denoise, output.existing};
        for (const SideOutputFile& file : job.sideOutputs) {
            if (file.kind->write != nullptr) {
                file.kind->write(file.path, source);
            }
        }
        if (visuals) {
            finishVisuals(output);
        }
    }

private:
    // Draws the pictures and excerpts and stores what they left in job.reportAssets, which
    // getReportAssets returns after run().
    void finishVisuals(const WrittenOutput& output) {
        const FileSettings& settings = job.settings;
        // Headerless files are read back for the excerpts with their layout spelled out.
        SF_INFO rawInput{};
        // Raw input is described to the excerpt reader by the --raw settings; otherwise it is
        // passed as null and the file's header is used.
        if (settings.raw) {
            rawInput.samplerate = settings.raw->sampleRate;
            rawInput.channels = settings.raw->channels;
            rawInput.format = SF_FORMAT_RAW | settings.raw->sampleFormat;
        }
        SF_INFO rawOutput{};
        rawOutput.samplerate = output.sampleRate;
        rawOutput.channels = static_cast<int>(planar.size());
        rawOutput.format = output.format;
        // The output's SF_INFO is only passed when its container is headerless; other outputs are
        // read back from their headers.
        const bool outputIsRaw = (output.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
        job.reportAssets = visuals->finish(
            JobReport::displayName(job.input, false), output.denoiser.voiceActivity(), job.input,
            settings.raw ? &rawInput : nullptr, job.output, outputIsRaw ? &rawOutput : nullptr);
    }

    FileJob& job;
    // Fed as the audio streams through; drawn once the output is written.
    std::unique_ptr<JobVisuals> visuals;
    std::vector<std::vector<float>> planar;
};

FileJob::FileJob(std::string inputPath, std::string outputPath,
                 std::vector<SideOutputFile> sideFiles, JobSettings jobSettings)
    : input(std::move(inputPath)),
      output(std::move(outputPath)),
      sideOutputs(std::move(sideFiles)),
      settings(std::move(jobSettings)) {}

FileJob::~FileJob() = default;

JobReport FileJob::run() {
    // The observer is declared before the denoiser, so it is destroyed after it and outlives every
    // callback.
    Observer observer(*this);
    FileDenoiser denoiser(input, output, settings, &observer);
    // Registers each side-file path with the denoiser before run().
    for (const SideOutputFile& file : sideOutputs) {
        denoiser.alsoWrites(file.path);
    }
    // The picture the visuals draw: among the side files of a planned job, alone in the example.
    denoiser.alsoWrites(visualsRequest.spectrogramPath);
    JobReport report(denoiser.run());
    if (settings.progress != nullptr) {
        // fileDone follows the denoiser's run, after the written() callbacks it made.
        settings.progress->fileDone();
    }
    return report;
}

}  // namespace sonoloom::tools::denoise
