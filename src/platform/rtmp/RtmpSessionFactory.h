#pragma once

#include "platform/livekit/StreamSession.h"
#include "platform/rtmp/RtmpPublisherOptions.h"

namespace olvo {

// Makes the sessions of "rtmp" and "rtmps" ingest URLs, for the shared
// session-builder factory. Publishing only: a play session is none.
class RtmpSessionFactory : public StreamSessionFactory {
public:
    explicit RtmpSessionFactory(RtmpPublisherOptions options = {});

    QStringList schemes() const override;
    // None for another scheme or the play mode; throws
    // SessionBuilderError(illegalArgument) for an rtmp URL without an
    // application or a stream key.
    std::unique_ptr<StreamSession> makeSession(const QUrl& url, SessionMode mode) override;

private:
    RtmpPublisherOptions m_options;
};

} // namespace olvo
