/*
 * Runs one input-to-output job. It checks the paths, opens the reader, picks the output format and
 * opens the writer with the input's channel map and tags. It then streams the file in chunks
 * through sanitising, the denoise pipeline, the strength stage and an optional resampler into the
 * writer. run turns a ToolError or std::exception from any of this into a code and message in the
 * JobReport. After the audio is committed come the voice-activity CSV and the visuals, and the
 * report collects the duration, levels, quality figures and the change in energy.
 */
#include "pipeline/FileJob.h"

#include "app/ProgressBar.h"
#include "audio_io/AtomicFile.h"
#include "audio_io/AudioFileReader.h"
#include "audio_io/AudioFileWriter.h"
#include "audio_io/ChannelMapCopier.h"
#include "audio_io/FormatNames.h"
#include "audio_io/LargeOutputRule.h"
#include "audio_io/OutputFormatChooser.h"
#include "audio_io/TagCopier.h"
#include "pipeline/ChannelWorkers.h"
#include "pipeline/ClipCounter.h"
#include "pipeline/DenoisePipeline.h"
#include "pipeline/NonFiniteSanitiser.h"
#include "pipeline/Resampler.h"
#include "pipeline/StrengthStage.h"
#include "pipeline/VadCsvWriter.h"
#include "plugin/VadReader.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sonoloom::tools::denoise {

