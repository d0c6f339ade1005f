#include "DenoisingRun.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/AudioFileWriter.h>
#include <sonoloom/audiofile/ChannelMapCopier.h>
#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/LargeOutputRule.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include <sonoloom/audiofile/TagCopier.h>
#include <sonoloom/denoise/DenoiseError.h>
#include <sonoloom/denoise/Denoiser.h>
#include <sonoloom/denoise/RateConverter.h>
#include <sonoloom/denoisefile/ClipCounter.h>
#include <sonoloom/denoisefile/DenoiseFailure.h>
#include <sonoloom/denoisefile/FileObserver.h>
#include <sonoloom/denoisefile/NonFiniteSanitiser.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::denoisefile {

using namespace sonoloom::audiofile;
using sonoloom::denoise::DenoiseError;
using sonoloom::denoise::Denoiser;
using sonoloom::denoise::RateConverter;

namespace {

// The frames read at once.
constexpr std::size_t kChunkFrames = 4800;

// Hears nothing: a job without an observer.
FileObserver silentObserver;

}  // namespace

struct DenoisingRun::Streams {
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
    std::uint64_t frames = 0;
    // A stream that a signal ended before its end: the output holds only what came.
    bool cutShort = false;
    // `auto` hears the whole recording before any output comes (see makeDenoiser()).
    bool heardWhole = false;

    // Grown to the largest piece once; the loop allocates nothing after that.
    std::vector<float> interleaved;
    std::vector<float> denoised;
    std::vector<float> converted;  // at the output's rate, when it is another
};

DenoisingRun::DenoisingRun(const std::string& inputPath, const std::string& outputPath,
                           const std::vector<std::string>& sideFiles,
                           const FileSettings& fileSettings, FileObserver* fileObserver)
    : input(inputPath),
      output(outputPath),
      sidePaths(sideFiles),
      settings(fileSettings),
      observer(fileObserver != nullptr ? fileObserver : &silentObserver) {}

FileResult DenoisingRun::run() {
    FileResult result;
    result.input = input;
    result.output = output;
    const auto started = std::chrono::steady_clock::now();
    try {
        checkPaths();
        process(result);
    } catch (const FileError& error) {
        result.code = error.getCode();
        result.error = error.what();
    } catch (const DenoiseError& error) {
        const FileError failure = DenoiseFailure::toFileError(error);
        result.code = failure.getCode();
        result.error = failure.what();
    } catch (const std::exception& error) {
        result.code = ExitCode::Failure;
        result.error = FileResult::displayName(input, false) + ": " + error.what();
    }
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

void DenoisingRun::checkPaths() const {
    struct stat inputStatus {};
    const bool inputExists = input != "-" && ::stat(input.c_str(), &inputStatus) == 0;
    if (input != "-" && !inputExists) {
        // The reader tells missing from unreadable.
        return;
    }
    std::vector<std::string> paths{output};
    paths.insert(paths.end(), sidePaths.begin(), sidePaths.end());
    for (const std::string& path : paths) {
        if (path.empty() || path == "-") {
            continue;
        }
        struct stat status {};
        if (inputExists && ::stat(path.c_str(), &status) == 0 &&
            status.st_dev == inputStatus.st_dev && status.st_ino == inputStatus.st_ino) {
            throw FileError(ExitCode::OutputIsInput,
                            path + ": output path is the input file; refusing to overwrite it");
        }
        AtomicFile::checkDirectory(path);
    }
}

void DenoisingRun::process(FileResult& result) {
    Streams streams;
    streams.reader = std::make_unique<AudioFileReader>(input, settings.raw, settings.strict);
    streams.channels = static_cast<unsigned>(streams.reader->getChannels());
    streams.sampleRate = streams.reader->getSampleRate();
    openOutput(streams, result);
    makeDenoiser(streams);
    observer->opened({streams.sampleRate, streams.channels, streams.reader->getAnnouncedFrames(),
                      streams.reader->isStream()});
    streamAudio(streams);
    result.warning = streams.reader->getTruncationWarning();
    if (const std::uint64_t replaced = streams.denoiser->quality().nonFiniteInputSamples;
        replaced > 0) {
        result.notes.push_back(NonFiniteSanitiser::note(replaced));
    }
    result.clippedSamples = streams.clips->getClipped();

    // The audio first, then what the observer writes beside it: a failure leaves none
    // half-written.
    streams.writer->commit();
    if (streams.writer->grewIntoRf64()) {
        result.notes.emplace_back("written as RF64 (the stream outgrew WAV's 4 GiB)");
    }
    observer->written(
        {*streams.denoiser, settings.denoise, streams.chosen.format, streams.chosen.sampleRate,
         settings.overwrite ? AtomicFile::Existing::Replace : AtomicFile::Existing::Keep});
    fillResult(streams, result);
    if (streams.cutShort) {
        // Complete, but cut short: the status says so, without a message. A file read to its
        // end is done, whenever the signal came.
        result.code = ExitCode::Interrupted;
    }
}

void DenoisingRun::openOutput(Streams& streams, FileResult& result) const {
    const AudioFileReader& reader = *streams.reader;
    // The container asked for, else the output's extension, else the input's container.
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
    } catch (const FileError& error) {
        throw FileError(error.getCode(),
                        FileResult::displayName(output, true) + ": " + error.what());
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
    result.outputFormat = chosen.format;
    result.notes = chosen.notes;
    // A file that appears at the output during the run stays unless overwriting: the job fails.
    streams.writer = std::make_unique<AudioFileWriter>(
        output, chosen.sampleRate, reader.getChannels(), chosen.format,
        settings.overwrite ? AtomicFile::Existing::Replace : AtomicFile::Existing::Keep,
        reader.getAnnouncedFrames() ? AudioFileWriter::Length::Known
                                    : AudioFileWriter::Length::Unknown,
        mask);
    channelMap.writeTo(streams.writer->getHandle());
    const TagCopier tags = reader.getTags();
    if (const std::size_t refused = tags.writeTo(*streams.writer); refused > 0) {
        result.notes.push_back(
            tags.refusalNote(refused, OutputFormatChooser::containerName(chosen.format)));
    }
    if (chosen.sampleRate != streams.sampleRate) {
        streams.toOutputRate = std::make_unique<RateConverter>(streams.sampleRate,
                                                               chosen.sampleRate, streams.channels);
    }
    streams.clips = std::make_unique<ClipCounter>(chosen.format);
}

void DenoisingRun::makeDenoiser(Streams& streams) const {
    sonoloom::denoise::Settings denoise = settings.denoise;
    const bool voiceActivity = !denoise.bypass && settings.voiceActivityError.empty();
    if (!voiceActivity && (denoise.gateThreshold || denoise.autoAttenuationLimit)) {
        throw FileError(ExitCode::Failure,
                        std::string(denoise.gateThreshold ? "--gate" : "-a auto") +
                            " needs the plug-in's voice activity, which cannot be read");
    }
    denoise.sampleRate = streams.sampleRate;
    denoise.channels = streams.channels;
    // Side files and pictures may need every block's value; otherwise only what the denoiser
    // has yet to read is kept, so that a stream of any length takes the same memory.
    denoise.keepBlockHistory = observer->needsBlockHistory();
    // A regular file is there whole: `auto` hears all of it before it chooses. A stream decides
    // as it goes.
    streams.heardWhole = denoise.autoAttenuationLimit && !streams.reader->isStream();
    denoise.wholeRecording = streams.heardWhole;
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
        throw FileError(ExitCode::InputUnreadable,
                        streams.reader->getDisplayName() + ": " + error.what());
    }
}

