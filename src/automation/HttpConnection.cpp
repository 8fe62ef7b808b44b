#include "automation/HttpConnection.h"

#include "automation/HttpWire.h"

#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

namespace olvo {

HttpConnection::HttpConnection(UniqueFd fd, HttpHandler handler, const HttpConnectionOptions& options,
                               QObject* parent)
    : QObject(parent)
    , m_fd(std::move(fd))
    , m_handler(std::move(handler))
    , m_options(options)
    , m_readNotifier(m_fd.get(), QSocketNotifier::Read)
    , m_writeNotifier(m_fd.get(), QSocketNotifier::Write)
{
    ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
    m_writeNotifier.setEnabled(false);
    connect(&m_readNotifier, &QSocketNotifier::activated, this, &HttpConnection::readable);
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::writeSome);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::close);
    m_timer.start(m_options.idleTimeout);
}

HttpConnection::~HttpConnection()
{
    if (m_link)
        m_link->detach();
}

void HttpConnection::readable()
{
    if (m_state == State::receiving)
        receive();
    else if (m_state == State::lingering)
        drain();
}

// Each successful read is one receive: the chunk is appended and the whole
// buffer parsed again.
void HttpConnection::receive()
{
    for (;;) {
        const qsizetype before = m_buffer.size();
        m_buffer.resize(before + HttpWire::receiveChunkBytes);
        const ssize_t count = ::recv(m_fd.get(), m_buffer.data() + before, HttpWire::receiveChunkBytes, 0);
        m_buffer.resize(before + qMax<qsizetype>(count, 0));
        if (count > 0) {
            evaluate(false);
            if (m_state != State::receiving)
                return;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The peer has finished sending, or the socket failed.
        evaluate(true);
        return;
    }
}

void HttpConnection::evaluate(bool peerFinished)
{
    HttpWire::Parsed parsed = HttpWire::parse(m_buffer);
    switch (parsed.outcome) {
    case HttpWire::Parsed::Outcome::complete:
        dispatch(std::move(parsed.request));
        return;
    case HttpWire::Parsed::Outcome::malformed:
        send(HttpResponse{.status = 400, .headers = {}, .body = {}});
        return;
    case HttpWire::Parsed::Outcome::incomplete:
        if (peerFinished || m_buffer.size() > HttpWire::maxRequestBytes)
            send(HttpResponse{.status = 400, .headers = {}, .body = {}});
        return;
    }
}

// Bytes after the request are never read: there is no second request.
void HttpConnection::dispatch(HttpRequest request)
{
    m_state = State::awaitingAnswer;
    m_timer.stop();
    m_readNotifier.setEnabled(false);
    m_buffer = QByteArray();
    m_link = std::make_shared<HttpConnectionLink>(this);
    HttpResponder responder(m_link);
    QThreadPool::globalInstance()->start(
        [handler = m_handler, request = std::move(request), responder]() mutable {
            try {
                handler(std::move(request), responder);
            } catch (...) {
                // The handler failed before answering: the responder's last
                // copy going away closes the connection.
            }
        });
}

void HttpConnection::send(const HttpResponse& response)
{
    if (m_state != State::receiving && m_state != State::awaitingAnswer)
        return;
    m_state = State::sending;
    m_timer.stop();
    m_readNotifier.setEnabled(false);
    m_buffer = QByteArray();
    m_outgoing = HttpWire::serialize(response);
    m_sent = 0;
    writeSome();
}

void HttpConnection::writeSome()
{
    if (m_state != State::sending)
        return;
    while (m_sent < m_outgoing.size()) {
        const ssize_t count =
            ::send(m_fd.get(), m_outgoing.constData() + m_sent, size_t(m_outgoing.size() - m_sent), MSG_NOSIGNAL);
        if (count >= 0) {
            m_sent += count;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier.setEnabled(true);
            return;
        }
        close();
        return;
    }
    m_writeNotifier.setEnabled(false);
    m_outgoing = QByteArray();
    // Finish our side, then read and drop whatever the peer still sends until
    // it closes, so that unread bytes never turn the close into a reset that
    // could destroy the answer in flight.
    ::shutdown(m_fd.get(), SHUT_WR);
    m_state = State::lingering;
    m_timer.start(m_options.lingerTimeout);
    m_readNotifier.setEnabled(true);
}

void HttpConnection::drain()
{
    char scratch[16384];
    for (;;) {
        const ssize_t count = ::recv(m_fd.get(), scratch, sizeof scratch, 0);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        close();
        return;
    }
}

void HttpConnection::close()
{
    if (m_state == State::closed)
        return;
    m_state = State::closed;
    m_timer.stop();
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    if (m_link)
        m_link->detach();
    m_fd.reset();
    emit closed(this);
}

} // namespace olvo
