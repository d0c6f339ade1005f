#include "jobs/FileJob.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/AudioFileWriter.h>
#include <sonoloom/audiofile/ChannelMapCopier.h>
#include <sonoloom/audiofile/LargeOutputRule.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include <sonoloom/audiofile/TagCopier.h>
#include "common/ToolError.h"
#include "jobs/ClipCounter.h"
#include "jobs/DenoiseFailure.h"
#include "jobs/JobProgress.h"
#include "jobs/NonFiniteSanitiser.h"

#include <sonoloom/denoise/DenoiseError.h>
#include <sonoloom/denoise/Denoiser.h>
#include <sonoloom/denoise/RateConverter.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

namespace sonoloom::tools::denoise {

using sonoloom::denoise::DenoiseError;
using sonoloom::denoise::Denoiser;
using sonoloom::denoise::RateConverter;
using ChannelBuffers = RateConverter::Channels;

namespace {

// The frames read at once.
constexpr std::size_t kChunkFrames = 4800;

void deinterleave(const float* interleaved, std::size_t frames, ChannelBuffers& planar) {
    const std::size_t channels = planar.size();
    for (std::size_t c = 0; c < channels; ++c) {
        if (planar[c].size() < frames) {
            planar[c].resize(frames);
        }
        const float* from = interleaved + c;
        float* to = planar[c].data();
        for (std::size_t i = 0; i < frames; ++i) {
            to[i] = from[i * channels];
        }
    }
}

}  // namespace

struct FileJob::Streams {
    std::unique_ptr<AudioFileReader> reader;
    unsigned channels = 0;
    int sampleRate = 0;
    OutputFormat chosen;
    std::unique_ptr<AudioFileWriter> writer;
    // The denoiser gives back the input's rate; a container that cannot hold it gets the nearest
    // rate it can from here.
    std::unique_ptr<RateConverter> toOutputRate;
    std::unique_ptr<ClipCounter> clips;
    std::unique_ptr<Denoiser> denoiser;
    // Fed as the audio streams through; drawn once the output is written.
    std::unique_ptr<JobVisuals> visuals;
    std::uint64_t frames = 0;
    // A stream that a signal ended before its end: the output holds only what came.
    bool cutShort = false;

