#pragma once

// Puts the packets of a stream's two encoders into one order (internal to
// platform/livekit).

#include "platform/livekit/EncodedPacket.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace olvo::livekit_detail {

// Releases video and audio packets by decode time, so that a transport sees
// one rising clock although the encoders run on their own threads with
// their own delays. Nothing goes out before the first video packet (a key
// frame: where a viewer can start); audio that comes before it is held, and
// what is older than that packet is dropped. A track that falls silent
// holds the other back at most `maxWaitMicros`. Not thread-safe: its owner
// locks.
class PacketInterleaver {
public:
    explicit PacketInterleaver(int64_t maxWaitMicros = 1'000'000);

    // Takes a packet and appends the packets now due, in order, to `out`.
    void push(EncodedPacket packet, std::vector<EncodedPacket>& out);
    // The stream ends: appends every packet still held, in order (nothing
    // before the first picture went out, nothing goes out now).
    void drain(std::vector<EncodedPacket>& out);

private:
    void release(std::vector<EncodedPacket>& out);

    int64_t m_maxWait;
    bool m_started = false;
    std::deque<EncodedPacket> m_video;
    std::deque<EncodedPacket> m_audio;
};

} // namespace olvo::livekit_detail
