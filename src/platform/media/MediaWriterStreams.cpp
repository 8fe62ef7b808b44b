#include "platform/media/MediaWriterStreams.h"

#include "platform/media/BgraToYuv.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace olvo::media_detail {

namespace {

using Kind = MediaWriterError::Kind;

MediaWriterError encoderError(Kind kind, const char* what, int code)
{
    return MediaWriterError(kind, QStringLiteral("%1 (%2)").arg(QString::fromLatin1(what), ffmpegErrorText(code)));
}

AVStream* addStream(AVFormatContext* format, AVCodecContext* codec)
{
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream)
        throw std::bad_alloc();
    return stream;
}

void openEncoder(AVCodecContext* codec, const AVCodec* encoder, AVStream* stream, AVDictionary** options = nullptr)
{
    int rc = avcodec_open2(codec, encoder, options);
    if (rc < 0)
        throw encoderError(Kind::encoderUnavailable, encoder->name, rc);
    rc = avcodec_parameters_from_context(stream->codecpar, codec);
    if (rc < 0)
        throw encoderError(Kind::encoderUnavailable, encoder->name, rc);
    stream->time_base = codec->time_base;
}

} // namespace

void PacketSink::write(AVPacket* packet, AVRational codecTimeBase, AVStream* stream)
{
    av_packet_rescale_ts(packet, codecTimeBase, stream->time_base);
    packet->stream_index = stream->index;
    std::lock_guard lock(m_lock);
    const int rc = av_interleaved_write_frame(m_output.format(), packet);
    if (rc < 0)
        throw encoderError(Kind::writeFailed, "muxer", rc);
    if (const int io = m_output.ioError())
        throw encoderError(Kind::writeFailed, "file", io);
}

void PacketSink::writeTrailer()
{
    std::lock_guard lock(m_lock);
    int rc = av_interleaved_write_frame(m_output.format(), nullptr);
    if (rc >= 0)
        rc = av_write_trailer(m_output.format());
    if (rc >= 0)
        rc = m_output.flushAndClose();
    if (rc < 0)
        throw encoderError(Kind::writeFailed, "file", rc);
}

void PacketSink::discard()
{
    std::lock_guard lock(m_lock);
    m_output.discard();
}

void encodeAndWrite(AVCodecContext* codec, const AVFrame* frame, AVStream* stream, PacketSink& sink,
    const std::function<void(AVPacket&)>& beforeWrite)
{
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0 && rc != AVERROR_EOF)
        throw encoderError(Kind::encodeFailed, codec->codec->name, rc);
    PacketPtr packet = makePacket();
    for (;;) {
        rc = avcodec_receive_packet(codec, packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0)
            throw encoderError(Kind::encodeFailed, codec->codec->name, rc);
        if (beforeWrite)
            beforeWrite(*packet);
        sink.write(packet.get(), codec->time_base, stream);
        av_packet_unref(packet.get());
    }
}

// ------------------------------------------------------------------ video

