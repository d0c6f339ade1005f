/*
 * Writes AAC audio into an M4A file through the ipod muxer, with custom I/O that sends every byte
 * through pwrite at offsets kept in `target`. The constructor builds the muxer, the stream and an
 * opened AAC encoder taking planar floats. write appends interleaved samples to `held` and encodes
 * only whole encoder frames. finish encodes the remainder, flushes the encoder, writes the trailer
 * and then checks `target.error`. The header goes out lazily on the first write or finish, which
 * is why setTags works if it is called before either.
 */
#include "FfmpegEncoder.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/SystemCall.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sonoloom::audiofile {

namespace {

constexpr int kIoBufferBytes = 1 << 16;

// Not const: libavformat 5.1 declares its write callback so.
int writeTarget(void* opaque, std::uint8_t* buffer, int bytes) {
    // `opaque` is the &target given to avio_alloc_context; the loop repeats because pwrite may
    // write fewer bytes than asked.
    auto& target = *static_cast<FfmpegEncoder::Target*>(opaque);
    int done = 0;
    while (done < bytes) {
        const ssize_t wrote = retryOnInterrupt([&] {
            return ::pwrite(target.descriptor, buffer + done,
                            static_cast<std::size_t>(bytes - done), target.position);
        });
        // A zero return is taken as EIO so the loop cannot spin; the errno is also kept in
        // target.error, which finish checks after the last flush.
        if (wrote <= 0) {
            target.error = wrote < 0 ? errno : EIO;
            return AVERROR(target.error);
        }
        done += static_cast<int>(wrote);
        target.position += wrote;
    }
    // Size is the highest byte ever written, so seeking back to patch the header never shrinks it;
    // AVSEEK_SIZE answers from it.
    target.size = std::max(target.size, target.position);
    return done;
}

std::int64_t seekTarget(void* opaque, std::int64_t offset, int whence) {
    auto& target = *static_cast<FfmpegEncoder::Target*>(opaque);
    // A size query leaves the position unchanged.
    if ((whence & AVSEEK_SIZE) != 0) {
        return target.size;
    }
    // AVSEEK_FORCE is stripped so the comparisons see the plain whence; an unknown whence gives
    // base -1 and EINVAL. Example: position 100 with SEEK_CUR -30 gives 70, while SEEK_SET -5
    // fails.
    whence &= ~AVSEEK_FORCE;
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? target.position
                              : whence == SEEK_END ? target.size
                                                   : -1;
    if (base < 0 || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    target.position = base + offset;
    return target.position;
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

}  // namespace

const std::vector<int>& FfmpegEncoder::aacRates() {
    static const std::vector<int> rates{7350,  8000,  11025, 12000, 16000, 22050, 24000,
                                        32000, 44100, 48000, 64000, 88200, 96000};
    return rates;
}

// With AVFMT_FLAG_CUSTOM_IO, pb is ours to free, so it is read before the context goes; its buffer
// is freed separately from the context itself.
void FfmpegEncoder::Deleters::operator()(AVFormatContext* context) const noexcept {
    if (context == nullptr) {
        return;
    }
    AVIOContext* io = context->pb;
    avformat_free_context(context);
    if (io != nullptr) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

void FfmpegEncoder::Deleters::operator()(AVCodecContext* context) const noexcept {
    avcodec_free_context(&context);
}

void FfmpegEncoder::Deleters::operator()(AVPacket* packetToFree) const noexcept {
    av_packet_free(&packetToFree);
}

void FfmpegEncoder::Deleters::operator()(AVFrame* frameToFree) const noexcept {
    av_frame_free(&frameToFree);
}

// The message reads "name: what: FFmpeg's reason".
void FfmpegEncoder::fail(const std::string& what, int code) const {
    throw FileError(ExitCode::Failure, name + ": " + what + ": " + errorText(code));
}

FfmpegEncoder::FfmpegEncoder(int descriptor, const std::string& outputName, int sampleRate,
                             int channelCount, std::optional<std::uint32_t> mask)
    : name(outputName), channels(channelCount) {
    // A function-local static initialises once per process, so FFmpeg's logging is silenced once,
    // for every encoder.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);  // once, for all jobs
    (void)quiet;
    target.descriptor = descriptor;
    AVFormatContext* made = nullptr;
    // The muxer is chosen by name, so no file name is needed; output goes through the custom I/O
    // set below.
    if (const int status = avformat_alloc_output_context2(&made, nullptr, "ipod", nullptr);
        status < 0) {
        fail("cannot set up M4A", status);
    }
    format.reset(made);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    // Write flag 1, no read callback; the buffer belongs to the I/O context from here on, but is
    // freed here if that context cannot be made.
    format->pb = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferBytes, 1, &target, nullptr,
                                                        writeTarget, seekTarget)
                                   : nullptr;
    if (format->pb == nullptr) {
        av_free(buffer);
        fail("cannot set up M4A", AVERROR(ENOMEM));
    }
    // Tells libavformat that pb is not its own to close.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    // The stream is made only when an encoder exists, and both failures share one error code.
    AVStream* stream = encoder != nullptr ? avformat_new_stream(format.get(), nullptr) : nullptr;
    codec.reset(encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr);
    if (stream == nullptr || !codec) {
        fail("cannot set up the AAC encoder", AVERROR_ENCODER_NOT_FOUND);
    }
    codec->sample_rate = sampleRate;
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // A mask is kept only when its bit count equals the channel count: a 6-bit mask with 6
    // channels is used, while with 2 channels the default stereo layout is chosen.
    if (mask && av_popcount64(*mask) == channels) {
        av_channel_layout_from_mask(&codec->ch_layout, *mask);
    } else {
        av_channel_layout_default(&codec->ch_layout, channels);
    }
    // ffmpeg's own choice for AAC: 128 kbit/s for mono or stereo, more for more channels.
    codec->bit_rate = 64000L * std::max(2, channels);
    // One tick per sample, so pts is simply a frame count (nextPts).
    codec->time_base = AVRational{1, sampleRate};
    // A muxer that wants codec configuration out of band makes the encoder put it in extradata.
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int status = avcodec_open2(codec.get(), encoder, nullptr); status < 0) {
        fail("cannot open the AAC encoder", status);
    }
    // Copied after avcodec_open2, so codecpar gets what opening filled in.
    if (const int status = avcodec_parameters_from_context(stream->codecpar, codec.get());
        status < 0) {
        fail("cannot set up the AAC stream", status);
    }
    // Only a request: the header write may change the stream's time base, which is why encode
    // rescales each packet.
    stream->time_base = codec->time_base;
    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    if (!packet || !frame) {
        fail("cannot set up the AAC encoder", AVERROR(ENOMEM));
    }
}

FfmpegEncoder::~FfmpegEncoder() = default;

// av_dict_set with flags 0 replaces an existing key, so a repeated key keeps its last value.
void FfmpegEncoder::setTags(const std::vector<std::pair<std::string, std::string>>& tags) {
    for (const auto& [key, value] : tags) {
        av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0);
    }
}

