/*
 * Encodes mixer pictures and sound into packets stamped in microseconds on one stream clock. A
 * picture is fitted to the stream's size if need be, given a rising timestamp and encoded; its
 * packet is then rewrapped from Annex B to AVCC. Sound is first laid on a timeline at the mixer's
 * rate, then reduced to the wanted channels, resampled if the rates differ, and encoded. In both
 * classes the codec's packets come back through handle(), which fills an EncodedPacket and passes
 * it to the owner's handler.
 */
#include "platform/livekit/StreamEncoders.h"

#include "platform/livekit/AvcFormat.h"
#include "platform/system/ProcessorCount.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace olvo::livekit_detail {

namespace {

constexpr AVRational kMicros{1, 1'000'000};

VideoEncoder::Profile encoderProfile(LiveVideoSettings::Profile profile)
{
    switch (profile) {
    case LiveVideoSettings::Profile::h264HighAutoLevel:
        return VideoEncoder::Profile::high;
    case LiveVideoSettings::Profile::h264MainAutoLevel:
        return VideoEncoder::Profile::main;
    case LiveVideoSettings::Profile::h264BaselineAutoLevel:
        return VideoEncoder::Profile::baseline;
    }
    return VideoEncoder::Profile::high;
}

// Rounds to the nearest microsecond, so 1/30 s becomes 33333.
int64_t toMicros(double seconds)
{
    return std::llround(seconds * 1e6);
}

} // namespace

QString liveEncoderPreset(int processors)
{
    if (processors >= 8)
        return QStringLiteral("veryfast");
    if (processors >= 4)
        return QStringLiteral("superfast");
    return QStringLiteral("ultrafast");
}

QString liveEncoderPreset()
{
    return liveEncoderPreset(usableProcessorCount());
}

// ------------------------------------------------------------------ video

StreamVideoEncoder::StreamVideoEncoder(const LiveVideoSettings& settings, int64_t bitRate, PacketHandler onPacket)
    : m_settings(settings)
    , m_onPacket(std::move(onPacket))
{
    VideoEncoder::Settings encoding;
    encoding.size = settings.size;
    // Timestamps from toMicros() go to the encoder as they are, and packet times come back in the
    // same unit.
    encoding.timeBase = kMicros;
    encoding.frameRate = settings.expectedFrameRate;
    encoding.bitRate = bitRate;
    encoding.constrainedBitRate = true;
    // The limit in frames is rounded down so as not to exceed the time: 2 s at 29.97 frames/s
    // gives 59. At least 1 remains when the product is below one frame.
    encoding.keyFrameInterval = std::max(1, int(std::floor(settings.maxKeyFrameIntervalSeconds * settings.expectedFrameRate)));
    // By the pictures' own times: they need not come at the expected rate.
    encoding.keyFrameSeconds = settings.maxKeyFrameIntervalSeconds;
    encoding.profile = encoderProfile(settings.profile);
    encoding.noReordering = true;
    // Puts the parameter sets into the extradata, where decoderConfiguration() reads them.
    encoding.globalHeader = true;
    encoding.preset = liveEncoderPreset();
    // The callback holds `this`, so the object must stay at its address once built.
    m_encoder = std::make_unique<VideoEncoder>(encoding, [this](AVPacket& packet) { handle(packet); });
}

QByteArray StreamVideoEncoder::decoderConfiguration() const
{
    return avcDecoderConfiguration(m_encoder->extradata());
}

void StreamVideoEncoder::encode(const SharedYuv420& picture, double seconds)
{
    // Keeps timestamps strictly rising: two pictures at 0.5 s get 500000 and 500001. As m_lastPts
    // starts at -1, a first picture with a negative time gets 0.
    const int64_t pts = std::max(toMicros(seconds), m_lastPts + 1);
    m_lastPts = pts;
    if (picture.picture().size() == m_settings.size)
        m_encoder->encode(picture, pts);
    else
        m_encoder->encode(m_fitter.fit(picture.picture(), m_settings.size, m_settings.scalingMode), pts);
}

void StreamVideoEncoder::handle(AVPacket& packet)
{
    EncodedPacket out;
    out.kind = EncodedPacket::Kind::video;
    out.data = annexBToAvcc(packet.data, std::size_t(packet.size));
    out.ptsMicros = packet.pts;
    // With no reordering, decoding order is presentation order, so pts can stand in for a missing
    // dts.
    out.dtsMicros = packet.dts == AV_NOPTS_VALUE ? packet.pts : packet.dts;
    out.keyFrame = packet.flags & AV_PKT_FLAG_KEY;
    if (!out.data.isEmpty())
        m_onPacket(std::move(out));
}