    // Grown to the largest piece once; the loop allocates nothing after that.
    std::vector<float> interleaved;
    std::vector<float> denoised;
    std::vector<float> block;
    ChannelBuffers planar;
    ChannelBuffers converted;
};

FileJob::FileJob(std::string inputPath, std::string outputPath,
                 std::vector<SideOutputFile> sideFiles, JobSettings jobSettings)
    : input(std::move(inputPath)),
      output(std::move(outputPath)),
      sideOutputs(std::move(sideFiles)),
      settings(std::move(jobSettings)) {}

FileJob::~FileJob() = default;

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
    } catch (const DenoiseError& error) {
        const ToolError failure = DenoiseFailure::toToolError(error);
        report.code = failure.getCode();
        report.error = failure.what();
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
    std::vector<std::string> paths{output};
    for (const SideOutputFile& file : sideOutputs) {
        paths.push_back(file.path);
    }
    // The picture the visuals draw: among the side files of a planned job, alone in the example.
    paths.push_back(visualsRequest.spectrogramPath);
    for (const std::string& path : paths) {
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
    Streams streams;
    streams.reader = std::make_unique<AudioFileReader>(input, settings.raw, settings.strict);
    streams.channels = static_cast<unsigned>(streams.reader->getChannels());
    streams.sampleRate = streams.reader->getSampleRate();
    openOutput(streams, report);
    makeDenoiser(streams);
    if (visualsRequest.wanted()) {
        streams.visuals =
            std::make_unique<JobVisuals>(visualsRequest, streams.sampleRate, streams.channels,
                                         streams.reader->getAnnouncedFrames());
    }
    if (settings.progress != nullptr) {
        settings.progress->addTotal(streams.reader->getAnnouncedFrames().value_or(0));
    }
    streamAudio(streams);
    report.warning = streams.reader->getTruncationWarning();
    if (const std::uint64_t replaced = streams.denoiser->quality().nonFiniteInputSamples;
        replaced > 0) {
        report.notes.push_back(NonFiniteSanitiser::note(replaced));
    }
    report.clippedSamples = streams.clips->getClipped();

    // The audio first, then its side files: a failure leaves none half-written.
    streams.writer->commit();
    if (streams.writer->grewIntoRf64()) {
        report.notes.emplace_back("written as RF64 (the stream outgrew WAV's 4 GiB)");
    }
    writeSideOutputs(streams);
    finishVisuals(streams);
    fillReport(streams, report);
    if (streams.cutShort) {
        // Complete, but cut short: the run's status says so, without a message. A file read to
        // its end is done, whenever the signal came.
        report.code = ExitCode::Interrupted;
    }
}

void FileJob::openOutput(Streams& streams, JobReport& report) const {
    const AudioFileReader& reader = *streams.reader;
    // --container, else the output's extension, else the input's container.
    const std::optional<int> container =
        settings.container ? settings.container : OutputFormatChooser::containerForName(output);
    try {
        streams.chosen =
            OutputFormatChooser::choose(reader.getFormat(), streams.sampleRate,
                                        reader.getChannels(), container, settings.sampleFormat);
        std::optional<std::uint64_t> outputFrames = reader.getAnnouncedFrames();
        if (outputFrames && streams.chosen.sampleRate != streams.sampleRate) {
            outputFrames = *outputFrames * static_cast<std::uint64_t>(streams.chosen.sampleRate) /
                               static_cast<std::uint64_t>(streams.sampleRate) +
                           1;
        }
        streams.chosen.format = LargeOutputRule::apply(streams.chosen.format, reader.getChannels(),
                                                       outputFrames, streams.chosen.notes);
    } catch (const ToolError& error) {
        throw ToolError(error.getCode(),
                        JobReport::displayName(output, true) + ": " + error.what());
    }
    // A 5.1 input's channel mask stays: a WAV output becomes WAVE_FORMAT_EXTENSIBLE to hold it.
    const ChannelMapCopier channelMap(reader.getHandle(), reader.getChannels());
    streams.chosen.format = channelMap.formatFor(streams.chosen.format);
    // The input's own mask, as it is, also from a pipe, where libsndfile never sees the header.
    const std::optional<std::uint32_t> mask = reader.getChannelMask();
    if (mask && (streams.chosen.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        streams.chosen.format =
            SF_FORMAT_WAVEX | (streams.chosen.format & (SF_FORMAT_SUBMASK | SF_FORMAT_ENDMASK));
    }
    const OutputFormat& chosen = streams.chosen;
    report.outputFormat = chosen.format;
    report.notes = chosen.notes;
    streams.writer = std::make_unique<AudioFileWriter>(
        output, chosen.sampleRate, reader.getChannels(), chosen.format, existingOutputs(),
        reader.getAnnouncedFrames() ? AudioFileWriter::Length::Known
                                    : AudioFileWriter::Length::Unknown,
        mask);
    channelMap.writeTo(streams.writer->getHandle());
    const TagCopier tags = reader.getTags();
    if (const std::size_t refused = tags.writeTo(*streams.writer); refused > 0) {
        report.notes.push_back(
            tags.refusalNote(refused, OutputFormatChooser::containerName(chosen.format)));
    }
    if (chosen.sampleRate != streams.sampleRate) {
        streams.toOutputRate = std::make_unique<RateConverter>(streams.sampleRate,
                                                               chosen.sampleRate, streams.channels);
    }
    streams.clips = std::make_unique<ClipCounter>(chosen.format);
}

void FileJob::makeDenoiser(Streams& streams) const {
    sonoloom::denoise::Settings denoise = settings.denoise;
    const bool voiceActivity = !denoise.bypass && settings.voiceActivityError.empty();
    if (!voiceActivity && (denoise.gateThreshold || denoise.autoAttenuationLimit)) {
        throw ToolError(ExitCode::Failure,
                        std::string(denoise.gateThreshold ? "--gate" : "-a auto") +
                            " needs the plug-in's voice activity, which cannot be read");
    }
    denoise.sampleRate = streams.sampleRate;
    denoise.channels = streams.channels;
    // Side files such as --vad's and the pictures need every block's value; otherwise only what
    // the denoiser has yet to read is kept, so that a stream of any length takes the same memory.
    denoise.keepBlockHistory = visualsRequest.wanted();
    for (const SideOutputFile& file : sideOutputs) {
        denoise.keepBlockHistory = denoise.keepBlockHistory || file.kind->needsBlockHistory;
    }
    // A regular file is there whole: `auto` hears all of it before it chooses. A stream decides
    // as it goes.
    denoise.wholeRecording = denoise.autoAttenuationLimit && !streams.reader->isStream();
    try {
        streams.denoiser = std::make_unique<Denoiser>(denoise);
    } catch (const DenoiseError& error) {
        const bool aboutTheInput =
            error.code() == sonoloom::denoise::ErrorCode::InvalidSampleRate ||
            error.code() == sonoloom::denoise::ErrorCode::InvalidChannelCount;
        if (!aboutTheInput) {
            throw;
        }
        // A rate or channel count the library cannot take is the input's fault: a bad input.
        throw ToolError(ExitCode::InputUnreadable,
                        streams.reader->getDisplayName() + ": " + error.what());
    }
}

AtomicFile::Existing FileJob::existingOutputs() const {
    // Without -y a file that appears at the output during the run stays: the job fails instead.
    return settings.overwrite ? AtomicFile::Existing::Replace : AtomicFile::Existing::Keep;
}

bool FileJob::interrupted() const {
    return settings.interrupted != nullptr && settings.interrupted->load();
}

void FileJob::streamAudio(Streams& streams) const {
    AudioFileReader& reader = *streams.reader;
    streams.interleaved.resize(kChunkFrames * streams.channels);
    streams.planar.resize(streams.channels);
    streams.converted.resize(streams.channels);
    for (;;) {
        if (interrupted()) {
            if (!reader.isStream()) {
                throw ToolError(ExitCode::Interrupted, reader.getDisplayName() + ": interrupted");
            }
            // A stream ends here as at its end: what came is denoised, flushed and finished.
            streams.cutShort = true;
            break;
        }
        const std::size_t got = reader.read(streams.interleaved.data(), kChunkFrames);
        if (got == 0) {
            streams.cutShort = reader.wasCutShort();
            break;
        }
        if (streams.visuals) {
            deinterleave(streams.interleaved.data(), got, streams.planar);
            // The denoiser cleans its own copy (and counts); the picture needs one too.
            for (std::vector<float>& channel : streams.planar) {
                NonFiniteSanitiser::clean(channel.data(), got);
            }
            streams.visuals->pushInput(streams.planar, got);
        }
        streams.frames += got;
        streams.denoiser->process(streams.interleaved.data(), got, streams.denoised);
        writeDenoised(streams, false);
        if (settings.progress != nullptr) {
            settings.progress->advance(got);
        }
    }
    if (settings.progress != nullptr) {
        settings.progress->inputEnded();
    }
    if (settings.denoise.autoAttenuationLimit && !reader.isStream()) {
        // Heard whole, the output all comes now: written in parts, never held at once.
        while (streams.denoiser->finish(streams.denoised, kChunkFrames) > 0) {
            writeDenoised(streams, false);
        }
    } else {
        streams.denoiser->finish(streams.denoised);
    }
    writeDenoised(streams, true);
}

void FileJob::writeDenoised(Streams& streams, bool ending) const {
    const std::size_t channels = streams.channels;
    const std::size_t ready = streams.denoised.size() / channels;
    if (ready > 0 && (streams.visuals || streams.toOutputRate)) {
        deinterleave(streams.denoised.data(), ready, streams.planar);
    }
    if (streams.visuals && ready > 0) {
        streams.visuals->pushOutput(streams.planar, ready);
    }
    const std::vector<float>* written = &streams.denoised;
    std::size_t frames = ready;
    if (streams.toOutputRate) {
        if (ready > 0) {
            streams.toOutputRate->process(streams.planar, 0, ready, streams.converted);
        }
        if (ending) {
            streams.toOutputRate->flush(streams.converted);
        }
        frames = streams.converted[0].size();
        if (streams.block.size() < frames * channels) {
            streams.block.resize(frames * channels);
        }
        for (std::size_t c = 0; c < channels; ++c) {
            const float* from = streams.converted[c].data();
            float* to = streams.block.data() + c;
            for (std::size_t i = 0; i < frames; ++i) {
                to[i * channels] = from[i];
            }
            streams.converted[c].clear();
        }
        written = &streams.block;
    }
    if (frames > 0) {
        streams.clips->count(written->data(), frames * channels);
        streams.writer->write(written->data(), frames);
    }
    streams.denoised.clear();
}

void FileJob::writeSideOutputs(const Streams& streams) const {
    const SideOutputSource source{*streams.denoiser, settings.denoise, existingOutputs()};
    for (const SideOutputFile& file : sideOutputs) {
        if (file.kind->write != nullptr) {
            file.kind->write(file.path, source);
        }
    }
}

void FileJob::finishVisuals(Streams& streams) {
    if (!streams.visuals) {
        return;
    }
    // Headerless files are read back for the excerpts with their layout spelled out.
    SF_INFO rawInput{};
    if (settings.raw) {
        rawInput.samplerate = settings.raw->sampleRate;
        rawInput.channels = settings.raw->channels;
        rawInput.format = SF_FORMAT_RAW | settings.raw->sampleFormat;
    }
    const OutputFormat& chosen = streams.chosen;
    SF_INFO rawOutput{};
    rawOutput.samplerate = chosen.sampleRate;
    rawOutput.channels = static_cast<int>(streams.channels);
    rawOutput.format = chosen.format;
    const bool outputIsRaw = (chosen.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
    reportAssets = streams.visuals->finish(
        JobReport::displayName(input, false), streams.denoiser->voiceActivity(), input,
        settings.raw ? &rawInput : nullptr, output, outputIsRaw ? &rawOutput : nullptr);
}

void FileJob::fillReport(const Streams& streams, JobReport& report) const {
    const sonoloom::denoise::Settings& denoise = settings.denoise;
    report.audioSeconds = static_cast<double>(streams.frames) / streams.sampleRate;
    report.sampleRate = streams.sampleRate;
    report.channels = streams.channels;
    report.quality = streams.denoiser->quality();
    if (!denoise.bypass && denoise.gateThreshold && input == "-") {
        report.addedLatencyMs =
            1000.0 * static_cast<double>(streams.denoiser->gateDelayFrames()) / streams.sampleRate;
    }
}

}  // namespace sonoloom::tools::denoise