namespace {

// Frames read per chunk; also passed to the strength stage as its chunk size.
constexpr std::size_t kChunkFrames = 4800;

// Sum of squared samples over the first frames of every channel, in double; the caller only takes
// ratios of two sums, so it is never divided by length. One channel holding 0.5, 0.5 gives 0.5.
double energyOf(const ChannelBuffers& buffers, std::size_t frames) {
    double sum = 0.0;
    for (const auto& channel : buffers) {
        // Four running sums: one would wait for each addition to finish before the next.
        const float* samples = channel.data();
        double partial[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            for (std::size_t k = 0; k < 4; ++k) {
                partial[k] += static_cast<double>(samples[i + k]) * samples[i + k];
            }
        }
        for (; i < frames; ++i) {
            partial[0] += static_cast<double>(samples[i]) * samples[i];
        }
        // The four partial sums are added in a fixed order.
        sum += (partial[0] + partial[1]) + (partial[2] + partial[3]);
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

// The time covers the path checks as well as the audio. A ToolError keeps its own code and
// message, and any other std::exception becomes Failure with the input's display name in front.
// fileDone is reached after either outcome, so the progress bar counts failed files too.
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

// Device and inode are compared, so an output that reaches the input under another name or through
// a link is still refused. A missing input returns early. Standard input skips the identity test,
// but its outputs still get the directory check.
void FileJob::checkPaths() const {
    struct stat inputStatus {};
    const bool inputExists = input != "-" && ::stat(input.c_str(), &inputStatus) == 0;
    if (input != "-" && !inputExists) {
        // The reader tells missing from unreadable.
        return;
    }
    for (const std::string& path : {output, vadPath, visualsRequest.spectrogramPath}) {
        // An empty path was not asked for; "-" is standard output and has no directory.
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
    AudioFileReader reader(input, options.raw, options.strict);
    const unsigned channels = static_cast<unsigned>(reader.getChannels());
    const int sampleRate = reader.getSampleRate();
    // --container, else the output's extension, else the input's container.
    const std::optional<int> container =
        options.container ? options.container : OutputFormatChooser::containerForName(output);
    OutputFormat chosen;
    try {
        chosen = OutputFormatChooser::choose(reader.getFormat(), sampleRate, reader.getChannels(),
                                             container, options.sampleFormat);
        std::optional<std::uint64_t> outputFrames = reader.getAnnouncedFrames();
        // The announced length scaled to the output rate, with 1 added to cover the division
        // rounding down: 44100 frames from 44100 Hz to 48000 Hz gives 48001.
        if (outputFrames && chosen.sampleRate != sampleRate) {
            outputFrames = *outputFrames * static_cast<std::uint64_t>(chosen.sampleRate) /
                               static_cast<std::uint64_t>(sampleRate) +
                           1;
        }
        chosen.format =
            LargeOutputRule::apply(chosen.format, reader.getChannels(), outputFrames, chosen.notes);
    } catch (const ToolError& error) {
        // The message is given the output's display name, since the choice that failed concerns
        // the output.
        throw ToolError(error.getCode(),
                        JobReport::displayName(output, true) + ": " + error.what());
    }
    // A 5.1 input's channel mask stays: a WAV output becomes WAVE_FORMAT_EXTENSIBLE to hold it.
    const ChannelMapCopier channelMap(reader.getHandle(), reader.getChannels());
    chosen.format = channelMap.formatFor(chosen.format);
    report.outputFormat = chosen.format;
    report.notes = chosen.notes;
    // Without -y a file that appears at the output during the run stays: the job fails instead.
    const AtomicFile::Existing existing =
        options.overwrite ? AtomicFile::Existing::Replace : AtomicFile::Existing::Keep;
    AudioFileWriter writer(output, chosen.sampleRate, reader.getChannels(), chosen.format,
                           existing);
    channelMap.writeTo(writer.getHandle());
    const TagCopier tags(reader.getHandle());
    // A nonzero count of refused tags adds a note that names the chosen container.
    if (const std::size_t refused = tags.writeTo(writer.getHandle()); refused > 0) {
        report.notes.push_back(
            tags.refusalNote(refused, OutputFormatChooser::containerName(chosen.format)));
    }
    // The pipeline gives back the input's rate; a container that cannot hold it gets the nearest
    // rate it can from here.
    std::unique_ptr<Resampler> toOutputRate;
    if (chosen.sampleRate != sampleRate) {
        toOutputRate = std::make_unique<Resampler>(sampleRate, chosen.sampleRate, channels);
    }
    ClipCounter clips(chosen.format);
    // No more channel workers than there are channels or settings.threads, whichever is fewer.
    ChannelWorkers workers(std::min(channels, settings.threads), settings.spareCores);
    DenoisePipeline pipeline(settings.makeNode, channels, sampleRate, !options.bypass, settings.vad,
                             settings.latency, options.keepLatency, &workers);
    // Limit, gate and quality report, on the pipeline's output. Bypassed, the output stays the
    // input.
    const StrengthSettings& strengthSettings = options.strength;
    const bool voiceActivity =
        !options.bypass && settings.vad != nullptr && settings.vad->isAvailable();
    // Gate and automatic limit are refused before any audio is read; when both are set, the
    // message names --gate.
    if (!voiceActivity && (strengthSettings.gateThreshold || strengthSettings.autoLimit)) {
        throw ToolError(ExitCode::Failure,
                        std::string(strengthSettings.gateThreshold ? "--gate" : "-a auto") +
                            " needs the plug-in's voice activity, which cannot be read" +
                            (settings.vad != nullptr ? ": " + settings.vad->getError() : ""));
    }
    std::optional<StrengthStage> strength;
    if (!options.bypass) {
        // With --keep-latency the input is delayed like the output, by the nodes' latency.
        const std::size_t dryDelay =
            options.keepLatency
                ? static_cast<std::size_t>(std::llround(static_cast<double>(settings.latency) *
                                                        sampleRate / NodeChain::kSampleRate))
                : 0;
        strength.emplace(strengthSettings, channels, sampleRate, dryDelay, kChunkFrames,
                         voiceActivity);
        // Per-block figures are kept only when a --vad file is asked for; they feed its extra
        // columns.
        if (!vadPath.empty()) {
            strength->recordBlocks();
        }
    }
    // Fed as the audio streams through; drawn once the output is written.
    std::unique_ptr<JobVisuals> visuals;
    if (visualsRequest.wanted()) {
        visuals = std::make_unique<JobVisuals>(visualsRequest, sampleRate, channels,
                                               reader.getAnnouncedFrames());
    }
    // The --vad file and the spectrogram need every block's value; otherwise only what the stage
    // has yet to read is kept, so that a stream of any length takes the same memory.
    const bool wholeVadHistory = !vadPath.empty() || visuals != nullptr;
    // The strength stage reads voice activity as it streams, so it needs the history too; when
    // only it does, runStrength trims what it no longer needs after each call.
    pipeline.setKeepVadHistory(wholeVadHistory || strength.has_value());
    if (settings.progress != nullptr) {
        settings.progress->addTotal(reader.getAnnouncedFrames().value_or(0));
    }

    // Allocated once per file; chunk keeps its full size and only its first got frames are used.
    std::vector<float> interleaved(kChunkFrames * channels);
    ChannelBuffers chunk(channels, std::vector<float>(kChunkFrames));
    ChannelBuffers processed(channels);
    // Applies the strength stage in place to the pipeline's output in processed; without a stage,
    // processed passes on unchanged.
    const auto runStrength = [&](bool ending) {
        if (!strength) {
            return;
        }
        strength->process(processed, pipeline.getVadProbabilities(), pipeline.getFirstVadBlock(),
                          ending);
        if (!wholeVadHistory) {
            pipeline.discardVadBefore(strength->getOldestVadBlockNeeded());
        }
    };
    NonFiniteSanitiser nonFinite;
    std::uint64_t frames = 0;
    double inputEnergy = 0.0;
    double outputEnergy = 0.0;

    ChannelBuffers converted(channels);
    // Grown to the largest piece once; the loop allocates nothing after that.
    std::vector<float> block;
    // Interleaves source into block, where sample i of channel c goes to i * channels + c, counts
    // clipped samples, writes the ready frames and empties source for the next piece.
    const auto writeFrames = [&](ChannelBuffers& source) {
        const std::size_t ready = source[0].size();
        if (ready == 0) {
            return;
        }
        if (block.size() < ready * channels) {
            block.resize(ready * channels);
        }
        for (unsigned c = 0; c < channels; ++c) {
            const float* from = source[c].data();
            float* to = block.data() + c;
            for (std::size_t i = 0; i < ready; ++i) {
                to[i * channels] = from[i];
            }
        }
        clips.count(block.data(), block.size());
        writer.write(block.data(), ready);
        for (auto& channel : source) {
            channel.clear();
        }
    };
    // Output energy and visuals take the pipeline's output at the input rate, before any
    // conversion to the output rate, so both energies are measured at the same rate.
    const auto writeProcessed = [&](bool ending) {
        const std::size_t ready = processed[0].size();
        outputEnergy += energyOf(processed, ready);
        if (visuals && ready > 0) {
            visuals->pushOutput(processed, ready);
        }
        if (!toOutputRate) {
            writeFrames(processed);
            return;
        }
        if (ready > 0) {
            toOutputRate->process(processed, 0, ready, converted);
        }
        // Only the ending call flushes, so the tail the resampler still holds reaches the file.
        if (ending) {
            toOutputRate->flush(converted);
        }
        for (auto& channel : processed) {
            channel.clear();
        }
        writeFrames(converted);
    };

    const auto interrupted = [&]() {
        return settings.interrupted != nullptr && settings.interrupted->load();
    };
    // The flag is checked once per chunk, so a stop takes effect between chunks, never inside one.
    for (;;) {
        if (interrupted()) {
            // A stream ends here as at its end: what came is denoised, flushed and finished.
            if (reader.isStream()) {
                break;
            }
            // For a file, the throw comes before commit, so the output is never committed.
            throw ToolError(ExitCode::Interrupted, reader.getDisplayName() + ": interrupted");
        }
        const std::size_t got = reader.read(interleaved.data(), kChunkFrames);
        if (got == 0) {
            break;
        }
        // Before anything else sees them: the dry signal and a bypass carry samples as they are.
        nonFinite.clean(interleaved.data(), got * channels);
        // Deinterleaves: with 2 channels, frame i of channel 1 is read from index 2i + 1.
        for (unsigned c = 0; c < channels; ++c) {
            const float* from = interleaved.data() + c;
            float* to = chunk[c].data();
            for (std::size_t i = 0; i < got; ++i) {
                to[i] = from[i * channels];
            }
        }
        inputEnergy += energyOf(chunk, got);
        if (visuals) {
            visuals->pushInput(chunk, got);
        }
        frames += got;
        // The stage gets the dry chunk before runStrength hands it the matching processed output.
        if (strength) {
            strength->pushInput(chunk, got);
        }
        pipeline.push(chunk, got, processed);
        runStrength(false);
        writeProcessed(false);
        if (settings.progress != nullptr) {
            settings.progress->advance(got);
        }
    }
    // The same three steps as each chunk, in the same order, with ending set so each stage flushes
    // its tail.
    pipeline.finish(processed);
    runStrength(true);
    writeProcessed(true);
    report.warning = reader.getTruncationWarning();
    // A note is added only when some sample was replaced.
    if (nonFinite.getReplaced() > 0) {
        report.notes.push_back(nonFinite.note());
    }
    report.clippedSamples = clips.getClipped();

    // The audio first, then its voice-activity file: a failure leaves neither half-written.
    writer.commit();
    // The voice-activity file comes after the commit; an empty result fails the job even though
    // the audio is already written.
    const auto& vad = pipeline.getVadProbabilities();
    if (!vadPath.empty()) {
        if (vad.empty()) {
            throw ToolError(ExitCode::Failure,
                            vadPath + ": the plug-in's voice activity cannot be read");
        }
        VadCsvWriter::write(vadPath, vad, strength->getBlocks(), strengthSettings, existing);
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
        rawOutput.samplerate = chosen.sampleRate;
        rawOutput.channels = static_cast<int>(channels);
        rawOutput.format = chosen.format;
        // The output is read back with its layout spelled out only when its container is raw.
        const bool outputIsRaw = (chosen.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
        reportAssets = visuals->finish(JobReport::displayName(input, false), vad, input,
                                       options.raw ? &rawInput : nullptr, output,
                                       outputIsRaw ? &rawOutput : nullptr);
    }

    // Measured from frames read at the input rate, whatever the output rate: 480000 frames at
    // 48000 Hz give 10 s.
    report.audioSeconds = static_cast<double>(frames) / sampleRate;
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.meanVoiceActivity = pipeline.getMeanVoiceActivity();
    if (strength) {
        const QualityMeter& quality = strength->getQuality();
        report.noiseFloorBeforeDb = quality.getNoiseFloorBeforeDb();
        report.noiseFloorAfterDb = quality.getNoiseFloorAfterDb();
        report.speechLevelChangeDb = quality.getSpeechLevelChangeDb();
        report.inputSnrDb = quality.getInputSnrDb();
        report.attenuationLimitAuto = strengthSettings.autoLimit;
        report.attenuationLimitDb =
            strengthSettings.autoLimit ? strength->getAutoLimitDb() : strengthSettings.limitDb;
        // Added latency is reported only with a gate and only for standard input.
        if (strengthSettings.gateThreshold && input == "-") {
            report.addedLatencyMs =
                1000.0 * static_cast<double>(strength->getAddedLatencyFrames()) / sampleRate;
        }
    }
    // Output energy at half the input's gives 10 log10(0.5), about -3.0 dB; silent output gives
    // minus infinity; silent input leaves the level change unset.
    if (inputEnergy > 0.0) {
        report.levelChangeDb = outputEnergy > 0.0 ? 10.0 * std::log10(outputEnergy / inputEnergy)
                                                  : -std::numeric_limits<double>::infinity();
    }
    // Only a stream gets here after an interruption, since a file throws inside the loop; the
    // stream's output is complete, but the job's code records the stop.
    if (interrupted()) {
        // Complete, but cut short: the run's status says so, without a message.
        report.code = ExitCode::Interrupted;
    }
}

}  // namespace sonoloom::tools::denoise
