/*
 * Streams one file's audio through the node chain. push converts each piece to 48 kHz (or appends
 * it as it is), runs every complete 480-frame block and hands back what is ready at the input
 * rate. finish flushes the resampler, pads the last partial block, runs silence until the delayed
 * tail is out and tops the output up to the input's length. Two pairs of counters keep the
 * lengths: framesIn and framesOut at the input rate, and nodeFramesIn and nodeFramesOut at 48 kHz,
 * with nodeFramesLimit capping the kept 48 kHz output once the end is known.
 */
#include "pipeline/DenoisePipeline.h"

#include <algorithm>
#include <limits>

namespace sonoloom::tools::denoise {

namespace {

// Copies the first frames of each channel onto the end of the matching channel of to; to needs at
// least as many channels as from, and each channel of from at least frames samples.
void append(const ChannelBuffers& from, std::size_t frames, ChannelBuffers& to) {
    for (std::size_t c = 0; c < from.size(); ++c) {
        to[c].insert(to[c].end(), from[c].begin(),
                     from[c].begin() + static_cast<std::ptrdiff_t>(frames));
    }
}

// Erases the consumed frames from the front of every channel, so what is left starts at index 0
// for the next call.
void dropFront(ChannelBuffers& buffers, std::size_t frames) {
    for (auto& channel : buffers) {
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(frames));
    }
}

}  // namespace

// latencyToDrop starts at 0 with keepLatency, so the delay stays in the output. nodeFramesLimit
// starts at the maximum, so nothing is cut until runBlocks sets the real limit when ending. vad
// has a list per channel only when enabled with a reader, else none.
DenoisePipeline::DenoisePipeline(const NodeChain::NodeMaker& makeNode, unsigned channelCount,
                                 double sampleRate, bool isEnabled, const VadReader* vadReader,
                                 std::size_t latency, bool keep)
    : channels(channelCount),
      keepLatency(keep),
      chain(makeNode, channelCount, isEnabled, vadReader),
      nodeInput(channelCount),
      nodeOutput(channelCount),
      returned(channelCount),
      blockOutput(channelCount, std::vector<float>(NodeChain::kBlockFrames)),
      silence(NodeChain::kBlockFrames, 0.0f),
      latencyToDrop(keep ? 0 : latency),
      nodeFramesLimit(std::numeric_limits<std::uint64_t>::max()),
      vad(isEnabled && vadReader != nullptr ? channelCount : 0) {
    // The exact comparison means 44100 Hz gets a resampler each way, while 48000 Hz gets none and
    // the audio is appended unchanged.
    if (sampleRate != NodeChain::kSampleRate) {
        toNodeRate = std::make_unique<Resampler>(sampleRate, NodeChain::kSampleRate, channels);
        fromNodeRate = std::make_unique<Resampler>(NodeChain::kSampleRate, sampleRate, channels);
    }
}

void DenoisePipeline::push(const ChannelBuffers& input, std::size_t frames,
                           ChannelBuffers& output) {
    framesIn += frames;
    if (toNodeRate) {
        toNodeRate->process(input, 0, frames, nodeInput);
    } else {
        append(input, frames, nodeInput);
    }
    runBlocks(false);
    deliver(false, output);
}

void DenoisePipeline::finish(ChannelBuffers& output) {
    if (toNodeRate) {
        toNodeRate->flush(nodeInput);
    }
    runBlocks(true);
    deliver(true, output);
}

