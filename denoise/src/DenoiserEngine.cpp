/*
 * Does the Denoiser's work. The constructor checks the settings, loads the plug-in and builds the
 * DenoisePipeline and, unless bypassed, a strength stage for the limit and the gate. process()
 * cuts the input into pieces of at most kPieceFrames. runPiece() deinterleaves each piece, zeroing
 * non-finite samples, and passes it through the pipeline and then the stage into the planar
 * processed buffers, which deliver() interleaves onto the caller's output. finish() ends the input
 * once and drains what is left in bounded parts, while energies and frame counts gathered on the
 * way feed quality().
 */
#include "DenoiserEngine.h"

#include "SettingsCheck.h"
#include "pipeline/NodeChain.h"
#include "pipeline/SignalLevel.h"
#include "plugin/ForkGate.h"
#include "plugin/PluginSearch.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <algorithm>
#include <cmath>

namespace sonoloom::denoise {

namespace {

// With auto the fixed dB is left empty, since auto overrides it; the gate settings are copied as
// they are.
StrengthSettings strengthOf(const Settings& settings) {
    StrengthSettings strength;
    strength.autoLimit = settings.autoAttenuationLimit;
    strength.wholeRecording = settings.wholeRecording;
    if (!settings.autoAttenuationLimit) {
        strength.limitDb = settings.attenuationLimitDb;
    }
    strength.gateThreshold = settings.gateThreshold;
    strength.gateHoldMs = settings.gateHoldMs;
    strength.gateLookbackMs = settings.gateLookbackMs;
    strength.gatePerChannel = settings.gatePerChannel;
    return strength;
}

// Throws only when a gate or an auto limit needs voice activity and none can be read; when both
// are set the gate is named. Bypass reads no voice activity at all, so it gets a message of its
// own.
void checkVoiceActivity(const Settings& settings, bool available, const std::string& error) {
    const bool needed = settings.gateThreshold || settings.autoAttenuationLimit;
    if (!needed || available) {
        return;
    }
    const std::string setting =
        settings.gateThreshold ? "gate threshold" : "automatic attenuation limit";
    if (settings.bypass) {
        throw DenoiseError(ErrorCode::VoiceActivityUnavailable,
                           setting + ": needs denoising; it cannot be combined with bypass");
    }
    throw DenoiseError(
        ErrorCode::VoiceActivityUnavailable,
        setting + ": needs the plug-in's voice activity, which cannot be read: " + error);
}

}  // namespace

DenoiserEngine::DenoiserEngine(const Settings& settings)
    : config(settings), piece(settings.channels), processed(settings.channels) {
    const ForkGate::Span span;
    SettingsCheck::check(config);
    const PluginSearch::Found found = PluginSearch::locate(config);
    plugin = PluginHost::open(found.pluginPath, found.moduleCandidates);
    // Bypass leaves vad null and vadError empty, which makes checkVoiceActivity below throw for a
    // gate or an auto limit.
    const VadReader* vad = config.bypass ? nullptr : plugin->getVad();
    hasVoiceActivity = vad != nullptr;
    vadError = config.bypass ? "" : plugin->getVadError();
    checkVoiceActivity(config, hasVoiceActivity, vadError);
    // nodeLatency is counted at 48 kHz; latencyFrames() scales it to the caller's rate.
    nodeLatency = plugin->latency(!config.bypass);

    // Capped at the channel count: 8 threads on stereo give 2, and mono or threads 1 makes no
    // workers, so process() then hands nothing to helper threads.
    const unsigned threads = std::min(config.channels, config.threads);
    if (threads > 1) {
        workers = std::make_unique<ChannelWorkers>(threads, config.sharedCores);
    }
    const Resampler::Filter filter = config.lowLatencyResampling ? Resampler::Filter::LowLatency
                                                                 : Resampler::Filter::HighQuality;
    if (config.lowLatencyResampling && config.keepLatency &&
        config.sampleRate != NodeChain::kSampleRate) {
        // A live stream: late by the way back's lag, its 10 ms blocks at the caller's rate end
        // where the 48 kHz blocks do, and none waits for the next one (10 ms more).
        resamplingDelay = Resampler::mostLagBehindBlocks(NodeChain::kSampleRate, config.sampleRate,
                                                         NodeChain::kBlockFrames, filter);
    }
    pipeline = std::make_unique<DenoisePipeline>(
        plugin->getNodeMaker(), config.channels, config.sampleRate, !config.bypass, vad,
        nodeLatency, config.keepLatency, workers.get(), filter, resamplingDelay);
    // Bypass has no strength stage, so it has no limit, no gate, no block figures and no stage
    // quality figures.
    if (!config.bypass) {
        makeStrengthStage();
    }
    // Without the whole history only what the stage has yet to read is kept, so that a stream of
    // any length takes the same memory.
    pipeline->setKeepVadHistory(config.keepBlockHistory || strength.has_value());
    // Sized once, so that runPiece() writes into it without growing it.
    for (auto& channel : piece) {
        channel.resize(kPieceFrames);
    }
    // Everything is sized and the resamplers are primed now; reservedFrames then turns process()'s
    // own reserveFor() into a no-op for chunks up to this size.
    if (config.maxChunkFrames > 0) {
        reserveFor(config.maxChunkFrames, true);
    }
}

// The stage and the pipeline, which was given the workers and the plug-in's node maker, go before
// the workers and the plug-in.
DenoiserEngine::~DenoiserEngine() {
    // The nodes go back to the SDK inside the span.
    const ForkGate::Span span;
    strength.reset();
    pipeline.reset();
    workers.reset();
    plugin.reset();
}

void DenoiserEngine::makeStrengthStage() {
    const StrengthSettings strengthSettings = strengthOf(config);
    // With keepLatency the input is delayed like the output, by the nodes' latency, when the limit
    // or the gate mixes it in; otherwise (as the command line always did) it only feeds the
    // figures, undelayed.
    const std::size_t dryDelay =
        config.keepLatency && strengthSettings.changesOutput() ? latencyFrames() : 0;
    // The stage works in pieces of kPieceFrames, the same size runPiece() pushes to it.
    strength.emplace(strengthSettings, config.channels, static_cast<int>(config.sampleRate),
                     dryDelay, kPieceFrames, hasVoiceActivity);
    if (config.keepBlockHistory) {
        strength->recordBlocks();
    }
}

// Grows buffers only when frames exceeds what was reserved before, so calls for the same size or
// smaller return at once.
void DenoiserEngine::reserveFor(std::size_t frames, bool primeResamplers) {
    if (frames <= reservedFrames) {
        return;
    }
    const std::size_t pieceFrames = std::min(frames, kPieceFrames);
    // The voice activity the stage may still need: the pipeline's lag, the look-back, the delay
    // kept with keepLatency and one piece, in 10 ms blocks, with room to spare.
    const std::size_t blockFrames = static_cast<std::size_t>(config.sampleRate) / 100;
    // At 48 kHz a block is 480 frames; a 960-frame chunk, with no latency and no gate delay, gives
    // 960 / 480 + 256 = 258 blocks.
    const std::size_t vadBlocks =
        (pieceFrames + latencyFrames() + gateDelayFrames()) / blockFrames + 256;
    // Priming, asked for only by the constructor, also sets the resamplers up ahead of the stream;
    // process() only reserves.
    if (primeResamplers) {
        pipeline->prime(pieceFrames, vadBlocks);
    } else {
        pipeline->reserve(pieceFrames, vadBlocks);
    }
    // What the stage can hand out at once: everything its delay lines hold.
    const std::size_t outputFrames = pieceFrames * 2 + static_cast<std::size_t>(config.sampleRate) +
                                     latencyFrames() + gateDelayFrames() + 4096;
    for (auto& channel : processed) {
        channel.reserve(outputFrames);
    }
    // Records the chunk size asked for, not the capped piece size, so that later chunks up to that
    // size skip all of this.
    reservedFrames = frames;
}

std::size_t DenoiserEngine::process(const float* input, std::size_t frames,
                                    std::vector<float>& output) {
    if (finished) {
        throw DenoiseError(ErrorCode::StreamFinished,
                           "Denoiser::process() after finish(): make a new Denoiser for the next "
                           "stream");
    }
    // Sized before the first piece, so that the pieces below find room.
    reserveFor(frames, false);
    const std::uint64_t before = framesOut;
    const std::size_t channels = config.channels;
    // Pieces keep every buffer within kPieceFrames whatever the chunk: a chunk of two and a half
    // pieces runs as two full pieces and a half one.
    for (std::size_t offset = 0; offset < frames; offset += kPieceFrames) {
        const std::size_t count = std::min(kPieceFrames, frames - offset);
        runPiece(input + offset * channels, count, output);
    }
    // Counted from framesOut, so it covers every deliver() the pieces made; it can be 0 while the
    // pipeline or the stage still holds audio back.
    return static_cast<std::size_t>(framesOut - before);
}

// On the first call it hands on at once everything the pipeline held, then drains the stage's
// replay in parts of 16 pieces until a part comes back empty. A second call starts at the drain
// and returns what it finds.
std::size_t DenoiserEngine::finish(std::vector<float>& output) {
    const std::uint64_t before = framesOut;
    if (!finished) {
        // What the pipeline held goes on at once, as it always did.
        endInput();
        deliver(output);
    }
    while (finish(output, kPieceFrames * 16) > 0) {
    }
    return static_cast<std::size_t>(framesOut - before);
}

// Refills processed from the stage's replay only once it is empty, then hands on at most
// maxFrames; a maxFrames of 0 is taken as 1.
std::size_t DenoiserEngine::finish(std::vector<float>& output, std::size_t maxFrames) {
    if (!finished) {
        endInput();
    }
    const std::uint64_t before = framesOut;
    // The first channel's count stands for every channel, as in deliver().
    if (processed[0].empty() && strength) {
        strength->replay(processed, std::max<std::size_t>(maxFrames, 1));
    }
    deliver(output, std::max<std::size_t>(maxFrames, 1));
    return static_cast<std::size_t>(framesOut - before);
}

void DenoiserEngine::endInput() {
    // Set before the flush, so any process() from here on throws StreamFinished.
    finished = true;
    pipeline->finish(processed);
    // The stage runs once more with ending set, after the pipeline's last frames have reached
    // processed.
    runStrength(true);
}

void DenoiserEngine::runPiece(const float* input, std::size_t frames, std::vector<float>& output) {
    const std::size_t channels = config.channels;
    for (std::size_t c = 0; c < channels; ++c) {
        // The input is interleaved: channel c's samples lie every channels floats, starting at
        // input + c.
        const float* from = input + c;
        float* to = piece[c].data();
        // Taken as 0 where they enter: the dry signal of a limit, the gate and a bypass would
        // otherwise carry them to the output, and the figures would be NaN.
        std::uint64_t replaced = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const float sample = from[i * channels];
            const bool finite = std::isfinite(sample);
            to[i] = finite ? sample : 0.0f;
            replaced += finite ? 0 : 1;
        }
        nonFiniteInput += replaced;
        // Taken after the replacement, so non-finite samples count as silence in the level
        // figures.
        inputEnergy += SignalLevel::energyUnrolled(to, frames);
    }
    framesIn += frames;
    if (strength) {
        // The stage is given the cleaned input before the pipeline runs on it.
        strength->pushInput(piece, frames);
    }
    pipeline->push(piece, frames, processed);
    runStrength(false);
    deliver(output);
}

