#pragma once

#include "platform/livekit/StreamSession.h"
#include "platform/rtmp/RtmpPublisherOptions.h"

#include <memory>

namespace olvo {

class RtmpPublisher;

// A stream session that publishes its LiveStream to one RTMP or RTMPS ingest
// URL: connect() publishes, then makes the publisher the stream's transport,
// so the stream starts encoding with a connection that takes its packets.
class RtmpSession : public StreamSession {
public:
    explicit RtmpSession(const QUrl& ingestUrl, RtmpPublisherOptions options = {});
    ~RtmpSession() override;

    std::shared_ptr<LiveStream> stream() const override { return m_stream; }
    // Fails with RtmpError, or with LiveStreamError when the stream's
    // encoders cannot start (the connection is then closed again).
    QFuture<void> connect(std::function<void()> onDrop) override;
    QFuture<void> close() override;

private:
    std::shared_ptr<LiveStream> m_stream;
    std::shared_ptr<RtmpPublisher> m_publisher;
};

} // namespace olvo
