#include "pipeline/FileJob.h"

#include "app/ProgressBar.h"
#include "audio_io/AtomicFile.h"
#include "audio_io/AudioFileReader.h"
#include "audio_io/AudioFileWriter.h"
#include "audio_io/FormatNames.h"
#include "pipeline/DenoisePipeline.h"
#include "pipeline/VadCsvWriter.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace sonoloom::tools::denoise {

namespace {

constexpr std::size_t kChunkFrames = 4800;

double energyOf(const ChannelBuffers& buffers, std::size_t frames) {
    double sum = 0.0;
    for (const auto& channel : buffers) {
        for (std::size_t i = 0; i < frames; ++i) {
            sum += static_cast<double>(channel[i]) * channel[i];
        }
    }
    return sum;
}

}  // namespace

FileJob::FileJob(std::string inputPath, std::string outputPath, std::string vadFile,
                 const JobSettings& jobSettings)
    : input(std::move(inputPath)),
      output(std::move(outputPath)),
      vadPath(std::move(vadFile)),
      settings(jobSettings) {}

JobReport FileJob::run() {
    JobReport report;
    report.input = input;
    report.output = output;
    const auto started = std::chrono::steady_clock::now();
    try {
        checkPaths();
        process(report);
    } catch (const ToolError& error) {
        report.code = error.getCode();
        report.error = error.what();
    } catch (const std::exception& error) {
        report.code = ExitCode::Failure;
        report.error = JobReport::displayName(input, false) + ": " + error.what();
    }
    report.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (settings.progress != nullptr) {
        settings.progress->fileDone();
    }
    return report;
}

void FileJob::checkPaths() const {
    struct stat inputStatus {};
    const bool inputExists = input != "-" && ::stat(input.c_str(), &inputStatus) == 0;
    if (input != "-" && !inputExists) {
        // The reader tells missing from unreadable.
        return;
    }
    for (const std::string& path : {output, vadPath, visualsRequest.spectrogramPath}) {
        if (path.empty() || path == "-") {
            continue;
        }
        struct stat status {};
        if (inputExists && ::stat(path.c_str(), &status) == 0 &&
            status.st_dev == inputStatus.st_dev && status.st_ino == inputStatus.st_ino) {
            throw ToolError(ExitCode::OutputIsInput,
                            path + ": output path is the input file; refusing to overwrite it");
        }
        AtomicFile::checkDirectory(path);
    }
}

void FileJob::process(JobReport& report) {
    const Options& options = *settings.options;
    AudioFileReader reader(input, options.raw);
    const unsigned channels = static_cast<unsigned>(reader.getChannels());
    const int sampleRate = reader.getSampleRate();
    const int format = AudioFileWriter::chooseFormat(
        reader.getFormat(), sampleRate, reader.getChannels(), options.container.value_or(0),
        options.sampleFormat.value_or(0));
    if (nameOutputAfterFormat) {
        output += "." + FormatNames::extensionFor(format);
        report.output = output;
    }
    AudioFileWriter writer(output, sampleRate, reader.getChannels(), format);
    DenoisePipeline pipeline(settings.makeNode, channels, sampleRate, !options.bypass, settings.vad,
                             settings.latency, options.keepLatency);
    if (settings.progress != nullptr) {
        settings.progress->addTotal(reader.getAnnouncedFrames().value_or(0));
    }
    // Fed as the audio streams through; drawn once the output is written.
    std::unique_ptr<JobVisuals> visuals;
    if (visualsRequest.wanted()) {
        visuals = std::make_unique<JobVisuals>(visualsRequest, sampleRate, channels,
                                               reader.getAnnouncedFrames());
    }

    std::vector<float> interleaved(kChunkFrames * channels);
    ChannelBuffers chunk(channels, std::vector<float>(kChunkFrames));
    ChannelBuffers processed(channels);
    std::uint64_t frames = 0;
    double inputEnergy = 0.0;
    double outputEnergy = 0.0;

    const auto writeProcessed = [&]() {
        const std::size_t ready = processed[0].size();
        if (ready == 0) {
            return;
        }
        outputEnergy += energyOf(processed, ready);
        if (visuals) {
            visuals->pushOutput(processed, ready);
        }
        std::vector<float> block(ready * channels);
        for (std::size_t i = 0; i < ready; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                block[i * channels + c] = processed[c][i];
            }
        }
        writer.write(block.data(), ready);
        for (auto& channel : processed) {
            channel.clear();
        }
    };

    for (;;) {
        if (settings.interrupted != nullptr && settings.interrupted->load()) {
            throw ToolError(ExitCode::Interrupted, reader.getDisplayName() + ": interrupted");
        }
        const std::size_t got = reader.read(interleaved.data(), kChunkFrames);
        if (got == 0) {
            break;
        }
        for (std::size_t i = 0; i < got; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                chunk[c][i] = interleaved[i * channels + c];
            }
        }
        inputEnergy += energyOf(chunk, got);
        if (visuals) {
            visuals->pushInput(chunk, got);
        }
        frames += got;
        pipeline.push(chunk, got, processed);
        writeProcessed();
        if (settings.progress != nullptr) {
            settings.progress->advance(got);
        }
    }
    pipeline.finish(processed);
    writeProcessed();

    // The audio first, then its voice-activity file: a failure leaves neither half-written.
    writer.commit();
    const auto& vad = pipeline.getVadProbabilities();
    if (!vadPath.empty()) {
        if (vad.empty()) {
            throw ToolError(ExitCode::Failure,
                            vadPath + ": the plug-in's voice activity cannot be read");
        }
        VadCsvWriter::write(vadPath, vad);
    }
    if (visuals) {
        // Headerless files are read back for the excerpts with their layout spelled out.
        SF_INFO rawInput{};
        if (options.raw) {
            rawInput.samplerate = options.raw->sampleRate;
            rawInput.channels = options.raw->channels;
            rawInput.format = SF_FORMAT_RAW | options.raw->sampleFormat;
        }
        SF_INFO rawOutput{};
        rawOutput.samplerate = sampleRate;
        rawOutput.channels = static_cast<int>(channels);
        rawOutput.format = format;
        const bool outputIsRaw = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
        reportAssets = visuals->finish(JobReport::displayName(input, false), vad, input,
                                       options.raw ? &rawInput : nullptr, output,
                                       outputIsRaw ? &rawOutput : nullptr);
    }

    report.audioSeconds = static_cast<double>(frames) / sampleRate;
    report.sampleRate = sampleRate;
    report.channels = channels;
    if (!vad.empty() && !vad[0].empty()) {
        double sum = 0.0;
        std::size_t count = 0;
        for (const auto& channel : vad) {
            for (float probability : channel) {
                sum += probability;
                ++count;
            }
        }
        report.meanVoiceActivity = sum / static_cast<double>(count);
    }
    if (inputEnergy > 0.0) {
        report.levelChangeDb = outputEnergy > 0.0 ? 10.0 * std::log10(outputEnergy / inputEnergy)
                                                  : -std::numeric_limits<double>::infinity();
    }
}

}  // namespace sonoloom::tools::denoise
