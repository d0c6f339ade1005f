/*
 * Streams one channel through a resampler to 48 kHz, fixed 480-frame node blocks and a resampler
 * back, counting frames at both rates so that the output ends exactly as long as the input. push
 * appends to nodeInput. runBlocks turns whole blocks into nodeOutput while dropping the node's
 * delay, and deliver converts and hands out frames, capped by framesIn. finish goes last: it
 * flushes the input resampler, pads the final partial block, runs silence until the 48 kHz length
 * is met and flushes the output resampler.
 */
#include "pipeline/ChannelPipeline.h"

#include <algorithm>
#include <limits>

namespace sonoloom::denoise {

namespace {

// frames must not exceed samples.size(); the remaining samples shift down to the front.
void dropFront(std::vector<float>& samples, std::size_t frames) {
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(frames));
}

}  // namespace

// With keep, nothing is dropped and returned starts with outputDelay zeros, which deliver hands
// out first; without keep, outputDelay is unused. nodeFramesLimit starts at the maximum so that
// nothing is cut before finish sets the real length.
ChannelPipeline::ChannelPipeline(const NodeChain::NodeMaker& makeNode, double rate, bool enabled,
                                 const VoiceActivitySource* vadReader, std::size_t latency,
                                 bool keep, std::vector<float>* vadProbabilities,
                                 Resampler::Filter filter, std::size_t outputDelay)
    : keepLatency(keep),
      sampleRate(rate),
      chain(makeNode, 1, enabled, vadReader),
      vad(vadProbabilities),
      blockOutput(NodeChain::kBlockFrames),
      silence(NodeChain::kBlockFrames, 0.0f),
      latencyToDrop(keep ? 0 : latency),
      nodeFramesLimit(std::numeric_limits<std::uint64_t>::max()) {
    // Without resamplers, input goes straight into nodeInput and nodeOutput is delivered as it is.
    if (rate != NodeChain::kSampleRate) {
        toNodeRate = std::make_unique<Resampler>(rate, NodeChain::kSampleRate, 1, filter);
        fromNodeRate = std::make_unique<Resampler>(NodeChain::kSampleRate, rate, 1, filter);
    }
    if (keep) {
        returned[0].assign(outputDelay, 0.0f);
    }
    // The node reads and writes through one-element pointer arrays; every block's output lands in
    // blockOutput.
    blockOutputPointer[0] = blockOutput.data();
}

void ChannelPipeline::push(const float* input, std::size_t frames, std::vector<float>& output) {
    framesIn += frames;
    if (toNodeRate) {
        toNodeRate->process(&input, frames, nodeInput);
    } else {
        nodeInput[0].insert(nodeInput[0].end(), input, input + frames);
    }
    runBlocks(false);
    deliver(false, output);
}

void ChannelPipeline::prime(std::size_t frames) {
    reserve(frames);
    if (toNodeRate) {
        toNodeRate->prime(frames);
        // The output side is primed for the push's length at 48 kHz plus 16 blocks: for example,
        // 1024 frames at 44.1 kHz gives 1114 + 7680 = 8794.
        fromNodeRate->prime(static_cast<std::size_t>(static_cast<double>(frames) *
                                                     NodeChain::kSampleRate / sampleRate) +
                            16 * NodeChain::kBlockFrames);
    }
}

void ChannelPipeline::reserve(std::size_t frames) {
    // What one push can leave waiting at 48 kHz: its own frames, a block short of complete, the
    // delay dropped or the tail flushed, and libsoxr's own lag; at the input rate the same.
    const double ratio = NodeChain::kSampleRate / sampleRate;
    // For example, 4096 frames at 16 kHz gives nodeFrames = 12288 + 7680 + 4096 = 24064 and
    // inputRateFrames = 4096 + 4000 + 4096 = 12192.
    const std::size_t nodeFrames = static_cast<std::size_t>(static_cast<double>(frames) * ratio) +
                                   16 * NodeChain::kBlockFrames + 4096;
    const std::size_t inputRateFrames = frames + static_cast<std::size_t>(sampleRate) / 4 + 4096;
    nodeInput[0].reserve(nodeFrames);
    nodeOutput[0].reserve(nodeFrames);
    returned[0].reserve(inputRateFrames);
    if (toNodeRate) {
        toNodeRate->reserve(frames);
        fromNodeRate->reserve(nodeFrames);
    }
}

