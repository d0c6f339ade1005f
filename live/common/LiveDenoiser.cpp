#include "LiveDenoiser.h"

#include "PluginDescription.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::live {

namespace {

std::uint32_t controlCount(unsigned channels) {
    return PluginDescription::forChannels(channels).voiceActivityPort() -
           LiveDenoiser::firstControlPort(channels);
}

}  // namespace

LiveDenoiser::LiveDenoiser(double rate, unsigned channelCount, InstanceLog log,
                           std::size_t nominalBlockFrames)
    : sampleRate(rate),
      channels(channelCount),
      inputs(channelCount, nullptr),
      outputs(channelCount, nullptr),
      controlPorts(static_cast<std::size_t>(Control::Count), nullptr),
      builder(rate, channelCount, blockPromise(rate, nominalBlockFrames), std::move(log)),
      current(std::make_unique<DelayedDenoiser>(LiveControls(), rate, channelCount,
                                                builder.blockPromise())),
      requested(current->controls()),
      in(DelayedDenoiser::kMaxChunkFrames * channelCount),
      wet(in.size()),
      newWet(in.size()),
      dry(in.size()),
      newDry(in.size()),
      fadeFrames(std::max<std::size_t>(1, static_cast<std::size_t>(rate / 100.0))) {}

LiveDenoiser::~LiveDenoiser() = default;

std::size_t LiveDenoiser::blockPromise(double sampleRate, std::size_t nominalBlockFrames) {
    const double block = sampleRate / 100.0;
    if (nominalBlockFrames == 0 || block != std::floor(block) ||
        block > static_cast<double>(DelayedDenoiser::kMaxChunkFrames)) {
        return 0;
    }
    const auto blockFrames = static_cast<std::size_t>(block);
    return nominalBlockFrames % blockFrames == 0 ? blockFrames : 0;
}

std::uint32_t LiveDenoiser::portCount(unsigned channels) {
    return static_cast<std::uint32_t>(PluginDescription::forChannels(channels).ports.size());
}

std::uint32_t LiveDenoiser::voiceActivityPort(unsigned channels) {
    return PluginDescription::forChannels(channels).voiceActivityPort();
}

std::uint32_t LiveDenoiser::latencyPort(unsigned channels) {
    return PluginDescription::forChannels(channels).latencyPort();
}

void LiveDenoiser::connectPort(std::uint32_t port, float* data) {
    if (port < channels) {
        inputs[port] = data;
    } else if (port < 2 * channels) {
        outputs[port - channels] = data;
    } else if (port == voiceActivityPort(channels)) {
        voiceActivityOut = data;
    } else if (port == latencyPort(channels)) {
        latencyOut = data;
    } else if (port - firstControlPort(channels) < controlCount(channels)) {
        controlPorts[port - firstControlPort(channels)] = data;
    }
}

void LiveDenoiser::activate() {
    builder.reset();
    const LiveControls wanted = LiveControls::fromPorts(controlPorts.data(), channels > 1);
    if (!fresh || !wanted.sameDenoiser(current->controls()) ||
        current->blockFrames() != builder.blockPromise()) {
        missed += current->missedFrames();
        // The same rate and library as at instantiate: it cannot fail where that did not.
        current =
            std::make_unique<DelayedDenoiser>(wanted, sampleRate, channels, builder.blockPromise());
    }
    incoming.reset();
    leaving.reset();
    requested = wanted;
    wetGain = wanted.enabled ? 1.0f : 0.0f;
    fresh = true;
    if (latencyOut != nullptr) {
        *latencyOut = static_cast<float>(current->latencyFrames());
    }
}

void LiveDenoiser::deactivate() {
    fresh = false;
}

void LiveDenoiser::takeNewEngine() {
    if (leaving && builder.retire(leaving)) {
        leaving.reset();
    }
    // While a switch is under way, or an engine still waits to go back to the builder, a new
    // one stays with the builder: dropping one here would free it on the audio thread.
    if (incoming || leaving) {
        return;
    }
    std::unique_ptr<DelayedDenoiser> engine = builder.take();
    if (!engine) {
        return;
    }
    if (engine->sameAs(*current)) {
        // Changed and changed back: nothing to switch to.
        if (!builder.retire(engine)) {
            leaving = std::move(engine);
        }
        return;
    }
    // Made for the values of a moment ago under automation, it still goes in: the latest are
    // being made and follow it.
    incoming = std::move(engine);
    incomingFrames = 0;
}

