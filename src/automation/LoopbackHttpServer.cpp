/*
 * Runs an HttpListener on a thread of its own and passes its signals back to the thread that owns
 * the server object. The constructor moves the listener, connects it and starts the thread, so
 * later calls find an event loop to run in. Starting, stopping and deleting are then carried out
 * on the listener's thread.
 */
#include "automation/LoopbackHttpServer.h"

#include <QThread>

#include "automation/HttpListener.h"

#include <cerrno>

namespace olvo {

LoopbackHttpServer::LoopbackHttpServer(quint16 port, Handler handler, const Options& options, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_listener(new HttpListener(std::move(handler), options))
{
    m_thread.setObjectName(QString::fromLatin1(threadLabel));
    m_listener->moveToThread(&m_thread);
    connect(m_listener, &HttpListener::ready, this, &LoopbackHttpServer::listenerReady, Qt::QueuedConnection);
    connect(m_listener, &HttpListener::failed, this, &LoopbackHttpServer::listenerFailed, Qt::QueuedConnection);
    connect(m_listener, &HttpListener::drained, this, &LoopbackHttpServer::drained, Qt::QueuedConnection);
    m_thread.start();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    HttpListener* listener = m_listener;
    // Deletion has to happen while the thread's event loop still runs, so this waits for it before
    // quit().
    QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void LoopbackHttpServer::start()
{
    if (m_port == 0)
        throw std::system_error(EINVAL, std::generic_category());
    HttpListener* listener = m_listener;
    const quint16 port = m_port;
    QMetaObject::invokeMethod(listener, [listener, port] { listener->startListening(port); }, Qt::QueuedConnection);
}

void LoopbackHttpServer::stop()
{
    // Wait until the port is closed, so that a restart on the same port
    // right after this call cannot find it still taken.
    HttpListener* listener = m_listener;
    // A blocking queued call to the current thread would wait for itself for ever, hence the
    // direct call.
    if (listener->thread() == QThread::currentThread())
        listener->stopListening();
    else
        QMetaObject::invokeMethod(listener, [listener] { listener->stopListening(); }, Qt::BlockingQueuedConnection);
}

} // namespace olvo
