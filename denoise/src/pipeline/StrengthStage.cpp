/*
 * Turns the pipeline's input and denoised output into the final signal, one 10 ms block at a time.
 * pushInput() queues the input in one ring, and process() queues the denoised frames in a second
 * ring. As each block's voice activity arrives, process() hands the block to processBlock().
 * takeBlock() first copies the block into per-block buffers (samples, probabilities, energies),
 * and every later step reads those buffers, so the order inside processBlock() matters. A streamed
 * block is limited, gated, metered and appended, while whole-recording `auto` only spools it until
 * replay() mixes the spool with one gain.
 */
#include "pipeline/StrengthStage.h"

#include "pipeline/SignalLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonoloom::denoise {

namespace {

// Gate ramp times: at 48000 Hz, 240 frames to open and 2400 to close.
constexpr double kAttackSeconds = 0.005;
constexpr double kReleaseSeconds = 0.05;

// Milliseconds to whole 10 ms blocks, rounded up: a look-back never falls short.
std::int64_t blocksFor(double milliseconds) {
    // Zero or negative times give no blocks. The tiny subtraction stops a quotient that lands a
    // rounding error above a whole number from costing an extra block, while 51 ms still gives 6.
    return static_cast<std::int64_t>(std::ceil(std::max(0.0, milliseconds) / 10.0 - 1e-9));
}

std::size_t framesFor(double seconds, int sampleRate) {
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
}

}  // namespace

// The kept delay becomes whole blocks by rounding, so 480 frames at 48000 Hz is 1 block. A block
// holds at most rate / 100 + 1 frames (442 at 44100 Hz), which sizes the per-block buffers.
// gateNext starts at the first block's voice-activity index, so the gates see every block from the
// start.
StrengthStage::StrengthStage(const StrengthSettings& strength, unsigned channelCount, int rate,
                             std::size_t dryDelayFrames, std::size_t maxPushFrames,
                             bool voiceActivity)
    : settings(strength),
      channels(channelCount),
      sampleRate(rate),
      hasVoiceActivity(voiceActivity),
      maxPush(maxPushFrames),
      delayBlocks(static_cast<std::int64_t>(
          std::llround(static_cast<double>(dryDelayFrames) * 100.0 / rate))),
      lookbackBlocks(strength.gateThreshold ? blocksFor(strength.gateLookbackMs) : 0),
      // Room for one push, the pipeline's own lag (well under a second), the delay kept with
      // --keep-latency and the look-back.
      dry(channelCount, maxPushFrames + static_cast<std::size_t>(rate) + dryDelayFrames +
                            (static_cast<std::size_t>(lookbackBlocks) + 2) * (rate / 100 + 1)),
      wet(channelCount, dry.capacity()),
      mixer(channelCount),
      bandwidth(channelCount, rate),
      dryBlock(channelCount, std::vector<float>(static_cast<std::size_t>(rate / 100 + 1))),
      wetBlock(dryBlock),
      mixed(static_cast<std::size_t>(rate / 100 + 1)),
      gains(mixed.size()),
      probabilities(channelCount),
      dryEnergies(channelCount),
      opens(channelCount),
      gateNext(-delayBlocks) {
    // A linked gate is one VoiceGate for all channels. The default 200 ms hold and 50 ms look-back
    // become 20 and 5 blocks.
    if (settings.gateThreshold) {
        const std::size_t count = settings.gatePerChannel ? channels : 1;
        for (std::size_t i = 0; i < count; ++i) {
            gates.emplace_back(static_cast<std::size_t>(blocksFor(settings.gateHoldMs)),
                               static_cast<std::size_t>(lookbackBlocks),
                               framesFor(kAttackSeconds, rate), framesFor(kReleaseSeconds, rate));
        }
    }
    if (settings.autoLimit) {
        autoRule.emplace(channels,
                         settings.wholeRecording ? AutoLimitRule::Hearing::Whole
                                                 : AutoLimitRule::Hearing::Stream,
                         rate);
        if (settings.wholeRecording) {
            spool.emplace();
        }
    }
    // The input ring starts with the kept delay in silence. That silence is paired with the
    // pipeline's deliberate lag, and each later denoised frame with the input it came from.
    dry.pushSilence(dryDelayFrames);
}

