#pragma once

// The H.264 encoder of the platform (libx264 through libavcodec), shared by
// the media writer and the live kit's streams and recorders. Platform code
// only: it hands out FFmpeg packets.

#include "platform/media/FfmpegHandles.h"
#include "platform/media/SharedYuv420.h"
#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace olvo {

// Converts BGRA pictures to 4:2:0 YUV (BT.709, video range) and encodes them,
// handing every packet that comes out to a callback on the calling thread.
// One thread at a time.
class VideoEncoder {
public:
    enum class Profile { high, main, baseline };

    struct Settings {
        QSize size;                          // both sides even, 2 to 16384
        AVRational timeBase{1, 600};         // of the pictures' times and the packets
        double frameRate = 30;               // nominal: rate control and the default key-frame spacing
        int64_t bitRate = 0;                 // bits per second; 0: constant quality
        // With a bit rate: hold every second to it (a one-second buffer at that
        // rate), as a live connection needs; the bit rate may then change
        // between pictures (setBitRate).
        bool constrainedBitRate = false;
        int keyFrameInterval = 0;            // the most pictures between key frames; 0: the encoder's default
        // The most time between key frames by the pictures' own times, also
        // when pictures come further apart than the frame rate says (a
        // mixer that drops some); 0: by the count of pictures alone. With it,
        // the encoder asks for every periodic key frame itself, by time and
        // by keyFrameInterval, and libx264's own limit lies one picture
        // beyond: libx264 never reaches it, so it never turns a key frame
        // asked for at its limit into a plain I picture.
        double keyFrameSeconds = 0;
        QString preset = QStringLiteral("veryfast");
        Profile profile = Profile::high;
        bool noReordering = false;           // no B-frames: packets in presentation order, dts == pts
        bool globalHeader = false;           // parameter sets in extradata() instead of the stream
        int threads = 0;                     // 0: MediaWriter::videoEncoderThreads()
    };

    using PacketHandler = std::function<void(AVPacket&)>;

    // Opens libx264. Throws MediaWriterError: invalidSettings (a bad size,
    // rate or bit rate), encoderUnavailable.
    VideoEncoder(const Settings& settings, PacketHandler onPacket);

    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Encodes a picture of the encoder's size shown at `pts` (in the time
    // base, after the previous one); `keyFrame` makes it an IDR picture.
    // Throws MediaWriterError (invalidInput, encodeFailed) and whatever the
    // packet handler throws.
    void encode(const VideoFrame& picture, int64_t pts, bool keyFrame = false);
    // The same for a picture whose conversion other encoders share: converted
    // here only when no encoder did it before.
    void encode(const SharedYuv420& picture, int64_t pts, bool keyFrame = false);
    // Hands out every packet the encoder still holds; nothing can be encoded
    // afterwards.
    void flush();

    // The bit rate of the pictures encoded from now on. Only with a
    // constrained bit rate; ignored otherwise.
    void setBitRate(int64_t bitRate);
    int64_t bitRate() const;

    const Settings& settings() const { return m_settings; }
    AVCodecContext* context() const { return m_codec.get(); }
    // The parameter sets in Annex B form (with a global header), else empty.
    QByteArray extradata() const;

private:
    void send(const AVFrame* frame);
    void checkSize(QSize size) const;
    // Whether the picture at `pts` is to be a key frame (asked for, or due
    // by keyFrameSeconds or, with it, by the count), noting it.
    bool takesKeyFrame(int64_t pts, bool asked);
    // A key packet came out of libx264 (one it chose itself included).
    void noteKeyPacket(int64_t pts);

    Settings m_settings;
    PacketHandler m_onPacket;
    media_detail::CodecContextPtr m_codec;
    media_detail::FramePtr m_picture;
    media_detail::FramePtr m_shared; // a reference to a shared conversion while it is sent
    media_detail::PacketPtr m_packet;
    PacketHandler m_noteKeyFrames; // m_onPacket, after noting a key packet's time
    // Of keyFrameSeconds: the time of the latest key frame, the latest
    // pictures' times and their gaps to the picture before (newest last),
    // and the previous picture's time.
    std::optional<int64_t> m_lastKeyPts;
    std::deque<std::pair<int64_t, int64_t>> m_gaps;
    std::optional<int64_t> m_lastPicturePts;
    // Of keyFrameSeconds too: the most pictures between key frames, and the
    // times of the pictures sent since the latest key frame known here.
    int m_keyFrameCount = 0;
    std::deque<int64_t> m_sinceKey;
};

} // namespace olvo
