#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace sonoloom::audiofile {

// Reads the first audio stream of any file that FFmpeg's libraries read (AAC in M4A/MP4, the audio
// of MP4, MKV and WebM videos, ADTS, ALAC, WMA, AC-3, ...) as interleaved floats at the stream's
// first rate and channel count: the samples `ffmpeg -i FILE -map 0:a:0 -f f32le -` gives, priming
// and padding trimmed alike. A later change of rate or layout is converted to the first one's.
class FfmpegDecoder {
public:
    // Reads `descriptor` with pread at its own offsets; the descriptor stays with its owner and
    // must outlive the decoder. Throws FileError (InputUnreadable) naming `displayName`, with
    // FFmpeg's reason, when no audio stream can be opened.
    FfmpegDecoder(int descriptor, const std::string& displayName);
    ~FfmpegDecoder();

    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    int getSampleRate() const { return sampleRate; }
    int getChannels() const { return channels; }
    // The speaker mask of a layout that is not the usual one for its channel count (5.1 and more,
    // or mono/stereo named otherwise); nothing otherwise.
    std::optional<std::uint32_t> getChannelMask() const { return channelMask; }
    // Bits of the source's samples when it is lossless PCM-like (ALAC, FLAC in MKV, PCM): 16, 24
    // or 32; 0 for a lossy codec; -1 for floats.
    int getSourceBits() const { return sourceBits; }
    // The stream's or the container's duration in frames, when it says; an estimate, often
    // rounded.
    std::optional<std::uint64_t> getAnnouncedFrames() const { return announcedFrames; }
    // The duration comes from the container's timestamps, not from the size and a bit rate (as
    // for ADTS AAC): a decode that stops well short of it was cut.
    bool isDurationTimed() const { return durationTimed; }
    // "AAC in MP4", for messages.
    const std::string& getDescription() const { return description; }
    // Tags the container or the stream holds, by FFmpeg's names (title, artist, ...).
    const std::vector<std::pair<std::string, std::string>>& getTags() const { return tags; }

    // Decodes up to maxFrames interleaved frames; 0 at the end.
    std::size_t read(float* interleaved, std::size_t maxFrames);
    // After the end: why the data ended early (a read error, a cut), and how many packets could
    // not be decoded; empty and 0 for a whole file.
    const std::string& getReadFailure() const { return readFailure; }
    std::uint64_t getDamagedPackets() const { return damagedPackets; }

    // Where the descriptor is read (public for the callbacks given to libavformat).
    struct Source {
        int descriptor = -1;
        std::int64_t size = 0;
        std::int64_t position = 0;
    };

private:
    struct Deleters {
        void operator()(AVFormatContext* context) const noexcept;
        void operator()(AVCodecContext* context) const noexcept;
        void operator()(AVPacket* packet) const noexcept;
        void operator()(AVFrame* frame) const noexcept;
        void operator()(SwrContext* context) const noexcept;
    };

    // Converts a decoded frame into `pending`; false when it cannot be.
    bool convert(const AVFrame& decoded);
    void flushConverter();
    // The next packet of the stream to the decoder, or the flush at the end.
    void feedDecoder();

    Source source;
    std::unique_ptr<AVFormatContext, Deleters> format;
    std::unique_ptr<AVCodecContext, Deleters> codec;
    std::unique_ptr<AVPacket, Deleters> packet;
    std::unique_ptr<AVFrame, Deleters> frame;
    std::unique_ptr<SwrContext, Deleters> converter;
    int streamIndex = -1;
    int sampleRate = 0;
    int channels = 0;
    int sourceBits = 0;
    std::optional<std::uint32_t> channelMask;
    std::optional<std::uint64_t> announcedFrames;
    bool durationTimed = false;
    std::string description;
    std::vector<std::pair<std::string, std::string>> tags;
    // What the converter was set up for: a decoded frame of another kind needs a new one.
    int converterFormat = -1;
    int converterRate = 0;
    std::uint64_t converterLayout = 0;
    int converterChannels = 0;
    std::vector<float> pending;
    std::size_t pendingRead = 0;  // floats of pending already returned
    bool inputEnded = false;
    bool finished = false;
    std::string readFailure;
    std::uint64_t damagedPackets = 0;
};

}  // namespace sonoloom::audiofile
