#pragma once

// Puts the packets of a stream's two encoders into one order (internal to
// platform/livekit).

#include "platform/livekit/EncodedPacket.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

namespace olvo::livekit_detail {

// Releases video and audio packets by decode time, so that a transport sees
// one rising clock although the encoders run on their own threads with
// their own delays. Nothing goes out before the first video packet (a key
// frame: where a viewer can start); audio that comes before it is held
// (however long the video encoder takes to hand over its first picture, up
// to `maxHoldMicros` of sound), and what is older than that packet is
// dropped. Once started, a track does not go out ahead of what the other
// track's encoder still holds while that track's input keeps up (told with
// expect(); up to `maxHoldMicros`), and a track that falls silent holds the
// other back at most `maxWaitMicros`. Not thread-safe: its owner locks.
class PacketInterleaver {
public:
    explicit PacketInterleaver(int64_t maxWaitMicros = 1'000'000, int64_t maxHoldMicros = 30'000'000);

    // Media at `dtsMicros` went into the encoder of `kind`: its packet will
    // come, however long the encoder looks ahead or its queue is.
    void expect(EncodedPacket::Kind kind, int64_t dtsMicros);
    // Takes a packet and appends the packets now due, in order, to `out`.
    void push(EncodedPacket packet, std::vector<EncodedPacket>& out);
    // The stream ends: appends every packet still held, in order (nothing
    // before the first picture went out, nothing goes out now).
    void drain(std::vector<EncodedPacket>& out);

private:
    struct Track {
        std::deque<EncodedPacket> queue;
        int64_t in = INT64_MIN;  // the latest media into its encoder
        int64_t out = INT64_MIN; // the latest packet out of it
    };

    void release(std::vector<EncodedPacket>& out);
    // Takes the packets of `track` that need not wait for `other` any more.
    void releaseAlone(Track& track, const Track& other, std::vector<EncodedPacket>& out);

    int64_t m_maxWait;
    int64_t m_maxHold;
    bool m_started = false;
    Track m_video;
    Track m_audio;
};

} // namespace olvo::livekit_detail