VideoTrackEncoder::VideoTrackEncoder(AVFormatContext* format, const MediaWriter::VideoSettings& settings, PacketSink& sink)
    : m_settings(settings)
    , m_sink(sink)
{
    const QSize size = settings.size;
    if (size.width() < 2 || size.height() < 2 || size.width() % 2 || size.height() % 2 || size.width() > 16384 || size.height() > 16384)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("video size %1×%2").arg(size.width()).arg(size.height()));
    if (settings.timescale <= 0 || !(settings.frameRate > 0) || !std::isfinite(settings.frameRate) || settings.averageBitRate < 0
        || settings.keyFrameInterval < 0)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("video timing or bit rate"));

    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        throw MediaWriterError(Kind::encoderUnavailable, QStringLiteral("libx264"));
    m_codec.reset(avcodec_alloc_context3(encoder));
    if (!m_codec)
        throw std::bad_alloc();
    AVCodecContext* c = m_codec.get();
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, settings.timescale};
    c->framerate = av_d2q(settings.frameRate, 100000);
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    if (settings.averageBitRate > 0)
        c->bit_rate = settings.averageBitRate;
    if (settings.keyFrameInterval > 0)
        c->gop_size = settings.keyFrameInterval;
    av_opt_set(c->priv_data, "profile", "high", 0);
    if (!settings.preset.isEmpty())
        av_opt_set(c->priv_data, "preset", settings.preset.toLatin1().constData(), 0);
    c->thread_count = MediaWriter::videoEncoderThreads();
    m_stream = addStream(format, c);
    openEncoder(c, encoder, m_stream);
    m_stream->avg_frame_rate = c->framerate;
    m_nominalDuration = std::max<int64_t>(1, std::llround(settings.timescale / settings.frameRate));

    m_picture = makeFrame();
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = size.width();
    m_picture->height = size.height();
    m_picture->color_range = c->color_range;
    m_picture->colorspace = c->colorspace;
    m_picture->color_primaries = c->color_primaries;
    m_picture->color_trc = c->color_trc;
}

void VideoTrackEncoder::append(const VideoFrame& frame, const MediaTime& time)
{
    if (frame.isNull() || frame.size() != m_settings.size)
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("a picture of %1×%2 for a track of %3×%4")
                                                       .arg(frame.width()).arg(frame.height())
                                                       .arg(m_settings.size.width()).arg(m_settings.size.height()));
    const MediaTime scaled = time.convertScale(m_settings.timescale);
    if (!scaled.isNumeric() || scaled.value() < 0 || (m_frames > 0 && scaled.value() <= m_lastPts))
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("picture time %1 not after the last one").arg(time.toString()));

    // The encoder may still hold the previous buffer: write into a fresh one
    // when it is shared.
    int rc = m_picture->buf[0] ? av_frame_make_writable(m_picture.get()) : av_frame_get_buffer(m_picture.get(), 0);
    if (rc < 0)
        throw std::bad_alloc();
    convertBgraToYuv420(frame, Yuv420Planes{m_picture->data[0], m_picture->linesize[0], m_picture->data[1],
                                   m_picture->linesize[1], m_picture->data[2], m_picture->linesize[2]});

    if (m_frames > 0)
        m_durations[m_lastPts] = scaled.value() - m_lastPts;
    m_picture->pts = scaled.value();
    m_lastPts = scaled.value();
    ++m_frames;
    write(m_picture.get());
}

void VideoTrackEncoder::finish(const MediaTime& end)
{
    if (m_frames > 0) {
        const MediaTime scaledEnd = end.convertScale(m_settings.timescale);
        const bool useEnd = scaledEnd.isNumeric() && scaledEnd.value() > m_lastPts;
        m_durations[m_lastPts] = useEnd ? scaledEnd.value() - m_lastPts : m_nominalDuration;
    }
    write(nullptr);
}

void VideoTrackEncoder::write(const AVFrame* frame)
{
    encodeAndWrite(m_codec.get(), frame, m_stream, m_sink, [this](AVPacket& packet) {
        const auto known = m_durations.find(packet.pts);
        if (known != m_durations.end()) {
            packet.duration = known->second;
            m_durations.erase(known);
        } else {
            packet.duration = m_nominalDuration; // its successor has not arrived yet
        }
    });
}

// ------------------------------------------------------------------ audio