// Multiplying before dividing keeps block edges from drifting when the rate is not a multiple of
// 100. At 22050 Hz, blocks start at 0, 220, 441 and 661, so their lengths alternate between 220
// and 221.
std::size_t StrengthStage::blockStart(std::uint64_t block) const {
    return static_cast<std::size_t>(block * static_cast<std::uint64_t>(sampleRate) / 100);
}

// A gain at or below 1e-6 mixes no input back and reads as an infinite limit; otherwise a gain of
// 0.1, say, reads as 20 dB. Until the whole recording has been heard, the rule's own figure is
// returned.
std::optional<double> StrengthStage::getAutoLimitDb() const {
    if (!autoRule) {
        return std::nullopt;
    }
    if (wholeGain) {
        return *wholeGain <= 1e-6 ? std::numeric_limits<double>::infinity()
                                  : SignalLevel::attenuationDbForGain(*wholeGain);
    }
    return autoRule->getLimitDb();
}

// This is the start of block number look-back; 5 blocks at 48000 Hz is 2400 frames.
std::size_t StrengthStage::getAddedLatencyFrames() const {
    return blockStart(static_cast<std::uint64_t>(lookbackBlocks));
}

void StrengthStage::pushInput(const std::vector<std::vector<float>>& input, std::size_t frames) {
    dry.push(input, 0, frames);
}

// nextBlock - delayBlocks is the voice-activity index of the next block to process. During the
// kept delay it is negative and clamps to 0.
std::size_t StrengthStage::getOldestVadBlockNeeded() const {
    // A block reads its own voice activity and, for the gate, newer blocks only.
    const std::int64_t oldest = static_cast<std::int64_t>(nextBlock) - delayBlocks;
    return oldest > 0 ? static_cast<std::size_t>(oldest) : 0;
}

void StrengthStage::process(std::vector<std::vector<float>>& audio,
                            const std::vector<std::vector<float>>& vad, std::size_t vadFirstBlock,
                            bool ending) {
    wet.push(audio, 0, audio.empty() ? 0 : audio[0].size());
    for (auto& channel : audio) {
        channel.clear();
    }
    const std::size_t known = hasVoiceActivity ? vadFirstBlock + vad[0].size() : 0;
    for (;;) {
        std::size_t length = blockStart(nextBlock + 1) - blockStart(nextBlock);
        if (wet.size() < length) {
            // Once the input is over and every block has been spooled, the whole-recording gain is
            // chosen. Setting wholeGain stops this from running again and lets replay() start.
            if (ending && wet.size() == 0 && spool && !wholeGain) {
                // Heard whole: the limit for all of it, then the second pass.
                autoRule->setNarrowBand(bandwidth.isNarrowBand());
                wholeGain = autoRule->wholeRecordingGain();
                spool->startReading();
            }
            // Short of a full block, the stage waits for more audio, unless the input has ended;
            // then the remainder goes out as a shorter final block.
            if (!ending || wet.size() == 0) {
                return;
            }
            length = wet.size();
        }
        // Block k's gain needs the voice activity of block k + look-back.
        const std::int64_t needed =
            static_cast<std::int64_t>(nextBlock) - delayBlocks + lookbackBlocks;
        // (Should the voice activity stop coming, the audio goes on without it rather than
        // overflow the delay line.)
        if (!ending && hasVoiceActivity && wet.size() + maxPush <= wet.capacity() && needed >= 0 &&
            static_cast<std::size_t>(needed) >= known) {
            // The stage waits for block needed's voice activity only while it is missing, the
            // input goes on and the ring has room for another push. A needed below 0 falls in the
            // kept delay, where there is nothing to wait for.
            return;
        }
        processBlock(length, vad, vadFirstBlock, audio);
    }
}

void StrengthStage::processBlock(std::size_t frames, const std::vector<std::vector<float>>& vad,
                                 std::size_t vadFirstBlock,
                                 std::vector<std::vector<float>>& audio) {
    const VoiceActivity voice{vad, vadFirstBlock};
    const std::int64_t vadBlock = static_cast<std::int64_t>(nextBlock) - delayBlocks;
    const double dryEnergy = takeBlock(frames, voice, vadBlock);
    // In the first pass the gates still advance, so their decisions are spooled with the block and
    // replayed unchanged.
    if (spool) {
        advanceGates(voice, vadBlock);
        spoolBlock(frames);
    } else {
        const double floorGain = limitGain(frames);
        advanceGates(voice, vadBlock);
        const double outputEnergy = applyAndMeter(frames, floorGain, audio);
        if (keepRecords) {
            recordBlock(frames, dryEnergy, outputEnergy, floorGain);
        }
    }
    // Both rings drop the block only after it is used, which keeps input and denoised frames
    // aligned for the next block.
    dry.drop(frames);
    wet.drop(frames);
    ++nextBlock;
}

