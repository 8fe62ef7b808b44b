#pragma once

// Real H.264 and AAC packets for the publishing tests: a file made by the
// ffmpeg command (a moving test picture and a tone), read back into the
// packets and decoder configurations an encoder hands a transport.

#include "platform/livekit/EncodedPacket.h"
#include "platform/livekit/StreamTransport.h"

#include <QJsonObject>
#include <QSize>
#include <QString>

#include <vector>

namespace olvo::test {

struct TestStream {
    StreamFormat format;
    std::vector<EncodedPacket> packets; // in decoding order, video and audio interleaved
    int videoFrames = 0;
};

// Empty packets (and a test failure) when the media cannot be made.
TestStream makeTestStream(QSize size, int frameRate, double seconds);

// Hands the format and every packet over, at `speed` times real time (0: at once).
void feed(StreamTransport& transport, const TestStream& stream, double speed);

// What ffprobe reads from a recorded file: each stream's entry by its
// codec type ("video", "audio"), with nb_read_frames counted.
struct ProbedFile {
    bool ok = false;
    QJsonObject video;
    QJsonObject audio;
    QString error;
};
ProbedFile probe(const QString& path);

// The presentation times (seconds) of the file's video packets, in time
// order; empty (and a test failure) when ffprobe cannot read them.
std::vector<double> videoPacketTimes(const QString& path);

// The file the test ingest's "record" application wrote for a stream name,
// once it is closed and holds at least `videoFrames` pictures (at most 10 s
// after the stream ended); empty when there is none.
QString recordedFile(const QString& streamName, int videoFrames);

// The rate "30/1" or "1000/33" as a number.
double rate(const QString& fraction);

} // namespace olvo::test
