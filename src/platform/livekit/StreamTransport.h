#pragma once

#include "platform/livekit/EncodedPacket.h"

#include <cstdint>

namespace olvo {

struct TransportHealth {
    int64_t queuedBytes = 0;     // accepted, not yet written to the socket
    double queuedSeconds = 0;    // media time the queue spans
    int64_t droppedFrames = 0;   // cumulative: video frames dropped because the connection fell behind
    int64_t sentBytes = 0;       // cumulative
};
class StreamTransport {
public:
    virtual ~StreamTransport() = default;
    // Both are called from the stream's encoder threads and never block on the network:
    // the transport queues, and when its queue outgrows its bound it drops whole video
    // frames up to the next key frame (audio is kept while there is room).
    virtual void sendFormat(const StreamFormat& format) = 0;
    virtual void send(EncodedPacket packet) = 0;
    virtual TransportHealth health() const = 0;  // thread-safe
};

} // namespace olvo