void DenoiserEngine::runStrength(bool ending) {
    if (!strength) {
        return;
    }
    // The first block's number goes with the probabilities, since they may start past block 0 once
    // older blocks are dropped.
    strength->process(processed, pipeline->getVadProbabilities(), pipeline->getFirstVadBlock(),
                      ending);
    if (!config.keepBlockHistory) {
        // Without history, voice activity older than the oldest block the stage still needs is
        // dropped, so memory stays flat on endless streams.
        pipeline->discardVadBefore(strength->getOldestVadBlockNeeded());
    }
}

void DenoiserEngine::deliver(std::vector<float>& output, std::size_t maxFrames) {
    // When the first channel holds no more than maxFrames, the unbounded deliver() hands all of it
    // on instead.
    const std::size_t ready = processed[0].size();
    if (ready <= maxFrames) {
        deliver(output);
        return;
    }
    // What the pipeline held when the input ended, handed on in parts.
    const std::size_t channels = config.channels;
    const std::size_t start = output.size();
    output.resize(start + maxFrames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float>& from = processed[c];
        outputEnergy += SignalLevel::energyUnrolled(from.data(), maxFrames);
        float* to = output.data() + start + c;
        for (std::size_t i = 0; i < maxFrames; ++i) {
            to[i * channels] = from[i];
        }
        // Erasing from the front shifts the rest down, so the remainder waits in processed for the
        // next call.
        from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(maxFrames));
    }
    framesOut += maxFrames;
}

