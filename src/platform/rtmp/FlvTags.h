#pragma once

// The bodies of the FLV tags that RTMP carries as audio, video and data
// messages: H.264 (AVC) and AAC with their decoder configurations, and the
// stream's metadata.

#include "platform/livekit/EncodedPacket.h"

#include <QByteArray>

namespace olvo::rtmp_detail {

QByteArray flvVideoSequenceHeader(const QByteArray& avcDecoderConfiguration);
// An AVCC frame; the composition offset (pts − dts) in milliseconds.
QByteArray flvVideoFrame(const EncodedPacket& packet);
QByteArray flvAudioSequenceHeader(const QByteArray& audioSpecificConfig, int channels);
QByteArray flvAudioFrame(const EncodedPacket& packet, int channels);
// "@setDataFrame", "onMetaData" and the stream's description.
QByteArray flvMetadata(const StreamFormat& format);

} // namespace olvo::rtmp_detail
