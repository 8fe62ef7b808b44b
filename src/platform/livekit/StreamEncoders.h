#pragma once

// The encoders of one run of a live stream (internal to platform/livekit):
// mixer pictures and audio in, packets on the stream's clock out.

#include "platform/livekit/AudioTimeline.h"
#include "platform/livekit/EncodedPacket.h"
#include "platform/livekit/FrameFitter.h"
#include "platform/livekit/LiveStreamSettings.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/VideoEncoder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace olvo::livekit_detail {

// The mixers' audio: interleaved float at 48,000 Hz, two channels.
constexpr int kMixerSampleRate = 48000;
constexpr int kMixerChannels = 2;

using PacketHandler = std::function<void(EncodedPacket)>;

// The libx264 speed of the live encodes (the streams' and the recording's)
// on a machine with `processors` usable processors. The Both format with a
// recording runs three 1080p encodes at once beside the compositing and the
// captures: at 30 frames/s they take about 3.5 processors at veryfast, two
// thirds of that at superfast and under half at ultrafast. A machine with
// fewer than 8 processors gets a faster preset at the same size and bit
// rate rather than dropped frames.
QString liveEncoderPreset(int processors);
// The same for this process's processors.
QString liveEncoderPreset();

// H.264 for a live connection: the settings' profile, no B-frames (packets
// in presentation order), a key frame at least every
// maxKeyFrameIntervalSeconds of the pictures' own times, a bit rate held
// over every second that may change between pictures. Pictures of another
// size are fitted by the settings' scaling mode.
class StreamVideoEncoder {
public:
    // Throws MediaWriterError when libx264 cannot be opened.
    StreamVideoEncoder(const LiveVideoSettings& settings, int64_t bitRate, PacketHandler onPacket);

    // The AVCDecoderConfigurationRecord of the pictures to come.
    QByteArray decoderConfiguration() const;

    // Encodes a mixer picture shown at `seconds` on the stream's clock: a
    // picture of the stream's size with the conversion other encoders share,
    // another one fitted first. Throws MediaWriterError and whatever the
    // handler throws.
    void encode(const SharedYuv420& picture, double seconds);

    // Hands over the pictures the encoder still holds (its look-ahead); no
    // picture may follow.
    void finish() { m_encoder->flush(); }

    void setBitRate(int64_t bitRate) { m_encoder->setBitRate(bitRate); }
    int64_t bitRate() const { return m_encoder->bitRate(); }

private:
    void handle(AVPacket& packet);

    LiveVideoSettings m_settings;
    PacketHandler m_onPacket;
    std::unique_ptr<VideoEncoder> m_encoder;
    FrameFitter m_fitter;
    int64_t m_lastPts = -1;
};

// AAC of the settings' channels and rate from the mixers' audio (mono: the
// mean of both channels with downmix, else the left one), laid on the
// stream's clock by the chunks' times.
class StreamAudioEncoder {
public:
    // Throws MediaWriterError when the AAC encoder cannot be opened. With
    // `start`, the sound starts there on the stream's clock (silence up to
    // the first chunk); without, at the first chunk.
    StreamAudioEncoder(const LiveAudioSettings& settings, PacketHandler onPacket, std::optional<double> start = {});
    ~StreamAudioEncoder();

    QByteArray audioSpecificConfig() const { return m_encoder->extradata(); }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // Encodes a chunk of mixer audio starting at `seconds` on the stream's
    // clock (what lies before 0 is cut off). Throws MediaWriterError and
    // whatever the handler throws.
    void append(const float* interleaved, std::size_t frames, double seconds);
    // Hands over the sound the encoder still holds; no chunk may follow.
    void finish() { m_encoder->flush(); }

private:
    void convert(const std::vector<float>& mixer);
    void handle(AVPacket& packet);

    LiveAudioSettings m_settings;
    PacketHandler m_onPacket;
    int m_sampleRate = kMixerSampleRate;
    int m_channels = kMixerChannels;
    AudioTimeline m_timeline;
    media_detail::SwrPtr m_resampler;
    std::unique_ptr<AudioEncoder> m_encoder;
    std::vector<float> m_placed;
    std::vector<float> m_channelled;
    std::vector<float> m_resampled;
};

} // namespace olvo::livekit_detail
