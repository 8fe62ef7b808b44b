#include "automation/HttpListener.h"

#include "platform/system/FreeMemory.h"

#include <QNetworkProxy>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace olvo {

namespace {

using namespace std::chrono_literals;

// After the system has run out of descriptors, accepting pauses this long
// and then goes on: the shortage passes as connections close.
constexpr auto acceptRetryDelay = 200ms;

// A request or answer this large was built in blocks that the allocator
// keeps once freed; a while after the first one closes, the free memory goes
// back to the system, so that a burst of them leaves nothing behind.
constexpr qsizetype largeExchangeBytes = 1024 * 1024;
constexpr auto releaseDelay = 1s;

std::error_code posixCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return std::make_error_code(std::errc::address_in_use);
    case QAbstractSocket::SocketAccessError:
        return std::make_error_code(std::errc::permission_denied);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return std::make_error_code(std::errc::address_not_available);
    case QAbstractSocket::SocketResourceError:
        return std::make_error_code(std::errc::too_many_files_open);
    default:
        return {};
    }
}

} // namespace

HttpListener::HttpListener(HttpHandler handler, const LoopbackHttpServerOptions& options)
    : m_handler(std::move(handler))
    , m_options(options)
{
    setProxy(QNetworkProxy::NoProxy);
    connect(this, &QTcpServer::acceptError, this, &HttpListener::acceptFailed);
    // A child, so that it moves to the server's thread with the listener.
    m_releaseTimer.setParent(this);
    m_releaseTimer.setSingleShot(true);
    m_releaseTimer.setInterval(releaseDelay);
    connect(&m_releaseTimer, &QTimer::timeout, this, [] { releaseFreeMemory(); });
}

void HttpListener::startListening(quint16 port)
{
    if (listen(QHostAddress::LocalHost, port))
        emit ready();
    else
        emit failed(ListenerFailure{posixCode(serverError()), errorString()});
}

void HttpListener::stopListening()
{
    if (m_stopped)
        return;
    m_stopped = true;
    close();
    reportDrainedWhenIdle();
}

void HttpListener::acceptFailed(QAbstractSocket::SocketError error)
{
    // Qt has paused accepting. Running out of descriptors is passing; any
    // other error ends the listener.
    if (error == QAbstractSocket::SocketResourceError) {
        QTimer::singleShot(acceptRetryDelay, this, [this] {
            if (isListening())
                resumeAccepting();
        });
        return;
    }
    emit failed(ListenerFailure{posixCode(error), errorString()});
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    UniqueFd fd{static_cast<int>(descriptor)};
    if (int(m_connections.size()) >= m_options.maxConnections && !makeRoom()) {
        HttpConnection::refuse(std::move(fd), 503);
        return;
    }
    serve(std::move(fd));
}

// A place for one more connection; false when there is none.
bool HttpListener::makeRoom()
{
    // In a burst, connections are accepted before their requests are read:
    // each first takes what its peer has already sent, so that a request that
    // arrived whole is served rather than made to give way. (A connection
    // that ends on reading leaves the list; the copy keeps the walk valid.)
    const std::vector<HttpConnection*> open(m_connections.begin(), m_connections.end());
    for (HttpConnection* connection : open)
        connection->receivePending();
    if (int(m_connections.size()) < m_options.maxConnections)
        return true;
    // One that was answered and only waits for its peer to close goes first;
    // then the oldest still waiting for its request.
    auto chosen = std::find_if(m_connections.begin(), m_connections.end(),
                               [](const HttpConnection* connection) { return connection->isLingering(); });
    if (chosen == m_connections.end())
        chosen = std::find_if(m_connections.begin(), m_connections.end(),
                              [](const HttpConnection* connection) { return connection->canGiveWay(); });
    if (chosen == m_connections.end())
        return false;
    (*chosen)->giveWay();
    return true;
}

void HttpListener::serve(UniqueFd fd)
{
    auto* connection = new HttpConnection(std::move(fd), m_handler, m_options.connection, this);
    m_connections.push_back(connection);
    connect(connection, &HttpConnection::closed, this, &HttpListener::connectionClosed);
}

void HttpListener::connectionClosed(HttpConnection* connection)
{
    m_connections.remove(connection);
    // The handler has let go of the request by then; the delay covers the
    // last copies of the answer.
    if (connection->peakBytes() >= largeExchangeBytes && !m_releaseTimer.isActive())
        m_releaseTimer.start();
    connection->deleteLater();
    reportDrainedWhenIdle();
}

void HttpListener::reportDrainedWhenIdle()
{
    if (m_stopped && m_connections.empty())
        emit drained();
}

} // namespace olvo
