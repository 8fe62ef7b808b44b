/*
 * Turns interleaved float samples into packets of AAC, 16-bit PCM or float PCM through libavcodec.
 * The constructor checks the settings and opens the codec, so an object that exists is ready for
 * samples. append() collects samples in m_pending and passes on whole encoder frames; encode()
 * converts each to the codec's sample format and stamps it, and send() hands it to the codec
 * together with the packet handler. flush() comes last, as it sends the remainder and then ends
 * the stream.
 */
#include "platform/media/AudioEncoder.h"

#include "platform/media/EncoderSupport.h"
#include "platform/media/FfmpegLog.h"

#include <algorithm>
#include <cmath>

namespace olvo {

using namespace media_detail;

using Kind = MediaWriterError::Kind;

AudioEncoder::AudioEncoder(const MediaWriter::AudioSettings& settings, const Options& options, PacketHandler onPacket)
    : m_settings(settings)
    , m_onPacket(std::move(onPacket))
{
    media_detail::routeFfmpegLog();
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
    m_packet = makePacket();
    if (!m_codec || !m_packet)
        throw std::bad_alloc();
    AVCodecContext* c = m_codec.get();
    c->sample_fmt = sampleFormat;
    c->sample_rate = settings.sampleRate;
    av_channel_layout_default(&c->ch_layout, settings.channels);
    // One tick is one sample per channel, which lets encode() count timestamps in frames without
    // converting.
    c->time_base = AVRational{1, settings.sampleRate};
    if (settings.codec == MediaWriter::AudioCodec::aac)
        c->bit_rate = settings.bitRate;
    // Puts the codec's setup data in the context's extradata instead of the stream; it has to be
    // set before the codec is opened.
    if (options.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(c, encoder, nullptr);
    if (rc < 0)
        throw encoderError(Kind::encoderUnavailable, encoder->name, rc);
    // PCM encoders report a frame size of 0 and take any length, so m_frameSize then keeps the
    // value it had.
    if (c->frame_size > 0 && !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        m_frameSize = c->frame_size;
}

void AudioEncoder::append(const float* interleaved, std::size_t frames)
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
    // Erased once after the loop, since erasing inside it would shift the samples that the offsets
    // from i point to.
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(whole * std::size_t(m_frameSize) * channels));
}

void AudioEncoder::encode(const float* in, int frames)
{
    FramePtr frame = makeFrame();
    if (!frame)
        throw std::bad_alloc();
    frame->format = m_codec->sample_fmt;
    frame->sample_rate = m_codec->sample_rate;
    frame->nb_samples = frames;
    if (av_channel_layout_copy(&frame->ch_layout, &m_codec->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    const int channels = m_settings.channels;
    switch (m_codec->sample_fmt) {
    case AV_SAMPLE_FMT_FLTP:
        // Planar format: each channel has its own buffer, so the interleaved input is split up.
        for (int ch = 0; ch < channels; ++ch) {
            auto* plane = reinterpret_cast<float*>(frame->extended_data[ch]);
            for (int i = 0; i < frames; ++i)
                plane[i] = in[i * channels + ch];
        }
        break;
    case AV_SAMPLE_FMT_S16: {
        auto* out = reinterpret_cast<int16_t*>(frame->data[0]);
        // Clamping first keeps loud samples from overflowing 16 bits: 1.5 becomes 32767 and -1.0
        // becomes -32767.
        for (int i = 0; i < frames * channels; ++i)
            out[i] = int16_t(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
        break;
    }
    default:
        std::copy(in, in + std::ptrdiff_t(frames) * channels, reinterpret_cast<float*>(frame->data[0]));
        break;
    }
    // Timestamps come from the samples sent so far, so they run on without gaps however the caller
    // slices its input.
    frame->pts = m_nextPts;
    m_nextPts += frames;
    send(frame.get());
}

void AudioEncoder::flush()
{
    // Less than one encoder frame, because append() has already sent every whole one.
    const int rest = int(m_pending.size() / std::size_t(m_settings.channels));
    if (rest > 0)
        encode(m_pending.data(), rest); // a short last frame
    m_pending.clear();
    // A null frame tells the codec to drain what it still holds; it accepts no further frames
    // afterwards.
    send(nullptr);
}

QByteArray AudioEncoder::extradata() const
{
    return codecExtradata(m_codec.get());
}

void AudioEncoder::send(const AVFrame* frame)
{
    encodeFrame(m_codec.get(), frame, m_packet.get(), m_onPacket);
}

} // namespace olvo
