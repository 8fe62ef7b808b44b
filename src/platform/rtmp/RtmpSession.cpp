#include "platform/rtmp/RtmpSession.h"

#include "platform/livekit/LiveStream.h"
#include "platform/rtmp/RtmpPublisher.h"

namespace olvo {

RtmpSession::RtmpSession(const QUrl& ingestUrl, RtmpPublisherOptions options)
    : m_stream(std::make_shared<LiveStream>())
    , m_publisher(std::make_shared<RtmpPublisher>(ingestUrl, std::move(options)))
{
}

RtmpSession::~RtmpSession()
{
    // The stream may outlive the session (its mixer still holds it): it
    // must not send into a publisher that is gone.
    m_stream->setTransport(nullptr);
}

QFuture<void> RtmpSession::connect(std::function<void()> onDrop)
{
    // Runs on the publisher's thread as soon as publishing has started; a
    // failure to connect passes through untouched.
    // The publisher is held weakly: a session destroyed while connecting
    // takes its publisher along (failing this future) instead of keeping it
    // alive through its own continuation.
    return m_publisher->connect(std::move(onDrop))
        .then(QtFuture::Launch::Sync, [stream = m_stream, weakPublisher = std::weak_ptr<RtmpPublisher>(m_publisher)] {
            const std::shared_ptr<RtmpPublisher> publisher = weakPublisher.lock();
            if (!publisher)
                throw RtmpError(RtmpError::Kind::invalidState, RtmpError::Step::publish, {},
                    QStringLiteral("the session was closed while connecting"));
            try {
                stream->setTransport(publisher);
            } catch (...) {
                publisher->close();
                throw;
            }
        });
}

QFuture<void> RtmpSession::close()
{
    m_stream->setTransport(nullptr);
    return m_publisher->close();
}

} // namespace olvo
