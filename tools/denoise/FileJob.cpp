/*
 * Processes one input file through the denoising pipeline and reports the outcome. `run` calls
 * `checkPaths` and then `process`, turns any exception into a failed `JobReport`, records wall
 * time and tells the progress bar the file is done. `process` reads interleaved chunks and splits
 * them into one buffer per channel. It pushes each chunk through `DenoisePipeline`, then
 * interleaves and writes whatever the pipeline hands back, summing input and output energy along
 * the way. After the flush it commits the audio, writes the optional voice-activity CSV and fills
 * the report that `summaryLine` formats.
 */
#include "FileJob.h"

#include "AtomicFile.h"
#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "ChannelWorkers.h"
#include "DenoisePipeline.h"
#include "FormatNames.h"
#include "ProgressBar.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <sstream>
#include <utility>
#include <vector>

namespace sonoloom::tools::denoise {

namespace {

// Frames per read, for example 0.1 s at 48 kHz. The read and split buffers are sized from it once.
constexpr std::size_t kChunkFrames = 4800;

// Sum of squared samples, in double, over the first `frames` samples of every channel. With frames
// = 6, samples 0–3 go to the four partial sums and samples 4–5 go to `partial[0]`.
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
        sum += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
    return sum;
}

std::string displayName(const std::string& path, bool isOutput) {
    if (path == "-") {
        return isOutput ? "standard output" : "standard input";
    }
    return path;
}

// Header "time_s,vad" for one channel, or "time_s,vad_ch1,vad_ch2,…" for several. Row count comes
// from channel 0, and every channel is indexed by the same block, so all channels must hold the
// same number of blocks. Block 150 prints as "1.50".
void writeVadCsv(const std::string& path, const std::vector<std::vector<float>>& probabilities) {
    std::ostringstream text;
    text << "time_s";
    if (probabilities.size() == 1) {
        text << ",vad";
    } else {
        for (std::size_t c = 0; c < probabilities.size(); ++c) {
            text << ",vad_ch" << (c + 1);
        }
    }
    text << '\n';
    const std::size_t blocks = probabilities.empty() ? 0 : probabilities[0].size();
    char field[32];
    for (std::size_t block = 0; block < blocks; ++block) {
        // 10 ms blocks: the time of the block's first input sample.
        std::snprintf(field, sizeof(field), "%.2f", static_cast<double>(block) * 0.01);
        text << field;
        for (const auto& channel : probabilities) {
            std::snprintf(field, sizeof(field), ",%.4f", static_cast<double>(channel[block]));
            text << field;
        }
        text << '\n';
    }
    const std::string bytes = text.str();
    AtomicFile file(path);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

}  // namespace

// The real-time factor is left out when no wall time was measured: 12 s of audio in 0.5 s gives
// "24.0x real time". A missing level means the input was silent, and minus infinity means the
// output was.
std::string JobReport::summaryLine() const {
    std::ostringstream line;
    line << displayName(input, false) << " -> " << displayName(output, true) << ": ";
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f s of audio, ", audioSeconds);
    line << text;
    if (wallSeconds > 0.0) {
        std::snprintf(text, sizeof(text), "%.1fx real time, ", audioSeconds / wallSeconds);
        line << text;
    }
    if (meanVoiceActivity) {
        std::snprintf(text, sizeof(text), "voice activity %.0f%%, ", *meanVoiceActivity * 100.0);
        line << text;
    } else {
        line << "voice activity n/a, ";
    }
    if (!levelChangeDb) {
        line << "level n/a (silent input)";
    } else if (std::isinf(*levelChangeDb)) {
        line << "level -inf dB (silent output)";
    } else {
        std::snprintf(text, sizeof(text), "level %+.1f dB", *levelChangeDb);
        line << text;
    }
    return line.str();
}

FileJob::FileJob(std::string inputPath, std::string outputPath, std::string vadFile,
                 const JobSettings& jobSettings)
    : input(std::move(inputPath)),
      output(std::move(outputPath)),
      vadPath(std::move(vadFile)),
      settings(jobSettings) {}

// A `ToolError` message is used as is, while other exceptions are prefixed with the input's name.
// Wall time and `fileDone` are recorded for failures too, so the bar's file count stays right.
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
        report.error = displayName(input, false) + ": " + error.what();
    }
    report.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (settings.progress != nullptr) {
        settings.progress->fileDone();
    }
    return report;
}

