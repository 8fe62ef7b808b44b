#pragma once

// The audio encoder of the platform (AAC or PCM through libavcodec), shared
// by the media writer and the live kit's streams. Platform code only: it
// hands out FFmpeg packets.

#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaWriter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace olvo {

// Encodes interleaved float samples in whole encoder frames, handing every
// packet that comes out to a callback on the calling thread. Packet times
// count samples from the first one appended (AAC's first packets start
// before 0 by the encoder's delay, context()->initial_padding). One thread
// at a time.
class AudioEncoder {
public:
    using PacketHandler = std::function<void(AVPacket&)>;

    struct Options {
        bool globalHeader = false; // AAC: the AudioSpecificConfig in extradata()
    };

    // Throws MediaWriterError: invalidSettings, encoderUnavailable.
    AudioEncoder(const MediaWriter::AudioSettings& settings, const Options& options, PacketHandler onPacket);

    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Appends `frames` frames of the settings' channel count; whole encoder
    // frames are encoded at once, the rest waits for more. Throws
    // MediaWriterError (invalidInput, encodeFailed) and whatever the handler throws.
    void append(const float* interleaved, std::size_t frames);
    // Encodes what is left (a short last frame) and hands out every packet
    // the encoder still holds; nothing can be appended afterwards.
    void flush();

    int64_t framesIn() const { return m_framesIn; }
    const MediaWriter::AudioSettings& settings() const { return m_settings; }
    AVCodecContext* context() const { return m_codec.get(); }
    QByteArray extradata() const;

private:
    void encode(const float* interleaved, int frames);
    void send(const AVFrame* frame);

    MediaWriter::AudioSettings m_settings;
    PacketHandler m_onPacket;
    media_detail::CodecContextPtr m_codec;
    media_detail::PacketPtr m_packet;
    int m_frameSize = 4096;
    std::vector<float> m_pending; // interleaved, not yet encoded
    int64_t m_nextPts = 0;
    int64_t m_framesIn = 0;
};

} // namespace olvo