float StrengthStage::probabilityAt(const VoiceActivity& voice, unsigned channel,
                                   std::int64_t block) const {
    // Before the input (the kept delay) and after its end there is no voice.
    const std::int64_t index = block - static_cast<std::int64_t>(voice.firstBlock);
    // With first block 10, block 12 reads entry 2. A block before 10 or past the last entry reads
    // 0.
    if (!hasVoiceActivity || index < 0 ||
        static_cast<std::size_t>(index) >= voice.blocks[channel].size()) {
        return 0.0f;
    }
    return voice.blocks[channel][static_cast<std::size_t>(index)];
}

double StrengthStage::takeBlock(std::size_t frames, const VoiceActivity& voice,
                                std::int64_t vadBlock) {
    double dryEnergyAll = 0.0;
    for (unsigned c = 0; c < channels; ++c) {
        dry.copy(c, 0, frames, dryBlock[c].data());
        wet.copy(c, 0, frames, wetBlock[c].data());
        probabilities[c] = probabilityAt(voice, c, vadBlock);
        dryEnergies[c] = SignalLevel::energy(dryBlock[c].data(), frames);
        dryEnergyAll += dryEnergies[c];
        bandwidth.addBlock(c, dryBlock[c].data(), frames);
    }
    return dryEnergyAll;
}

bool StrengthStage::isLimited() const {
    return settings.limitDb || autoRule;
}

double StrengthStage::limitGain(std::size_t frames) {
    if (settings.limitDb) {
        return DryWetMixer::gainForLimit(*settings.limitDb);
    }
    if (autoRule) {
        for (unsigned c = 0; c < channels; ++c) {
            autoRule->addBlock(probabilities[c], dryBlock[c].data(), wetBlock[c].data(), frames);
        }
        autoRule->setNarrowBand(bandwidth.isNarrowBand());
        return autoRule->nextFloorGain();
    }
    return 0.0;
}

void StrengthStage::spoolBlock(std::size_t frames) {
    for (unsigned c = 0; c < channels; ++c) {
        autoRule->addBlock(probabilities[c], dryBlock[c].data(), wetBlock[c].data(), frames);
    }
    // Each record holds the frame count as a 32-bit integer, then, per channel, a float
    // probability, a byte for the gate decision, and the input and denoised frames as floats. A
    // stereo 480-frame block takes 4 + 2 × (4 + 1 + 1920 + 1920) = 7694 bytes. replay() reads the
    // same fields in the same order.
    const auto count = static_cast<std::uint32_t>(frames);
    spool->write(&count, sizeof count);
    for (unsigned c = 0; c < channels; ++c) {
        const std::uint8_t open = opens[c] ? 1 : 0;
        spool->write(&probabilities[c], sizeof probabilities[c]);
        spool->write(&open, sizeof open);
        spool->write(dryBlock[c].data(), frames * sizeof(float));
        spool->write(wetBlock[c].data(), frames * sizeof(float));
    }
    ++spooledBlocks;
}

std::size_t StrengthStage::replay(std::vector<std::vector<float>>& audio, std::size_t maxFrames) {
    if (!wholeGain) {
        return 0;
    }
    std::size_t appended = 0;
    // Each call takes at least one block, then more only while another whole block (blockStart(1)
    // frames) still fits. With maxFrames 1000 at 48000 Hz, that gives 480 + 480 = 960 frames.
    while (spooledBlocks > 0 && (appended == 0 || appended + blockStart(1) <= maxFrames)) {
        std::uint32_t count = 0;
        spool->read(&count, sizeof count);
        const std::size_t frames = count;
        double dryEnergy = 0.0;
        for (unsigned c = 0; c < channels; ++c) {
            std::uint8_t open = 0;
            spool->read(&probabilities[c], sizeof probabilities[c]);
            spool->read(&open, sizeof open);
            spool->read(dryBlock[c].data(), frames * sizeof(float));
            spool->read(wetBlock[c].data(), frames * sizeof(float));
            opens[c] = open != 0;
            dryEnergies[c] = SignalLevel::energy(dryBlock[c].data(), frames);
            dryEnergy += dryEnergies[c];
        }
        const double outputEnergy = applyAndMeter(frames, *wholeGain, audio);
        if (keepRecords) {
            recordBlock(frames, dryEnergy, outputEnergy, *wholeGain);
        }
        --spooledBlocks;
        appended += frames;
    }
    return appended;
}