void DenoiserEngine::deliver(std::vector<float>& output) {
    const std::size_t ready = processed[0].size();
    if (ready == 0) {
        return;
    }
    const std::size_t channels = config.channels;
    if (channels == 1) {
        // Appended as it is: resize would zero the space only for it to be overwritten.
        outputEnergy += SignalLevel::energyUnrolled(processed[0].data(), ready);
        output.insert(output.end(), processed[0].begin(), processed[0].end());
        // clear() keeps the capacity, so the room reserved earlier is reused by the next piece.
        processed[0].clear();
        framesOut += ready;
        return;
    }
    const std::size_t start = output.size();
    // Channel c goes to every channels-th float from start + c: in stereo, frame i lands at 2i and
    // 2i + 1.
    output.resize(start + ready * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const float* from = processed[c].data();
        outputEnergy += SignalLevel::energyUnrolled(from, ready);
        float* to = output.data() + start + c;
        for (std::size_t i = 0; i < ready; ++i) {
            to[i * channels] = from[i];
        }
        processed[c].clear();
    }
    framesOut += ready;
}

std::size_t DenoiserEngine::maxOutputFrames(std::size_t frames) const {
    // Everything taken in but not yet handed on, plus the new frames: with 960 in and 480 out so
    // far, process() of 960 frames may append up to 1440.
    return static_cast<std::size_t>(framesIn - framesOut) + frames;
}