void LiveDenoiser::run(std::size_t frames) {
    fresh = false;
    const LiveControls wanted = LiveControls::fromPorts(controlPorts.data(), channels > 1);
    const std::size_t promise = builder.blockPromise();
    if (promise != 0 && frames % promise != 0) {
        // The host broke its promise: engines for any block length from now on.
        builder.dropBlockPromise();
        builder.request(wanted);
        requested = wanted;
    }
    takeNewEngine();
    if (!wanted.sameDenoiser(requested)) {
        builder.request(wanted);
        requested = wanted;
    }
    const float gainStep = 1.0f / static_cast<float>(fadeFrames);
    const float gainTarget = wanted.enabled ? 1.0f : 0.0f;
    // Pieces that keep the promise of the engine running (a new one's is never stricter).
    const std::size_t chunk = current->chunkFrames();
    for (std::size_t offset = 0; offset < frames; offset += chunk) {
        const std::size_t count = std::min(chunk, frames - offset);
        // Read before anything is written: the host may give one buffer for both.
        for (unsigned c = 0; c < channels; ++c) {
            const float* from = inputs[c];
            for (std::size_t i = 0; i < count; ++i) {
                in[i * channels + c] = from != nullptr ? from[offset + i] : 0.0f;
            }
        }
        runChunk(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (wetGain != gainTarget) {
                wetGain = gainTarget > wetGain ? std::min(gainTarget, wetGain + gainStep)
                                               : std::max(gainTarget, wetGain - gainStep);
            }
            for (unsigned c = 0; c < channels; ++c) {
                const std::size_t at = i * channels + c;
                const float mixed =
                    wetGain == 1.0f ? wet[at] : wetGain * wet[at] + (1.0f - wetGain) * dry[at];
                if (outputs[c] != nullptr) {
                    outputs[c][offset + i] = mixed;
                }
            }
        }
    }
    if (voiceActivityOut != nullptr) {
        *voiceActivityOut = wanted.enabled ? current->voiceActivity() : 0.0f;
    }
    if (latencyOut != nullptr) {
        *latencyOut = static_cast<float>(current->latencyFrames());
    }
}

void LiveDenoiser::runChunk(std::size_t frames) {
    current->run(in.data(), wet.data(), dry.data(), frames);
    if (!incoming) {
        return;
    }
    incoming->run(in.data(), newWet.data(), newDry.data(), frames);
    // Its output is real from its latency on; then it fades in over 10 ms, a frame at a time.
    const std::size_t ready = incoming->latencyFrames();
    for (std::size_t i = 0; i < frames; ++i, ++incomingFrames) {
        if (incomingFrames < ready) {
            continue;
        }
        const float share = std::min(
            1.0f, static_cast<float>(incomingFrames - ready + 1) / static_cast<float>(fadeFrames));
        for (unsigned c = 0; c < channels; ++c) {
            const std::size_t at = i * channels + c;
            wet[at] = share * newWet[at] + (1.0f - share) * wet[at];
            // The dry path too: the two engines' latencies may differ, and bypassed, a jump from
            // one delay to the other would be a click.
            dry[at] = share * newDry[at] + (1.0f - share) * dry[at];
        }
    }
    // The old engine goes back to the builder; while the last one still waits, the new one
    // keeps playing alone through the mix above and the switch ends a block later.
    if (incomingFrames >= ready + fadeFrames && !leaving) {
        finishSwitch();
    }
}

void LiveDenoiser::finishSwitch() {
    missed += current->missedFrames();
    std::swap(current, incoming);
    if (!builder.retire(incoming)) {
        leaving = std::move(incoming);
    }
    incoming.reset();
}

}  // namespace sonoloom::live
