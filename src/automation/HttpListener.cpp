#include "automation/HttpListener.h"

#include <QNetworkProxy>

#include <cerrno>

namespace olvo {

namespace {

// Connections accepted in one burst beyond the limit wait here; anything past
// this is closed at once.
constexpr std::size_t maxWaiting = 64;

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
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        emit failed(ListenerFailure{posixCode(error), errorString()});
    });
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

void HttpListener::incomingConnection(qintptr descriptor)
{
    UniqueFd fd{static_cast<int>(descriptor)};
    if (m_open < m_options.maxConnections)
        serve(std::move(fd));
    else if (m_waiting.size() < maxWaiting)
        m_waiting.push_back(std::move(fd));
    if (m_open >= m_options.maxConnections && isListening())
        pauseAccepting();
}

void HttpListener::serve(UniqueFd fd)
{
    ++m_open;
    auto* connection = new HttpConnection(std::move(fd), m_handler, m_options.connection, this);
    connect(connection, &HttpConnection::closed, this, &HttpListener::connectionClosed);
}

void HttpListener::connectionClosed(HttpConnection* connection)
{
    --m_open;
    connection->deleteLater();
    while (m_open < m_options.maxConnections && !m_waiting.empty()) {
        UniqueFd next = std::move(m_waiting.front());
        m_waiting.pop_front();
        serve(std::move(next));
    }
    if (m_open < m_options.maxConnections && isListening())
        resumeAccepting();
    reportDrainedWhenIdle();
}

void HttpListener::reportDrainedWhenIdle()
{
    if (m_stopped && m_open == 0 && m_waiting.empty())
        emit drained();
}

} // namespace olvo