void DenoisePipeline::runOneBlock(const std::vector<const float*>& input, bool isInput) {
    std::vector<float*> outputPointers(channels);
    for (unsigned c = 0; c < channels; ++c) {
        outputPointers[c] = blockOutput[c].data();
    }
    chain.processBlock(input, outputPointers);

    // Flush blocks of silence record no voice activity; the padded last block of input does. A
    // channel whose probability cannot be read for a block gets nothing appended, so its list can
    // be shorter than the others.
    if (isInput) {
        for (unsigned c = 0; c < vad.size(); ++c) {
            if (const std::optional<float> probability = chain.getVadProbability(c)) {
                vad[c].push_back(*probability);
            }
        }
    }

    // Drop the delay from the front, keep no more than the input's length at the end.
    std::size_t begin = std::min<std::size_t>(latencyToDrop, NodeChain::kBlockFrames);
    latencyToDrop -= begin;
    // Example: 1000 frames at 48 kHz with a latency of 600. The first block drops 480 and keeps 0,
    // the second drops 120 and keeps 360, and the padded third block keeps 480 (840 in all). One
    // block of silence then keeps 160, since room is 1000 - 840, for 1000 frames in all.
    const std::uint64_t room = nodeFramesLimit - nodeFramesOut;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(NodeChain::kBlockFrames - begin, room));
    for (unsigned c = 0; c < channels; ++c) {
        nodeOutput[c].insert(nodeOutput[c].end(),
                             blockOutput[c].begin() + static_cast<std::ptrdiff_t>(begin),
                             blockOutput[c].begin() + static_cast<std::ptrdiff_t>(begin + count));
    }
    nodeFramesOut += count;
}

void DenoisePipeline::runBlocks(bool ending) {
    // The first channel's size stands for all of them, since every channel always receives the
    // same number of frames.
    const std::size_t available = nodeInput[0].size();
    if (ending) {
        // From here on the input's length at 48 kHz is known; nothing beyond it is kept.
        nodeFramesLimit = nodeFramesIn + available;
    }

    std::size_t offset = 0;
    std::vector<const float*> inputPointers(channels);
    // Frames after the last whole block wait in nodeInput for the next push.
    for (; offset + NodeChain::kBlockFrames <= available; offset += NodeChain::kBlockFrames) {
        for (unsigned c = 0; c < channels; ++c) {
            inputPointers[c] = nodeInput[c].data() + offset;
        }
        runOneBlock(inputPointers, true);
    }
    nodeFramesIn += offset;
    dropFront(nodeInput, offset);

    if (!ending) {
        return;
    }
    const std::size_t rest = nodeInput[0].size();
    if (rest > 0) {
        // The last block of input, padded with silence.
        ChannelBuffers padded = nodeInput;
        for (unsigned c = 0; c < channels; ++c) {
            padded[c].resize(NodeChain::kBlockFrames, 0.0f);
            inputPointers[c] = padded[c].data();
        }
        runOneBlock(inputPointers, true);
        // Only the real frames are counted, not the padding.
        nodeFramesIn += rest;
        dropFront(nodeInput, rest);
    }
    // Flush: silence pushes the delayed tail out of the nodes.
    std::fill(inputPointers.begin(), inputPointers.end(), silence.data());
    // With keepLatency nothing was dropped, so the delayed tail is not flushed and the output is
    // instead cut at nodeFramesLimit. Otherwise silence blocks run until the kept frames reach the
    // input's length.
    while (!keepLatency && nodeFramesOut < nodeFramesLimit) {
        runOneBlock(inputPointers, false);
    }
}

void DenoisePipeline::deliver(bool ending, ChannelBuffers& output) {
    ChannelBuffers* ready = &nodeOutput;
    if (fromNodeRate) {
        // The resampler takes every processed frame, so nodeOutput is emptied afterwards. At 48
        // kHz nodeOutput itself is handed out, and dropFront trims only the frames delivered.
        fromNodeRate->process(nodeOutput, 0, nodeOutput[0].size(), returned);
        if (ending) {
            fromNodeRate->flush(returned);
        }
        for (auto& channel : nodeOutput) {
            channel.clear();
        }
        ready = &returned;
    }

    // Never more frames than went in; at the end exactly as many (resampling twice can round the
    // length by a frame).
    const std::size_t frames =
        static_cast<std::size_t>(std::min<std::uint64_t>((*ready)[0].size(), framesIn - framesOut));
    append(*ready, frames, output);
    dropFront(*ready, frames);
    framesOut += frames;
    if (ending && framesOut < framesIn) {
        for (auto& channel : output) {
            channel.resize(channel.size() + static_cast<std::size_t>(framesIn - framesOut), 0.0f);
        }
        framesOut = framesIn;
    }
}

}  // namespace sonoloom::tools::denoise
