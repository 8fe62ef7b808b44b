/*
 * Carries an answer from whichever thread holds the responder to the connection's event loop,
 * through a link whose mutex guards the pointer and the answered flag.
 */
#include "automation/HttpResponder.h"

#include "automation/HttpConnection.h"

#include <QMetaObject>

namespace olvo {

void HttpConnectionLink::deliver(HttpResponse response)
{
    const std::lock_guard lock(m_mutex);
    if (!m_connection || m_answered)
        return;
    // The first deliver or abandon wins: when the last responder goes after an answer, its abandon
    // finds this set and does nothing.
    m_answered = true;
    // The connection is the context: a posted call dies with it.
    HttpConnection* connection = m_connection;
    QMetaObject::invokeMethod(
        connection, [connection, response = std::move(response)] { connection->send(response); },
        Qt::QueuedConnection);
}

void HttpConnectionLink::abandon()
{
    const std::lock_guard lock(m_mutex);
    if (!m_connection || m_answered)
        return;
    m_answered = true;
    HttpConnection* connection = m_connection;
    QMetaObject::invokeMethod(connection, [connection] { connection->close(); }, Qt::QueuedConnection);
}

void HttpConnectionLink::detach()
{
    // Waits for a deliver or abandon that is just posting, so none uses the pointer afterwards.
    const std::lock_guard lock(m_mutex);
    m_connection = nullptr;
}

HttpResponder::HttpResponder(std::shared_ptr<HttpConnectionLink> link)
    : m_state(std::make_shared<State>(std::move(link)))
{
}

void HttpResponder::respond(HttpResponse response) const
{
    m_state->link->deliver(std::move(response));
}

} // namespace olvo