// started is set before the call, so a failed header write is never retried.
void FfmpegEncoder::startIfNeeded() {
    if (started) {
        return;
    }
    started = true;
    if (const int status = avformat_write_header(format.get(), nullptr); status < 0) {
        fail("cannot write the M4A header", status);
    }
}

// Example: frame_size 1024, stereo, 1500 frames written gives 3000 floats; one frame of 1024 is
// encoded and 476 frames stay held.
void FfmpegEncoder::write(const float* interleaved, std::size_t frames) {
    startIfNeeded();
    held.insert(held.end(), interleaved, interleaved + frames * static_cast<std::size_t>(channels));
    const auto frameSize = static_cast<std::size_t>(codec->frame_size);
    const auto width = static_cast<std::size_t>(channels);
    while (held.size() >= frameSize * width) {
        encode(frameSize);
    }
}

// frames 0 sends a null frame, which starts the encoder's drain.
void FfmpegEncoder::encode(std::size_t frames) {
    const auto width = static_cast<std::size_t>(channels);
    if (frames > 0) {
        frame->nb_samples = static_cast<int>(frames);
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        // A fresh buffer is allocated each call, since the frame is unreferenced after every send.
        if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0) {
            fail("cannot encode", AVERROR(ENOMEM));
        }
        // De-interleaves: sample i of channel c sits at held[i * width + c] and goes to plane c,
        // index i.
        for (std::size_t c = 0; c < width; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
            for (std::size_t i = 0; i < frames; ++i) {
                plane[i] = held[i * width + c];
            }
        }
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(frames * width));
        // Consecutive pts in samples, matching the 1/rate time base.
        frame->pts = nextPts;
        nextPts += static_cast<std::int64_t>(frames);
    }
    const int sent = avcodec_send_frame(codec.get(), frames > 0 ? frame.get() : nullptr);
    av_frame_unref(frame.get());
    if (sent < 0) {
        fail("cannot encode", sent);
    }
    AVStream* stream = format->streams[0];
    // Takes every packet ready now: EAGAIN means more input is needed, and EOF comes after the
    // drain.
    for (;;) {
        const int status = avcodec_receive_packet(codec.get(), packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            break;
        }
        if (status < 0) {
            fail("cannot encode", status);
        }
        // Converts from the encoder's time base to the stream's, which the header write may have
        // changed.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = 0;
        if (const int wrote = av_interleaved_write_frame(format.get(), packet.get()); wrote < 0) {
            fail("cannot write", wrote);
        }
    }
}

void FfmpegEncoder::finish() {
    startIfNeeded();
    const auto width = static_cast<std::size_t>(channels);
    if (!held.empty()) {
        // The last frame may be short with this encoder; otherwise it is padded with silence.
        const std::size_t rest = held.size() / width;
        // Example: frame_size 1024, 300 frames held; with the capability 300 are sent, otherwise
        // held grows to 2048 floats of zero padding and 1024 are sent.
        const bool shortLast = (codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        if (!shortLast) {
            held.resize(static_cast<std::size_t>(codec->frame_size) * width, 0.0f);
        }
        encode(shortLast ? rest : static_cast<std::size_t>(codec->frame_size));
    }
    // Drains the packets the encoder still holds.
    encode(0);
    if (const int status = av_write_trailer(format.get()); status < 0) {
        fail("cannot finish the M4A file", status);
    }
    // Pushes bytes still in the I/O buffer through writeTarget, so an error there is in
    // target.error before it is checked.
    avio_flush(format->pb);
    if (target.error != 0) {
        fail("cannot write", AVERROR(target.error));
    }
}

}  // namespace sonoloom::audiofile
