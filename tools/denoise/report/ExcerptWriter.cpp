/*
 * Copies a stretch of an audio file into a 16-bit WAV with short fades at both ends. It opens the
 * source with libsndfile, or with AudioFileReader when libsndfile cannot read it, then seeks or
 * reads up to the first frame. Chunks then go through the fade into an AtomicFile that is
 * committed only after libsndfile has closed the output without error.
 */
#include "report/ExcerptWriter.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/AudioFileReader.h>
#include <sonoloom/audiofile/SndfileDescriptor.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sonoloom::tools::denoise {

using audiofile::AtomicFile;
using audiofile::AudioFileReader;
using audiofile::SndfileDescriptor;

namespace {

// The deleter closes each libsndfile handle on every exit, including the throws below.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Frames read and written per chunk.
constexpr std::size_t kChunkFrames = 4800;

}  // namespace

void ExcerptWriter::copy(const std::string& source, const SF_INFO* raw, std::uint64_t firstFrame,
                         std::uint64_t frames, const std::string& target) {
    SF_INFO sourceInfo{};
    if (raw != nullptr) {
        // A given SF_INFO carries the format fields that libsndfile needs to open a file that has
        // no header.
        sourceInfo = *raw;
    }
    SndfileHandle input(sf_open(source.c_str(), SFM_READ, &sourceInfo));
    // What libsndfile cannot read (M4A, a video's audio) is read again as the job read it.
    std::unique_ptr<AudioFileReader> reader;
    if (!input) {
        // The libsndfile error text is taken before anything else can replace it.
        const std::string why = sf_strerror(nullptr);
        try {
            reader = std::make_unique<AudioFileReader>(source, std::nullopt, false);
        } catch (const std::exception&) {
            throw std::runtime_error(source + ": cannot read it again for an excerpt: " + why);
        }
        sourceInfo.samplerate = reader->getSampleRate();
        sourceInfo.channels = reader->getChannels();
    }
    // Both branches return the number of frames actually read, which can be short at the end of
    // the source.
    const auto readFrames = [&input, &reader](float* into, sf_count_t count) -> sf_count_t {
        return reader ? static_cast<sf_count_t>(reader->read(into, static_cast<std::size_t>(count)))
                      : sf_readf_float(input.get(), into, count);
    };
    const auto channels = static_cast<std::size_t>(sourceInfo.channels);
    std::vector<float> buffer(kChunkFrames * channels);
    // Seek where the format allows it, read up to the start where it does not.
    if (reader || sf_seek(input.get(), static_cast<sf_count_t>(firstFrame), SEEK_SET) < 0) {
        for (std::uint64_t skipped = 0; skipped < firstFrame;) {
            const auto want = static_cast<sf_count_t>(
                std::min<std::uint64_t>(kChunkFrames, firstFrame - skipped));
            const sf_count_t got = readFrames(buffer.data(), want);
            if (got <= 0) {
                // The skip stops at the end of the source.
                break;
            }
            skipped += static_cast<std::uint64_t>(got);
        }
    }

    SF_INFO targetInfo{};
    targetInfo.samplerate = sourceInfo.samplerate;
    targetInfo.channels = sourceInfo.channels;
    targetInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // A failure or an interrupt leaves no half-written excerpt behind. The run's output check
    // already decided about the report's folder, and an excerpt is remade with its page.
    AtomicFile file(target, AtomicFile::Existing::Replace);
    SndfileHandle output(
        SndfileDescriptor::open(file.getDescriptor(), SFM_WRITE, targetInfo, target));
    if (!output) {
        throw std::runtime_error(target + ": cannot write: " + sf_strerror(nullptr));
    }
    // Out-of-range float samples are clipped, not wrapped.
    sf_command(output.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // Each fade lasts 5 ms (samplerate / 200 gives 240 frames at 48 kHz), but at most half the
    // excerpt, so the two fades do not overlap.
    const auto fadeFrames = std::min<std::uint64_t>(
        frames / 2, static_cast<std::uint64_t>(sourceInfo.samplerate / 200));
    for (std::uint64_t done = 0; done < frames;) {
        const auto want =
            static_cast<sf_count_t>(std::min<std::uint64_t>(kChunkFrames, frames - done));
        const sf_count_t got = readFrames(buffer.data(), want);
        if (got <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            const std::uint64_t frame = done + static_cast<std::uint64_t>(i);
            // Distance to the nearer end of the excerpt. The gain rises linearly from 0 at the
            // edge: frame 120 of a 240-frame fade gets 0.5. A fade length of zero leaves every
            // frame untouched.
            const std::uint64_t fromEdge = std::min(frame, frames - 1 - frame);
            if (fromEdge < fadeFrames) {
                const float gain = static_cast<float>(fromEdge) / static_cast<float>(fadeFrames);
                for (std::size_t c = 0; c < channels; ++c) {
                    buffer[static_cast<std::size_t>(i) * channels + c] *= gain;
                }
            }
        }
        // A short write counts as a failure.
        if (sf_writef_float(output.get(), buffer.data(), got) != got) {
            throw std::runtime_error(target + ": cannot write: " + sf_strerror(output.get()));
        }
        done += static_cast<std::uint64_t>(got);
    }
    // release hands the handle to sf_close so that the deleter does not close it again; a failed
    // close throws before the commit.
    if (sf_close(output.release()) != 0) {
        throw std::runtime_error(target + ": cannot write");
    }
    file.commit();
}

}  // namespace sonoloom::tools::denoise
