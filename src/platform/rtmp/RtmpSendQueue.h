#pragma once

#include "platform/livekit/EncodedPacket.h"
#include "platform/livekit/StreamTransport.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

namespace olvo {

// What the encoders have handed to a publisher and the connection has not
// written yet. It never grows without bound: a video frame that does not fit
// is dropped, and so is every video frame after it up to the next key frame
// that fits, so the server never gets a frame whose reference is missing.
// Audio has a reserve above the bound and is kept while that has room; a
// format (the decoder configurations) is always kept. Thread-safe.
class RtmpSendQueue {
public:
    struct Limits {
        int64_t maxBytes = 8 * 1024 * 1024;
        double maxSeconds = 4;              // media time between the oldest and newest queued packet
        int64_t audioReserveBytes = 256 * 1024;
    };
    using Item = std::variant<StreamFormat, EncodedPacket>;

    explicit RtmpSendQueue(Limits limits);
    RtmpSendQueue() : RtmpSendQueue(Limits{}) { }

    void pushFormat(const StreamFormat& format);
    // False when the packet was dropped.
    bool push(EncodedPacket packet);
    std::optional<Item> pop();
    // Drops everything queued and refuses what comes later (a closed or
    // dropped connection).
    void close();
    bool isClosed() const;

    TransportHealth health() const;
    // The connection reports what it wrote to the socket.
    void addSentBytes(int64_t bytes);

private:
    static int64_t sizeOf(const Item& item);
    double spanSeconds(int64_t newestDts) const;

    const Limits m_limits;
    mutable std::mutex m_lock;
    std::deque<Item> m_items;
    int64_t m_bytes = 0;
    int64_t m_dropped = 0;
    int64_t m_sent = 0;
    bool m_waitForKeyFrame = true; // until the first key frame, and after a new format
    bool m_dropping = false;       // from a dropped frame up to the next key frame that fits
    bool m_closed = false;
};

} // namespace olvo