void StrengthStage::advanceGates(const VoiceActivity& voice, std::int64_t vadBlock) {
    if (gates.empty()) {
        return;
    }
    // The gates take the voice activity up to the newest block this one depends on, from the
    // first block on (so speech at the very start is seen), and answer for this block.
    bool linkedOpen = false;
    // Each advance() answers for the block look-back blocks before the one it is fed, so feeding
    // up to newest leaves the answer for vadBlock.
    const std::int64_t newest = vadBlock + lookbackBlocks;
    const auto threshold = static_cast<float>(*settings.gateThreshold);
    // gateNext carries over between calls, so each block of voice activity reaches the gates once,
    // in order. With look-back 5 and no kept delay, the first call feeds blocks 0 to 5 and each
    // later call one more.
    for (; gateNext <= newest; ++gateNext) {
        bool anyVoice = false;
        for (unsigned c = 0; c < channels; ++c) {
            const bool voiced = probabilityAt(voice, c, gateNext) >= threshold;
            anyVoice = anyVoice || voiced;
            if (settings.gatePerChannel) {
                opens[c] = gates[c].advance(voiced);
            }
        }
        if (!settings.gatePerChannel) {
            linkedOpen = gates[0].advance(anyVoice);
        }
    }
    if (!settings.gatePerChannel) {
        opens[0] = linkedOpen;
    }
}

double StrengthStage::applyAndMeter(std::size_t frames, double floorGain,
                                    std::vector<std::vector<float>>& audio) {
    const bool limited = isLimited();
    const float closedGain = static_cast<float>(floorGain);
    // A linked gate ramps once per block, before the channel loop, so every channel gets the same
    // gains.
    if (!gates.empty() && !settings.gatePerChannel) {
        gates[0].rampGains(opens[0], gains.data(), frames);
    }
    double outputEnergyAll = 0.0;
    for (unsigned c = 0; c < channels; ++c) {
        const float* drySamples = dryBlock[c].data();
        float* result = wetBlock[c].data();
        if (limited) {
            // The mix goes to a scratch buffer and is copied back over the denoised block, which
            // then holds the limited signal.
            mixer.mix(c, floorGain, drySamples, result, mixed.data(), frames);
            std::copy(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(frames), result);
        }
        if (!gates.empty()) {
            if (settings.gatePerChannel) {
                gates[c].rampGains(opens[c], gains.data(), frames);
            }
            // Closed, the gate leaves the input at the limit's level (silence at full strength).
            // Written from the closed level, so that where the mix is that level already (a 0 dB
            // limit) the input comes out bit for bit whatever the gain.
            for (std::size_t i = 0; i < frames; ++i) {
                const float closed = closedGain * drySamples[i];
                // Take floor gain 0.1, input 0.5 and mix 0.2: closed is 0.05, so a gate gain of
                // 0.5 gives 0.05 + 0.5 × 0.15 = 0.125. Without a limit the floor gain is 0, and
                // the gate simply scales the denoised signal.
                result[i] = closed + gains[i] * (result[i] - closed);
            }
        }
        const double outputEnergy = SignalLevel::energy(result, frames);
        outputEnergyAll += outputEnergy;
        if (hasVoiceActivity) {
            meter.addBlock(probabilities[c], dryEnergies[c], outputEnergy, frames);
        }
        audio[c].insert(audio[c].end(), result, result + frames);
    }
    return outputEnergyAll;
}

void StrengthStage::recordBlock(std::size_t frames, double dryEnergy, double outputEnergy,
                                double floorGain) {
    BlockRecord record{};
    // Levels are means over every sample of every channel, so 480 stereo frames are averaged over
    // 960 samples.
    record.inputDb = SignalLevel::meanPowerDb(dryEnergy, frames * channels);
    record.outputDb = SignalLevel::meanPowerDb(outputEnergy, frames * channels);
    record.limitDb = isLimited() && floorGain > 1e-6
                         ? static_cast<float>(SignalLevel::attenuationDbForGain(floorGain))
                         : std::numeric_limits<float>::infinity();
    record.gateGain = gates.empty() ? 1.0f : gates[0].getGain();
    records.push_back(record);
}

}  // namespace sonoloom::denoise
