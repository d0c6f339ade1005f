/*
 * Decodes the first audio stream of a descriptor with libavformat and libavcodec into interleaved
 * floats. Its I/O callbacks read with pread at a position kept in Source, so the descriptor's own
 * offset is never moved. The constructor opens the container and the decoder, and records rate,
 * channels, bit depth, mask, announced length and tags. read() drains pending converted floats and
 * pulls frames from the decoder; feedDecoder supplies packets when the decoder asks for them, and
 * convert() runs each frame through libswresample. Failed packets and frames are counted in
 * damagedPackets, and decoding goes on.
 */
#include "FfmpegDecoder.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/SystemCall.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sonoloom::audiofile {

namespace {

constexpr int kIoBufferBytes = 1 << 16;

// A read of 0 bytes becomes AVERROR_EOF, and a failure becomes FFmpeg's wrapping of errno; the
// position advances only by what was read.
int readSource(void* opaque, std::uint8_t* buffer, int bytes) {
    auto& source = *static_cast<FfmpegDecoder::Source*>(opaque);
    const ssize_t got = retryOnInterrupt([&] {
        return ::pread(source.descriptor, buffer, static_cast<std::size_t>(bytes), source.position);
    });
    if (got < 0) {
        return AVERROR(errno);
    }
    if (got == 0) {
        return AVERROR_EOF;
    }
    source.position += got;
    return static_cast<int>(got);
}

// An AVSEEK_SIZE query is answered with the fstat size. Example: SEEK_END with an offset of -128
// on 1000 bytes gives 872. A target before 0, or an unknown whence, gets EINVAL.
std::int64_t seekSource(void* opaque, std::int64_t offset, int whence) {
    auto& source = *static_cast<FfmpegDecoder::Source*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        return source.size;
    }
    whence &= ~AVSEEK_FORCE;
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? source.position
                              : whence == SEEK_END ? source.size
                                                   : -1;
    if (base < 0 || base + offset < 0) {
        return AVERROR(EINVAL);
    }
    source.position = base + offset;
    return source.position;
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Bits a lossless source's samples have; 0 for lossy codecs, -1 for floats.
int bitsOf(const AVCodecParameters& parameters) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
    const bool lossless = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
                          !(descriptor->props & AV_CODEC_PROP_LOSSY);
    if (!lossless) {
        return 0;
    }
    const auto format = static_cast<AVSampleFormat>(parameters.format);
    if (format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP ||
        format == AV_SAMPLE_FMT_DBL || format == AV_SAMPLE_FMT_DBLP) {
        return -1;
    }
    const int bits = parameters.bits_per_raw_sample > 0 ? parameters.bits_per_raw_sample
                                                        : av_get_bytes_per_sample(format) * 8;
    return bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
}

}  // namespace

