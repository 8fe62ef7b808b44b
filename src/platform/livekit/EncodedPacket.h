#pragma once

#include <QByteArray>
#include <QSize>

#include <cstdint>

namespace olvo {

struct EncodedPacket {
    enum class Kind { video, audio };
    Kind kind = Kind::video;
    QByteArray data;        // video: AVCC (4-byte big-endian length before each NAL unit, no parameter sets);
                            // audio: one raw AAC frame (no ADTS header)
    int64_t dtsMicros = 0;  // on the stream's clock: 0 at the first packet the stream sends
    int64_t ptsMicros = 0;
    bool keyFrame = false;  // video: an IDR frame; audio: always true
};
struct StreamFormat {       // sent before the first packet and whenever it changes
    QByteArray avcDecoderConfiguration; // AVCDecoderConfigurationRecord (the "avcC" box body)
    QByteArray audioSpecificConfig;     // AAC AudioSpecificConfig
    QSize size;
    double frameRate = 30;
    int audioSampleRate = 48000;
    int audioChannels = 2;
    int64_t videoBitRate = 0;
    int64_t audioBitRate = 0;
};

} // namespace olvo