AudioTrackEncoder::AudioTrackEncoder(AVFormatContext* format, const MediaWriter::AudioSettings& settings, PacketSink& sink)
    : m_settings(settings)
    , m_sink(sink)
{
    if (settings.channels < 1 || settings.channels > 2 || settings.sampleRate < 8000 || settings.sampleRate > 192000)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("%1 channels at %2 Hz").arg(settings.channels).arg(settings.sampleRate));
    AVCodecID id = AV_CODEC_ID_AAC;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
    switch (settings.codec) {
    case MediaWriter::AudioCodec::aac:
        if (!MediaWriter::isAacSampleRate(settings.sampleRate) || settings.bitRate <= 0)
            throw MediaWriterError(Kind::invalidSettings, QStringLiteral("AAC at %1 Hz, %2 bits per second").arg(settings.sampleRate).arg(settings.bitRate));
        break;
    case MediaWriter::AudioCodec::pcm16:
        id = AV_CODEC_ID_PCM_S16LE;
        sampleFormat = AV_SAMPLE_FMT_S16;
        break;
    case MediaWriter::AudioCodec::pcmFloat:
        id = AV_CODEC_ID_PCM_F32LE;
        sampleFormat = AV_SAMPLE_FMT_FLT;
        break;
    }
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder)
        throw MediaWriterError(Kind::encoderUnavailable, QString::fromLatin1(avcodec_get_name(id)));
    m_codec.reset(avcodec_alloc_context3(encoder));
    if (!m_codec)
        throw std::bad_alloc();
    AVCodecContext* c = m_codec.get();
    c->sample_fmt = sampleFormat;
    c->sample_rate = settings.sampleRate;
    av_channel_layout_default(&c->ch_layout, settings.channels);
    c->time_base = AVRational{1, settings.sampleRate};
    if (settings.codec == MediaWriter::AudioCodec::aac)
        c->bit_rate = settings.bitRate;
    m_stream = addStream(format, c);
    openEncoder(c, encoder, m_stream);
    if (c->frame_size > 0 && !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        m_frameSize = c->frame_size;
}

void AudioTrackEncoder::append(const float* interleaved, std::size_t frames)
{
    if (frames == 0)
        return;
    if (!interleaved)
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("no samples"));
    const std::size_t channels = std::size_t(m_settings.channels);
    m_pending.insert(m_pending.end(), interleaved, interleaved + frames * channels);
    m_framesIn += int64_t(frames);
    // Whole encoder frames go now, straight from the pending samples; the
    // rest waits for more.
    const std::size_t whole = m_pending.size() / channels / std::size_t(m_frameSize);
    for (std::size_t i = 0; i < whole; ++i)
        encode(m_pending.data() + i * std::size_t(m_frameSize) * channels, m_frameSize);
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(whole * std::size_t(m_frameSize) * channels));
}

void AudioTrackEncoder::encode(const float* in, int frames)
{
    FramePtr frame = makeFrame();
    frame->format = m_codec->sample_fmt;
    frame->sample_rate = m_codec->sample_rate;
    frame->nb_samples = frames;
    if (av_channel_layout_copy(&frame->ch_layout, &m_codec->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    const int channels = m_settings.channels;
    switch (m_codec->sample_fmt) {
    case AV_SAMPLE_FMT_FLTP:
        for (int ch = 0; ch < channels; ++ch) {
            auto* plane = reinterpret_cast<float*>(frame->extended_data[ch]);
            for (int i = 0; i < frames; ++i)
                plane[i] = in[i * channels + ch];
        }
        break;
    case AV_SAMPLE_FMT_S16: {
        auto* out = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int i = 0; i < frames * channels; ++i)
            out[i] = int16_t(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
        break;
    }
    default:
        std::copy(in, in + std::ptrdiff_t(frames) * channels, reinterpret_cast<float*>(frame->data[0]));
        break;
    }
    frame->pts = m_nextPts;
    m_nextPts += frames;
    encodeAndWrite(m_codec.get(), frame.get(), m_stream, m_sink);
}

void AudioTrackEncoder::finish()
{
    const int rest = int(m_pending.size() / std::size_t(m_settings.channels));
    if (rest > 0)
        encode(m_pending.data(), rest); // a short last frame
    m_pending.clear();
    encodeAndWrite(m_codec.get(), nullptr, m_stream, m_sink);
}

} // namespace olvo::media_detail