// With AVFMT_FLAG_CUSTOM_IO, avformat_close_input leaves pb alone, so it is saved first and freed
// here together with its buffer.
void FfmpegDecoder::Deleters::operator()(AVFormatContext* context) const noexcept {
    if (context == nullptr) {
        return;
    }
    AVIOContext* io = context->pb;
    avformat_close_input(&context);
    if (io != nullptr) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

void FfmpegDecoder::Deleters::operator()(AVCodecContext* context) const noexcept {
    avcodec_free_context(&context);
}

void FfmpegDecoder::Deleters::operator()(AVPacket* packetToFree) const noexcept {
    av_packet_free(&packetToFree);
}

void FfmpegDecoder::Deleters::operator()(AVFrame* frameToFree) const noexcept {
    av_frame_free(&frameToFree);
}

void FfmpegDecoder::Deleters::operator()(SwrContext* context) const noexcept {
    swr_free(&context);
}

FfmpegDecoder::FfmpegDecoder(int descriptor, const std::string& displayName) {
    // FFmpeg's own messages would go to standard error, beside ours: the reasons are reported here.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);  // once, for all jobs
    (void)quiet;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        throw FileError(ExitCode::InputUnreadable,
                        displayName + ": cannot read: " + std::strerror(errno));
    }
    source.descriptor = descriptor;
    source.size = status.st_size;
    const auto refuse = [&displayName](const std::string& why) {
        return FileError(
            ExitCode::InputUnreadable,
            displayName + ": not audio that libsndfile or FFmpeg can read (" + why + ")");
    };

    // If allocation fails part way, each cleanup branch frees what exists: the bare buffer, or the
    // I/O context with its buffer.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    AVIOContext* io = buffer != nullptr ? avio_alloc_context(buffer, kIoBufferBytes, 0, &source,
                                                             readSource, nullptr, seekSource)
                                        : nullptr;
    AVFormatContext* opened = io != nullptr ? avformat_alloc_context() : nullptr;
    if (opened == nullptr) {
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        } else {
            av_free(buffer);
        }
        throw refuse("out of memory");
    }
    opened->pb = io;
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int status = avformat_open_input(&opened, nullptr, nullptr, nullptr); status < 0) {
        // The context is freed on failure; the I/O context stays ours.
        av_freep(&io->buffer);
        avio_context_free(&io);
        throw refuse(errorText(status));
    }
    // From here format owns both contexts, and its deleter frees them on every later throw.
    format.reset(opened);
    if (const int status = avformat_find_stream_info(format.get(), nullptr); status < 0) {
        throw refuse(errorText(status));
    }
    // Only the first audio stream is decoded; every other stream is discarded, and feedDecoder
    // still checks each packet's stream_index.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && streamIndex < 0) {
            streamIndex = static_cast<int>(i);
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (streamIndex < 0) {
        throw refuse("no audio stream");
    }
    const AVStream& stream = *format->streams[streamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (decoder == nullptr) {
        throw refuse("no decoder for " + std::string(avcodec_get_name(stream.codecpar->codec_id)));
    }
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) {
        throw refuse("cannot set up the " + std::string(decoder->name) + " decoder");
    }
    codec->pkt_timebase = stream.time_base;
    if (const int status = avcodec_open2(codec.get(), decoder, nullptr); status < 0) {
        throw refuse(errorText(status));
    }
    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    if (!packet || !frame) {
        throw refuse("out of memory");
    }

    // Read from the opened decoder, which may fill in what the container's parameters left unset.
    sampleRate = codec->sample_rate;
    channels = codec->ch_layout.nb_channels;
    if (sampleRate <= 0 || channels <= 0) {
        throw refuse("no sample rate or channel count");
    }
    sourceBits = bitsOf(*stream.codecpar);
    // A mask is kept for a native layout with more than two channels, or one that differs from the
    // default for its count. Mono center and stereo left-right get none; 5.1 always keeps its
    // mask.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
        AVChannelLayout usual{};
        av_channel_layout_default(&usual, channels);
        if (channels > 2 || av_channel_layout_compare(&usual, &codec->ch_layout) != 0) {
            channelMask = static_cast<std::uint32_t>(codec->ch_layout.u.mask);
        }
        av_channel_layout_uninit(&usual);
    }
    // The stream duration is converted from its time base to frames. Example: 90000 ticks at
    // 1/90000 s with 48000 Hz gives 48000 frames. The container duration, in AV_TIME_BASE units,
    // is used only for a file with a single stream.
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
        announcedFrames = static_cast<std::uint64_t>(
            av_rescale_q(stream.duration, stream.time_base, AVRational{1, sampleRate}));
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
               format->nb_streams == 1) {
        // A video's duration is its longest stream's, not the audio's.
        announcedFrames =
            static_cast<std::uint64_t>(av_rescale(format->duration, sampleRate, AV_TIME_BASE));
    }
    // False when FFmpeg only estimated the duration from the bitrate.
    durationTimed = format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    // Only the first name of a comma-separated demuxer list is kept, so the description reads like
    // "aac (mov)".
    const std::string container = format->iformat->name;
    description = std::string(avcodec_get_name(stream.codecpar->codec_id)) + " (" +
                  container.substr(0, container.find(',')) + ")";
    // Container tags come before stream tags, and the first key seen wins. An empty key with
    // AV_DICT_IGNORE_SUFFIX walks every entry.
    for (const AVDictionary* metadata : {format->metadata, stream.metadata}) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
            const bool known = std::any_of(tags.begin(), tags.end(), [entry](const auto& tag) {
                return tag.first == entry->key;
            });
            if (!known) {
                tags.emplace_back(entry->key, entry->value);
            }
        }
    }
}

FfmpegDecoder::~FfmpegDecoder() = default;

// Reads packets until one of ours has been sent, skipping other streams. A read error other than
// EOF keeps its text in readFailure. Any end of input sends a null packet so the decoder drains
// what it holds.
void FfmpegDecoder::feedDecoder() {
    for (;;) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status < 0) {
            if (status != AVERROR_EOF) {
                readFailure = errorText(status);
            }
            inputEnded = true;
            avcodec_send_packet(codec.get(), nullptr);
            return;
        }
        const bool ours = packet->stream_index == streamIndex;
        const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        // EAGAIN is not counted as damage, and neither are packets of other streams, since these
        // get 0.
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            // As ffmpeg does: the packet is lost, decoding goes on with the next.
            ++damagedPackets;
            continue;
        }
        if (ours) {
            return;
        }
    }
}

