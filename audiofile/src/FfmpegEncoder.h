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

namespace sonoloom::audiofile {

// Writes AAC in an M4A file through FFmpeg's libraries, as `ffmpeg -i IN OUT.m4a` does (its own
// AAC encoder, the ipod muxer, the encoder's delay in the edit list). The file must be seekable:
// the index goes at the end and the header is completed then.
class FfmpegEncoder {
public:
    // Format values for what libsndfile does not write, out of the way of its own SF_FORMAT_*.
    static constexpr int kM4a = 0x0F010000;  // container
    static constexpr int kAac = 0x0F01;      // codec
    // The rates the AAC encoder takes.
    static const std::vector<int>& aacRates();

    // Writes through `descriptor` (pwrite at its own offsets; it stays with its owner). `mask`: a
    // speaker mask to keep, else the usual layout for the channel count. Throws FileError
    // (Failure) naming `name` when the encoder cannot be set up.
    FfmpegEncoder(int descriptor, const std::string& name, int sampleRate, int channels,
                  std::optional<std::uint32_t> mask);
    ~FfmpegEncoder();

    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    // By FFmpeg's names (title, artist, ...); before any audio.
    void setTags(const std::vector<std::pair<std::string, std::string>>& tags);
    // Throws FileError (Failure) on an encoding or write error.
    void write(const float* interleaved, std::size_t frames);
    // Encodes what is left and completes the file. Throws FileError (Failure).
    void finish();

    // Where the descriptor is written (public for the callbacks given to libavformat).
    struct Target {
        int descriptor = -1;
        std::int64_t position = 0;
        std::int64_t size = 0;
        int error = 0;  // errno of a failed write
    };

private:
    struct Deleters {
        void operator()(AVFormatContext* context) const noexcept;
        void operator()(AVCodecContext* context) const noexcept;
        void operator()(AVPacket* packet) const noexcept;
        void operator()(AVFrame* frame) const noexcept;
    };

    void startIfNeeded();
    // Sends `frames` of the held samples (0: the end) and writes the packets that come out.
    void encode(std::size_t frames);
    [[noreturn]] void fail(const std::string& what, int code) const;

    std::string name;
    Target target;
    int channels = 0;
    std::unique_ptr<AVFormatContext, Deleters> format;
    std::unique_ptr<AVCodecContext, Deleters> codec;
    std::unique_ptr<AVPacket, Deleters> packet;
    std::unique_ptr<AVFrame, Deleters> frame;
    std::vector<float> held;  // interleaved samples short of a whole encoder frame
    std::int64_t nextPts = 0;
    bool started = false;
};

}  // namespace sonoloom::audiofile
