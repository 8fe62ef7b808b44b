/*
 * Runs an RTMP connection on a thread of its own and passes work to it as queued calls. Connecting
 * and closing each post a promise and return its future at once; media goes into a shared queue
 * first, and a poke then has the connection pump it. Destruction must delete the connection on its
 * own thread before that thread ends.
 */
#include "platform/rtmp/RtmpPublisher.h"

#include "platform/rtmp/RtmpConnection.h"
#include "platform/rtmp/RtmpSendQueue.h"
#include "platform/rtmp/RtmpUrl.h"

#include <QPromise>
#include <QThread>

namespace olvo {

RtmpPublisher::RtmpPublisher(const QUrl& ingestUrl, RtmpPublisherOptions options)
    : m_queue(std::make_shared<RtmpSendQueue>(options.queueLimits))
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("com.olvo.rtmp"));
    m_connection = new rtmp_detail::RtmpConnection(RtmpUrl::parse(ingestUrl), std::move(options), m_queue);
    m_connection->moveToThread(m_thread);
    m_thread->start();
}

RtmpPublisher::~RtmpPublisher()
{
    auto* connection = m_connection;
    if (QThread::currentThread() == m_thread) {
        // Released from its own thread (a drop callback held the last
        // reference): end there and let the thread wind down by itself.
        delete connection;
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        m_thread->quit();
        return;
    }
    // The connection's socket and timers belong to that thread, so they are deleted there. Calls
    // still queued for the connection go with it, so no waiting poke reaches a destroyed
    // publisher.
    QMetaObject::invokeMethod(connection, [connection] { delete connection; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QFuture<void> RtmpPublisher::connect(std::function<void()> onDrop)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(m_connection, [connection = m_connection, promise, onDrop = std::move(onDrop)]() mutable {
        connection->start(std::move(promise), std::move(onDrop));
    }, Qt::QueuedConnection);
    return future;
}

QFuture<void> RtmpPublisher::close()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(m_connection, [connection = m_connection, promise]() mutable {
        connection->close(std::move(promise));
    }, Qt::QueuedConnection);
    return future;
}

void RtmpPublisher::sendFormat(const StreamFormat& format)
{
    m_queue->pushFormat(format);
    poke();
}

void RtmpPublisher::send(EncodedPacket packet)
{
    if (m_queue->push(std::move(packet)))
        poke();
}

TransportHealth RtmpPublisher::health() const
{
    return m_queue->health();
}

void RtmpPublisher::poke()
{
    if (m_pokePending.exchange(true))
        return;
    QMetaObject::invokeMethod(m_connection, [this] {
        // Cleared before pumping, so media pushed during the pump posts another call. Cleared
        // afterwards, that push would find the flag still set and could be left waiting.
        m_pokePending = false;
        m_connection->pump();
    }, Qt::QueuedConnection);
}

} // namespace olvo