// The converter is rebuilt whenever a frame's format, rate, layout or channel count changes. The
// old converter is flushed first, so its buffered samples come out before the new frame's. Output
// is always interleaved float at the constructor's sampleRate and channel count. Returns false
// when setup or conversion fails.
bool FfmpegDecoder::convert(const AVFrame& decoded) {
    const std::uint64_t layout =
        decoded.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? decoded.ch_layout.u.mask : 0;
    if (!converter || decoded.format != converterFormat || decoded.sample_rate != converterRate ||
        layout != converterLayout || decoded.ch_layout.nb_channels != converterChannels) {
        flushConverter();
        // Layouts in FFmpeg's own order where they name speakers, else the usual ones for the
        // count: the same layout both sides is a copy, channel for channel.
        AVChannelLayout in{};
        AVChannelLayout out{};
        if (decoded.ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
            av_channel_layout_copy(&in, &decoded.ch_layout);
        } else {
            av_channel_layout_default(&in, decoded.ch_layout.nb_channels);
        }
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
            codec->ch_layout.nb_channels == channels) {
            av_channel_layout_copy(&out, &codec->ch_layout);
        } else {
            av_channel_layout_default(&out, channels);
        }
        // With equal channel counts both sides get the same layout, so libswresample copies
        // channels in place instead of remixing them.
        if (in.nb_channels == out.nb_channels) {
            av_channel_layout_uninit(&in);
            av_channel_layout_copy(&in, &out);
        }
        SwrContext* made = nullptr;
        const int status = swr_alloc_set_opts2(&made, &out, AV_SAMPLE_FMT_FLT, sampleRate, &in,
                                               static_cast<AVSampleFormat>(decoded.format),
                                               decoded.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (status < 0 || swr_init(made) < 0) {
            swr_free(&made);
            return false;
        }
        converter.reset(made);
        converterFormat = decoded.format;
        converterRate = decoded.sample_rate;
        converterLayout = layout;
        converterChannels = decoded.ch_layout.nb_channels;
    }
    // room is an upper bound. pending grows by room frames and is then trimmed to what swr_convert
    // actually made.
    const int room = swr_get_out_samples(converter.get(), decoded.nb_samples);
    const std::size_t start = pending.size();
    pending.resize(start + static_cast<std::size_t>(std::max(room, 0)) *
                               static_cast<std::size_t>(channels));
    auto* out = reinterpret_cast<std::uint8_t*>(pending.data() + start);
    const int made =
        swr_convert(converter.get(), &out, room,
                    const_cast<const std::uint8_t**>(decoded.extended_data), decoded.nb_samples);
    pending.resize(start + static_cast<std::size_t>(std::max(made, 0)) *
                               static_cast<std::size_t>(channels));
    return made >= 0;
}

// Converting with no input drains what a rate conversion still buffers. The converter is then
// dropped, so the next frame builds a new one.
void FfmpegDecoder::flushConverter() {
    if (!converter) {
        return;
    }
    // What a rate conversion still holds.
    const int room = swr_get_out_samples(converter.get(), 0);
    if (room > 0) {
        const std::size_t start = pending.size();
        pending.resize(start + static_cast<std::size_t>(room) * static_cast<std::size_t>(channels));
        auto* out = reinterpret_cast<std::uint8_t*>(pending.data() + start);
        const int made = swr_convert(converter.get(), &out, room, nullptr, 0);
        pending.resize(start + static_cast<std::size_t>(std::max(made, 0)) *
                                   static_cast<std::size_t>(channels));
    }
    converter.reset();
}

// filled counts floats, not frames. Example: maxFrames 100 in stereo allows 200 floats; with 150
// pending, those are copied first and then the decoder is asked for more. Returns 0 only once
// finished and nothing is pending.
std::size_t FfmpegDecoder::read(float* interleaved, std::size_t maxFrames) {
    const auto width = static_cast<std::size_t>(channels);
    std::size_t filled = 0;  // floats
    while (filled < maxFrames * width) {
        if (pendingRead < pending.size()) {
            const std::size_t floats =
                std::min(pending.size() - pendingRead, maxFrames * width - filled);
            std::memcpy(interleaved + filled, pending.data() + pendingRead, floats * sizeof(float));
            pendingRead += floats;
            filled += floats;
            continue;
        }
        // pending is emptied only when fully consumed, so it does not grow across calls.
        pending.clear();
        pendingRead = 0;
        if (finished) {
            break;
        }
        const int status = avcodec_receive_frame(codec.get(), frame.get());
        if (status == 0) {
            if (!convert(*frame)) {
                ++damagedPackets;
            }
            av_frame_unref(frame.get());
        } else if (status == AVERROR(EAGAIN) && !inputEnded) {
            feedDecoder();
        } else if (status == AVERROR_EOF || status == AVERROR(EAGAIN)) {
            flushConverter();
            finished = true;
        } else {
            ++damagedPackets;
        }
    }
    return filled / width;
}

}  // namespace sonoloom::audiofile