// Device and inode are compared instead of path text, so another spelling of the input or a hard
// link to it is caught as well. Standard input has no inode to compare, so only the output
// directories are checked for it.
void FileJob::checkPaths() const {
    struct stat inputStatus {};
    const bool inputExists = input != "-" && ::stat(input.c_str(), &inputStatus) == 0;
    if (input != "-" && !inputExists) {
        // The reader tells missing from unreadable.
        return;
    }
    for (const std::string& path : {output, vadPath}) {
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
    // An unset container or sample format is passed as 0 to `chooseFormat`.
    const unsigned channels = static_cast<unsigned>(reader.getChannels());
    const int sampleRate = reader.getSampleRate();
    const int format = AudioFileWriter::chooseFormat(
        reader.getFormat(), sampleRate, reader.getChannels(), options.container.value_or(0),
        options.sampleFormat.value_or(0));
    if (nameOutputAfterFormat) {
        output += "." + FormatNames::extensionFor(format);
        // The report takes the final name so the summary shows the file actually written.
        report.output = output;
    }
    AudioFileWriter writer(output, sampleRate, reader.getChannels(), format);
    // One channel thread per channel up to the thread budget: stereo with 8 threads gets 2.
    ChannelWorkers workers(std::min(channels, settings.threads), settings.spareCores);
    DenoisePipeline pipeline(settings.makeNode, channels, sampleRate, !options.bypass, settings.vad,
                             settings.latency, options.keepLatency, &workers);
    if (settings.progress != nullptr) {
        // Input with no announced length, such as standard input, adds 0 to the bar's total.
        settings.progress->addTotal(reader.getAnnouncedFrames().value_or(0));
    }

    std::vector<float> interleaved(kChunkFrames * channels);
    ChannelBuffers chunk(channels, std::vector<float>(kChunkFrames));
    // Starts as empty per-channel vectors. The pipeline appends output frames to them, and
    // `writeProcessed` empties them again.
    ChannelBuffers processed(channels);
    // Grown to the largest piece once; the loop allocates nothing after that.
    std::vector<float> block;
    std::uint64_t frames = 0;
    double inputEnergy = 0.0;
    double outputEnergy = 0.0;

    // Takes the frame count from channel 0, so all channels must be filled equally. Stereo with 3
    // ready frames is written as L0 R0 L1 R1 L2 R2.
    const auto writeProcessed = [&]() {
        const std::size_t ready = processed[0].size();
        if (ready == 0) {
            return;
        }
        outputEnergy += energyOf(processed, ready);
        if (block.size() < ready * channels) {
            block.resize(ready * channels);
        }
        for (unsigned c = 0; c < channels; ++c) {
            const float* from = processed[c].data();
            float* to = block.data() + c;
            for (std::size_t i = 0; i < ready; ++i) {
                to[i * channels] = from[i];
            }
        }
        writer.write(block.data(), ready);
        for (auto& channel : processed) {
            channel.clear();
        }
    };

    for (;;) {
        // Checked once per chunk. The throw skips `commit`, so an interrupted file is not
        // finished.
        if (settings.interrupted != nullptr && settings.interrupted->load()) {
            throw ToolError(ExitCode::Interrupted, reader.getDisplayName() + ": interrupted");
        }
        const std::size_t got = reader.read(interleaved.data(), kChunkFrames);
        if (got == 0) {
            break;
        }
        for (unsigned c = 0; c < channels; ++c) {
            const float* from = interleaved.data() + c;
            float* to = chunk[c].data();
            for (std::size_t i = 0; i < got; ++i) {
                to[i] = from[i * channels];
            }
        }
        inputEnergy += energyOf(chunk, got);
        frames += got;
        // The pipeline may return more or fewer frames than it was given, so the write uses what
        // it returned rather than `got`.
        pipeline.push(chunk, got, processed);
        writeProcessed();
        if (settings.progress != nullptr) {
            settings.progress->advance(got);
        }
    }
    // Flushes the frames the pipeline still holds.
    pipeline.finish(processed);
    writeProcessed();

    // The audio first, then its voice-activity file: a failure leaves neither half-written.
    writer.commit();
    const auto& vad = pipeline.getVadProbabilities();
    if (!vadPath.empty()) {
        // The audio is already committed by now, so only the CSV is missing when this throws.
        if (vad.empty()) {
            throw ToolError(ExitCode::Failure,
                            vadPath + ": the plug-in's voice activity cannot be read");
        }
        writeVadCsv(vadPath, vad);
    }

    // Counts input frames at the input rate: 576000 frames at 48000 Hz give 12.00 s.
    report.audioSeconds = static_cast<double>(frames) / sampleRate;
    // The mean pools the blocks of all channels, rather than averaging each channel first.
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
    // Energies are sums of squares, hence 10·log10: output energy a quarter of the input gives
    // about −6.0 dB. A silent input leaves the value unset.
    if (inputEnergy > 0.0) {
        report.levelChangeDb = outputEnergy > 0.0 ? 10.0 * std::log10(outputEnergy / inputEnergy)
                                                  : -std::numeric_limits<double>::infinity();
    }
}

}  // namespace sonoloom::tools::denoise
