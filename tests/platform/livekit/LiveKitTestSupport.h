#pragma once

// What the stream and recorder tests share: a transport that keeps what it
// is sent, generated pictures and sound fed as a mixer feeds its outputs,
// and decoders that tell what came out.

#include "platform/gpu/BgraImage.h"
#include "platform/livekit/MixerOutput.h"
#include "platform/livekit/StreamTransport.h"

#include <QSize>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace olvo::test {

// Keeps the format and the packets it is sent, in order; its health is
// whatever the test makes it answer.
class CollectingTransport : public StreamTransport {
public:
    using Event = std::variant<StreamFormat, EncodedPacket>;

    void sendFormat(const StreamFormat& format) override;
    void send(EncodedPacket packet) override;
    TransportHealth health() const override;

    void setHealth(std::function<TransportHealth()> health);
    std::vector<Event> events() const;
    std::vector<EncodedPacket> packets(EncodedPacket::Kind kind) const;
    std::optional<StreamFormat> lastFormat() const;
    int healthPolls() const;

private:
    mutable std::mutex m_lock;
    std::vector<Event> m_events;
    std::function<TransportHealth()> m_health;
    mutable int m_polls = 0;
};

// Pictures and a 440 Hz sine fed at their times as a mixer feeds an
// output: each picture, then the audio up to the next one in chunks of 480
// frames. The pictures are either grain that changes from picture to
// picture (costly to encode: the encoder's bit rate shows in its output) or
// a gradient that moves slowly (cheap, and without scene changes, so the
// encoder makes key frames only where it is told to).
class MixerFeed {
public:
    enum class Pictures { grain, gradient };

    explicit MixerFeed(QSize size, Pictures pictures = Pictures::grain, double frameRate = 30);

    // Feeds the stretch from `from` to `to` seconds of the mixer's clock.
    // With `dropped` (the output's count of dropped pictures), a picture the
    // output drops is handed over again until it is taken, so that the
    // output sees every picture however slow its encoder.
    void feed(MixerOutput& output, double from, double to, const std::function<int64_t()>& dropped = {});
    // A mixer that drops pictures (a busy machine): from now on the pictures
    // whose index `drops` names are never handed over; their sound is.
    void dropPictures(std::function<bool(int64_t index)> drops) { m_drops = std::move(drops); }

private:
    const BgraImage& picture(int64_t index);

    QSize m_size;
    Pictures m_pictures;
    double m_frameRate;
    std::vector<BgraImage> m_grain;
    BgraImage m_gradient;
    int64_t m_audioFrames = 0;
    std::function<bool(int64_t)> m_drops;
};

// The pictures a busy mixer drops (for MixerFeed::dropPictures at 30 a
// second): every second and a half it hands over a second of pictures, then
// stalls for half a second.
bool stallingMixerDrops(int64_t index);

struct DecodedVideo {
    int frames = 0;
    QSize size;
    std::vector<double> keyFrameSeconds;
    double lastSeconds = 0;
    int errors = 0;
};

// Decodes a stream's pictures with its format's decoder configuration.
DecodedVideo decodeStreamVideo(const StreamFormat& format, const std::vector<EncodedPacket>& packets);
// Decodes a stream's AAC with its format's AudioSpecificConfig; the number
// of sample frames out, -1 when the decoder cannot be opened. `peak`: the
// loudest sample of the first channel after the first tenth of a second;
// `firstSound`: the time of its first sample louder than −50 dBFS, -1 when none.
int64_t decodeStreamAudio(const StreamFormat& format, const std::vector<EncodedPacket>& packets, double* peak = nullptr,
                          double* firstSound = nullptr);

struct DecodedFile {
    bool opened = false;
    int videoFrames = 0;
    QSize size;
    double lastVideoSeconds = 0; // the last decoded picture's time
    std::vector<double> keyFrameSeconds; // the times of the key pictures, in order
    int64_t audioFrames = 0;
};

// Opens a media file (perhaps one still growing, or cut short) and decodes
// what it can of its first video and audio streams.
DecodedFile decodeFile(const QString& path);

} // namespace olvo::test
