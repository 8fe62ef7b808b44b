/*
 * Builds the bodies of the audio, video and data messages that a publisher sends: a short header,
 * then the encoder's bytes unchanged. The two sequence headers carry the decoder configurations,
 * so they have to go out before the frames that depend on them. The metadata is a list of AMF0
 * values instead. The functions share no state, which is why the caller passes the channel count
 * again with each audio frame.
 */
#include "platform/rtmp/FlvTags.h"

#include "platform/rtmp/Amf0.h"
#include "platform/rtmp/RtmpChunks.h"

#include <algorithm>

namespace olvo::rtmp_detail {

namespace {

// The frame type fills the upper four bits of the first byte and the codec the lower four: 0x17
// for a key frame, 0x27 for an inter frame.
constexpr char kAvcCodec = 7;
constexpr char kKeyFrame = 1 << 4;
constexpr char kInterFrame = 2 << 4;
constexpr char kAvcSequenceHeader = 0;
constexpr char kAvcNalUnits = 1;
constexpr char kAacSequenceHeader = 0;
constexpr char kAacRaw = 1;

// AAC (10), "44 kHz" and 16 bits as FLV always states for AAC (the real rate
// is in the AudioSpecificConfig), and mono or stereo.
char aacSoundByte(int channels)
{
    // Stereo gives 0xaf and mono 0xae; more than two channels also set the stereo bit.
    return char((10 << 4) | (3 << 2) | (1 << 1) | (channels > 1 ? 1 : 0));
}

} // namespace

QByteArray flvVideoSequenceHeader(const QByteArray& avcDecoderConfiguration)
{
    QByteArray body;
    body.append(char(kKeyFrame | kAvcCodec)).append(kAvcSequenceHeader);
    // The offset field is there for a configuration too, but has no frame to shift, so it is zero.
    appendU24(body, 0);
    body.append(avcDecoderConfiguration);
    return body;
}

QByteArray flvVideoFrame(const EncodedPacket& packet)
{
    QByteArray body;
    body.reserve(packet.data.size() + 5);
    body.append(char((packet.keyFrame ? kKeyFrame : kInterFrame) | kAvcCodec)).append(kAvcNalUnits);
    // The field is a signed 24-bit number: the clamp keeps the range and the mask keeps the two's
    // complement bits. With pts 66700 and dts 33300 the offset is 33; an offset of -1 becomes
    // 0xffffff.
    const int64_t offsetMs = std::clamp<int64_t>((packet.ptsMicros - packet.dtsMicros) / 1000, -0x800000, 0x7fffff);
    appendU24(body, quint32(offsetMs) & 0xffffff);
    body.append(packet.data);
    return body;
}

QByteArray flvAudioSequenceHeader(const QByteArray& audioSpecificConfig, int channels)
{
    QByteArray body;
    body.append(aacSoundByte(channels)).append(kAacSequenceHeader).append(audioSpecificConfig);
    return body;
}

QByteArray flvAudioFrame(const EncodedPacket& packet, int channels)
{
    QByteArray body;
    body.reserve(packet.data.size() + 2);
    body.append(aacSoundByte(channels)).append(kAacRaw).append(packet.data);
    return body;
}

QByteArray flvMetadata(const StreamFormat& format)
{
    AmfObject meta;
    meta.ecmaArray = true;
    auto& p = meta.properties;
    // A track is described only when its decoder configuration exists, so an audio-only stream
    // states no width or height.
    if (!format.avcDecoderConfiguration.isEmpty()) {
        p.emplace_back(QStringLiteral("width"), double(format.size.width()));
        p.emplace_back(QStringLiteral("height"), double(format.size.height()));
        p.emplace_back(QStringLiteral("framerate"), format.frameRate);
        p.emplace_back(QStringLiteral("videocodecid"), double(kAvcCodec));
        // Bit rates are stated in kilobits: 2500000 becomes 2500.
        p.emplace_back(QStringLiteral("videodatarate"), double(format.videoBitRate) / 1000);
    }
    if (!format.audioSpecificConfig.isEmpty()) {
        p.emplace_back(QStringLiteral("audiocodecid"), 10.0);
        p.emplace_back(QStringLiteral("audiodatarate"), double(format.audioBitRate) / 1000);
        p.emplace_back(QStringLiteral("audiosamplerate"), double(format.audioSampleRate));
        p.emplace_back(QStringLiteral("audiosamplesize"), 16.0);
        p.emplace_back(QStringLiteral("audiochannels"), double(format.audioChannels));
        p.emplace_back(QStringLiteral("stereo"), format.audioChannels > 1);
    }
    p.emplace_back(QStringLiteral("encoder"), QStringLiteral("Olvo Studio"));
    return encodeAmf0({"@setDataFrame", "onMetaData", AmfValue(std::move(meta))});
}

} // namespace olvo::rtmp_detail