std::size_t DenoiserEngine::latencyFrames() const {
    // A plug-in latency of 480 frames at 48 kHz becomes llround(480 * 44100 / 48000) = 441 at 44.1
    // kHz, before the resampler's lag is added.
    return static_cast<std::size_t>(std::llround(static_cast<double>(nodeLatency) *
                                                 config.sampleRate / NodeChain::kSampleRate)) +
           resamplingDelay;
}

std::size_t DenoiserEngine::gateDelayFrames() const {
    return strength ? strength->getAddedLatencyFrames() : 0;
}

const std::vector<std::vector<float>>& DenoiserEngine::voiceActivity() const {
    return pipeline->getVadProbabilities();
}

std::size_t DenoiserEngine::firstBlock() const {
    return pipeline->getFirstVadBlock();
}

const std::vector<BlockFigures>& DenoiserEngine::blocks() const {
    // A static empty vector lets a bypassed engine return a reference without a stage.
    static const std::vector<BlockFigures> none;
    return strength ? strength->getBlocks() : none;
}

Quality DenoiserEngine::quality() const {
    Quality figures;
    figures.meanVoiceActivity = pipeline->getMeanVoiceActivity();
    // Input that is all silence has no energy, and the level change then stays empty.
    if (inputEnergy > 0.0) {
        figures.levelChangeDb = SignalLevel::levelChangeDb(inputEnergy, outputEnergy);
    }
    if (strength) {
        const QualityMeter& meter = strength->getQuality();
        figures.noiseFloorBeforeDb = meter.getNoiseFloorBeforeDb();
        figures.noiseFloorAfterDb = meter.getNoiseFloorAfterDb();
        figures.speechLevelChangeDb = meter.getSpeechLevelChangeDb();
        figures.inputSnrDb = meter.getInputSnrDb();
        figures.attenuationLimitAuto = config.autoAttenuationLimit;
        figures.attenuationLimitHeardWhole = strength->heardWholeRecording();
        figures.narrowBand = strength->isNarrowBand();
        // With auto this is the stage's choice; otherwise it is the fixed setting, which is empty
        // when there is no limit.
        figures.attenuationLimitDb =
            config.autoAttenuationLimit ? strength->getAutoLimitDb() : config.attenuationLimitDb;
    }
    figures.nonFiniteInputSamples = nonFiniteInput;
    figures.inputFrames = framesIn;
    figures.outputFrames = framesOut;
    return figures;
}

}  // namespace sonoloom::denoise
