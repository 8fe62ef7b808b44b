#pragma once

#include "platform/livekit/StreamTransport.h"
#include "platform/rtmp/RtmpError.h"
#include "platform/rtmp/RtmpPublisherOptions.h"

#include <QFuture>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace olvo {

class RtmpSendQueue;
namespace rtmp_detail {
class RtmpConnection;
}

// Publishes one stream to an RTMP or RTMPS ingest URL (the server URL, "/"
// and the stream key). The connection lives on a thread of its own
// ("com.olvo.rtmp") with its own event loop; nothing here blocks on the
// network. Media handed over (sendFormat, send) waits in a bounded queue
// until the socket takes it; a connection slower than the encoders loses
// whole video frames up to the next key frame, never memory.
//
// One connection per publisher: connect once, then close (or destroy). The
// futures fail with RtmpError; nothing the publisher reports or logs carries
// the URL or the stream key.
class RtmpPublisher : public StreamTransport {
public:
    explicit RtmpPublisher(const QUrl& ingestUrl, RtmpPublisherOptions options = {});
    ~RtmpPublisher() override;

    RtmpPublisher(const RtmpPublisher&) = delete;
    RtmpPublisher& operator=(const RtmpPublisher&) = delete;

    // Resolves once the server has started publishing; fails with RtmpError.
    // `onDrop` is called at most once, on the publisher's thread, when the
    // published connection is lost or stops answering; never after close().
    QFuture<void> connect(std::function<void()> onDrop);
    // Sends what is queued, unpublishes and hangs up. Never fails; resolves
    // when the connection is closed.
    QFuture<void> close();

    void sendFormat(const StreamFormat& format) override;
    void send(EncodedPacket packet) override;
    TransportHealth health() const override;

private:
    void poke();

    std::shared_ptr<RtmpSendQueue> m_queue;
    QThread* m_thread = nullptr;
    rtmp_detail::RtmpConnection* m_connection = nullptr;
    std::atomic<bool> m_pokePending{false};
};

} // namespace olvo