// ------------------------------------------------------------------ audio

StreamAudioEncoder::StreamAudioEncoder(const LiveAudioSettings& settings, PacketHandler onPacket, std::optional<double> start)
    : m_settings(settings)
    , m_onPacket(std::move(onPacket))
    , m_sampleRate(settings.sampleRate > 0 ? settings.sampleRate : kMixerSampleRate)
    , m_channels(settings.channels)
    , m_timeline(kMixerSampleRate, kMixerChannels)
{
    if (start)
        m_timeline.setStart(*start);
    // Input and output share one channel layout here, because convert() has already reduced the
    // channels; only the rate changes.
    if (m_sampleRate != kMixerSampleRate) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, m_channels);
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, m_sampleRate, &layout, AV_SAMPLE_FMT_FLT,
                kMixerSampleRate, 0, nullptr) < 0
            || !resampler)
            throw std::bad_alloc();
        // Ownership is taken before swr_init(), so the context is freed if that fails.
        m_resampler.reset(resampler);
        if (swr_init(resampler) < 0)
            throw std::bad_alloc();
    }
    MediaWriter::AudioSettings encoding;
    encoding.codec = MediaWriter::AudioCodec::aac;
    encoding.sampleRate = m_sampleRate;
    encoding.channels = m_channels;
    encoding.bitRate = settings.bitRate;
    AudioEncoder::Options options;
    options.globalHeader = true;
    m_encoder = std::make_unique<AudioEncoder>(encoding, options, [this](AVPacket& packet) { handle(packet); });
}

StreamAudioEncoder::~StreamAudioEncoder() = default;

void StreamAudioEncoder::append(const float* interleaved, std::size_t frames, double seconds)
{
    m_placed.clear();
    m_timeline.place(interleaved, frames, seconds, m_placed);
    if (m_placed.empty())
        return;
    convert(m_placed);
}

// Channels come first, then the rate, so that mono sound is resampled as one channel. Any count
// but 1 passes the stereo samples on as they are, so the settings must ask for one or two
// channels.
void StreamAudioEncoder::convert(const std::vector<float>& mixer)
{
    const std::size_t frames = mixer.size() / kMixerChannels;
    const std::vector<float>* channelled = &mixer;
    if (m_channels == 1) {
        m_channelled.resize(frames);
        // A left sample of 0.4 and a right one of 0.2 give 0.3 with downmix and 0.4 without.
        for (std::size_t i = 0; i < frames; ++i)
            m_channelled[i] = m_settings.downmix ? 0.5f * (mixer[2 * i] + mixer[2 * i + 1]) : mixer[2 * i];
        channelled = &m_channelled;
    }
    if (!m_resampler) {
        m_encoder->append(channelled->data(), frames);
        return;
    }
    // An upper bound in frames per channel that includes what the resampler still holds from
    // earlier chunks, so it can exceed the plain rate ratio.
    const int capacity = swr_get_out_samples(m_resampler.get(), int(frames));
    if (capacity < 0)
        throw std::bad_alloc();
    m_resampled.resize(std::size_t(capacity) * std::size_t(m_channels));
    auto* out = reinterpret_cast<uint8_t*>(m_resampled.data());
    const auto* in = reinterpret_cast<const uint8_t*>(channelled->data());
    const int produced = swr_convert(m_resampler.get(), &out, capacity, &in, int(frames));
    // A short chunk may yield nothing yet, as the resampler holds samples back for its filter.
    if (produced > 0)
        m_encoder->append(m_resampled.data(), std::size_t(produced));
}

void StreamAudioEncoder::handle(AVPacket& packet)
{
    // Sample times from the timeline's start; the encoder's priming samples
    // (its delay) are not counted, so that its first packet starts there.
    const int64_t samples = packet.pts + m_encoder->context()->initial_padding;
    EncodedPacket out;
    out.kind = EncodedPacket::Kind::audio;
    out.data = QByteArray(reinterpret_cast<const char*>(packet.data), packet.size);
    // Rescaled from the running sample count, so rounding doesn't add up: at 48,000 Hz, 1024
    // samples give 21333 µs and 2048 give 42667. The rate is the encoder's, not the mixer's, since
    // pts counts encoded samples.
    out.ptsMicros = toMicros(m_timeline.start()) + av_rescale_q(samples, AVRational{1, m_sampleRate}, kMicros);
    out.dtsMicros = out.ptsMicros;
    out.keyFrame = true;
    m_onPacket(std::move(out));
}

} // namespace olvo::livekit_detail