bool DenoisingRun::interrupted() const {
    return settings.interrupted != nullptr && settings.interrupted->load();
}

void DenoisingRun::streamAudio(Streams& streams) const {
    AudioFileReader& reader = *streams.reader;
    streams.interleaved.resize(kChunkFrames * streams.channels);
    for (;;) {
        if (interrupted()) {
            if (!reader.isStream()) {
                throw FileError(ExitCode::Interrupted, reader.getDisplayName() + ": interrupted");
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
        streams.frames += got;
        streams.denoiser->process(streams.interleaved.data(), got, streams.denoised);
        writeDenoised(streams, false);
        // The denoiser cleaned its own copy: the observer sees the input as it was read.
        observer->read(streams.interleaved.data(), got);
    }
    observer->inputEnded();
    if (streams.heardWhole) {
        // Heard whole, the output all comes now: written in parts, never held at once.
        while (streams.denoiser->finish(streams.denoised, kChunkFrames) > 0) {
            writeDenoised(streams, false);
        }
    } else {
        streams.denoiser->finish(streams.denoised);
    }
    writeDenoised(streams, true);
}

void DenoisingRun::writeDenoised(Streams& streams, bool ending) const {
    const std::size_t channels = streams.channels;
    const std::size_t ready = streams.denoised.size() / channels;
    if (ready > 0) {
        observer->denoised(streams.denoised.data(), ready);
    }
    const std::vector<float>* written = &streams.denoised;
    std::size_t frames = ready;
    if (streams.toOutputRate) {
        streams.converted.clear();
        if (ready > 0) {
            streams.toOutputRate->processInterleaved(streams.denoised.data(), ready,
                                                     streams.converted);
        }
        if (ending) {
            streams.toOutputRate->flushInterleaved(streams.converted);
        }
        frames = streams.converted.size() / channels;
        written = &streams.converted;
    }
    if (frames > 0) {
        streams.clips->count(written->data(), frames * channels);
        streams.writer->write(written->data(), frames);
    }
    streams.denoised.clear();
}

void DenoisingRun::fillResult(const Streams& streams, FileResult& result) const {
    const sonoloom::denoise::Settings& denoise = settings.denoise;
    result.audioSeconds = static_cast<double>(streams.frames) / streams.sampleRate;
    result.sampleRate = streams.sampleRate;
    result.channels = streams.channels;
    result.quality = streams.denoiser->quality();
    result.pluginPath = streams.denoiser->pluginPath();
    if (!denoise.bypass && denoise.gateThreshold && input == "-") {
        result.addedLatencyMs =
            1000.0 * static_cast<double>(streams.denoiser->gateDelayFrames()) / streams.sampleRate;
    }
}

}  // namespace sonoloom::denoisefile
