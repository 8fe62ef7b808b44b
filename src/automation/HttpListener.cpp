#include "automation/HttpListener.h"

#include <QNetworkProxy>
#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace olvo {

namespace {

using namespace std::chrono_literals;

// After the system has run out of descriptors, accepting pauses this long
// and then goes on: the shortage passes as connections close.
constexpr auto acceptRetryDelay = 200ms;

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

// The oldest connection that can give way does so; false when none can.
bool HttpListener::makeRoom()
{
    const auto oldest = std::find_if(m_connections.begin(), m_connections.end(),
                                     [](const HttpConnection* connection) { return connection->canGiveWay(); });
    if (oldest == m_connections.end())
        return false;
    (*oldest)->giveWay();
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
    connection->deleteLater();
    reportDrainedWhenIdle();
}

void HttpListener::reportDrainedWhenIdle()
{
    if (m_stopped && m_connections.empty())
        emit drained();
}

} // namespace olvo