void ChannelPipeline::finish(std::vector<float>& output) {
    if (toNodeRate) {
        // The flush moves the samples the resampler still holds into nodeInput, so runBlocks sees
        // the whole input.
        toNodeRate->flush(nodeInput);
    }
    runBlocks(true);
    deliver(true, output);
}

void ChannelPipeline::runOneBlock(const float* input, bool isInput) {
    blockInputPointer[0] = input;
    chain.processBlock(blockInputPointer, blockOutputPointer);

    // Only blocks made of input count towards voice activity; silent flush blocks are skipped.
    if (isInput && vad != nullptr) {
        if (const std::optional<float> probability = chain.getVadProbability(0)) {
            vadSum += *probability;
            lastVad = *probability;
            ++vadCount;
            if (keepVadHistory) {
                vad->push_back(*probability);
            }
        }
    }

    // Drop the delay from the front, keep no more than the input's length at the end.
    const std::size_t begin = std::min<std::size_t>(latencyToDrop, NodeChain::kBlockFrames);
    // begin is how much of this block is still delay. With a latency of 1000, the first two blocks
    // are dropped whole and the third keeps its last 440 frames.
    latencyToDrop -= begin;
    // room is effectively unlimited until finish sets the limit; after that it trims the padded
    // last block and the flush to the input's length.
    const std::uint64_t room = nodeFramesLimit - nodeFramesOut;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(NodeChain::kBlockFrames - begin, room));
    nodeOutput[0].insert(nodeOutput[0].end(),
                         blockOutput.begin() + static_cast<std::ptrdiff_t>(begin),
                         blockOutput.begin() + static_cast<std::ptrdiff_t>(begin + count));
    nodeFramesOut += count;
}

void ChannelPipeline::runBlocks(bool ending) {
    std::vector<float>& pending = nodeInput[0];
    const std::size_t available = pending.size();
    // nodeFramesIn counts only frames of finished blocks, so adding what is still pending gives
    // the input's whole length at 48 kHz.
    if (ending) {
        // From here on the input's length at 48 kHz is known; nothing beyond it is kept.
        nodeFramesLimit = nodeFramesIn + available;
    }

    std::size_t offset = 0;
    for (; offset + NodeChain::kBlockFrames <= available; offset += NodeChain::kBlockFrames) {
        runOneBlock(pending.data() + offset, true);
    }
    nodeFramesIn += offset;
    // The consumed blocks are erased once per call rather than once per block.
    dropFront(pending, offset);

    if (!ending) {
        return;
    }
    const std::size_t rest = pending.size();
    if (rest > 0) {
        lastBlock.assign(pending.begin(), pending.end());
        // The zero padding is later cut off by the room check in runOneBlock.
        lastBlock.resize(NodeChain::kBlockFrames, 0.0f);
        runOneBlock(lastBlock.data(), true);
        nodeFramesIn += rest;
        pending.clear();
    }
    // Flush: silence pushes the delayed tail out of the node.
    while (!keepLatency && nodeFramesOut < nodeFramesLimit) {
        runOneBlock(silence.data(), false);
    }
}

void ChannelPipeline::deliver(bool ending, std::vector<float>& output) {
    std::vector<float>* ready = &nodeOutput[0];
    if (fromNodeRate) {
        // All of nodeOutput is converted into returned and then cleared, because it has been
        // consumed.
        fromNodeRate->process(nodeOutput, 0, nodeOutput[0].size(), returned);
        if (ending) {
            fromNodeRate->flush(returned);
        }
        nodeOutput[0].clear();
        ready = &returned[0];
    }

    // Never more frames than went in; at the end exactly as many (resampling twice can round the
    // length by a frame).
    const std::size_t frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(ready->size(), framesIn - framesOut));
    output.insert(output.end(), ready->begin(),
                  ready->begin() + static_cast<std::ptrdiff_t>(frames));
    // Frames beyond the cap stay in ready and are never handed out.
    dropFront(*ready, frames);
    framesOut += frames;
    // Any shortfall left at the end is filled with zeros, so framesOut always finishes equal to
    // framesIn.
    if (ending && framesOut < framesIn) {
        output.resize(output.size() + static_cast<std::size_t>(framesIn - framesOut), 0.0f);
        framesOut = framesIn;
    }
}

}  // namespace sonoloom::denoise
