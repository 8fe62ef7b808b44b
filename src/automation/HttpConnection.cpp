#include "automation/HttpConnection.h"

#include "automation/HttpWire.h"

#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>

namespace olvo {

namespace {

using namespace std::chrono_literals;

// Every receive of the server's thread lands here; a connection keeps only
// the bytes that were read.
char* receiveScratch()
{
    thread_local std::vector<char> scratch(static_cast<std::size_t>(HttpWire::receiveChunkBytes));
    return scratch.data();
}

// Reads and drops whatever the peer has sent so far, without waiting, so
// that closing does not turn into a reset that could destroy an answer in
// flight.
void discardReadable(int fd)
{
    for (;;) {
        const ssize_t count = ::recv(fd, receiveScratch(), std::size_t(HttpWire::receiveChunkBytes), MSG_DONTWAIT);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        return;
    }
}

// Writes an answer without a body with what the socket takes now; the peer
// gets the whole of it unless its side is full, which a peer that waits for
// an answer never is.
void answerAtOnce(int fd, int status)
{
    discardReadable(fd);
    HttpResponse response{.status = status, .headers = {}, .body = {}};
    // A refusal for want of room passes within a moment.
    if (status == 503)
        response.headers[QStringLiteral("Retry-After")] = QStringLiteral("1");
    const QByteArray bytes = HttpWire::serialize(response);
    ssize_t count;
    do {
        count = ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    ::shutdown(fd, SHUT_WR);
}

} // namespace

HttpConnection::HttpConnection(UniqueFd fd, HttpHandler handler, const HttpConnectionOptions& options,
                               std::chrono::milliseconds waited, QObject* parent)
    : QObject(parent)
    , m_fd(std::move(fd))
    , m_handler(std::move(handler))
    , m_options(options)
    , m_waited(std::max(waited, 0ms))
    , m_readNotifier(m_fd.get(), QSocketNotifier::Read)
    , m_writeNotifier(m_fd.get(), QSocketNotifier::Write)
{
    m_age.start();
    ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) | O_NONBLOCK);
    m_writeNotifier.setEnabled(false);
    connect(&m_readNotifier, &QSocketNotifier::activated, this, &HttpConnection::readable);
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::writeSome);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    armReceiveTimer();
}

HttpConnection::~HttpConnection()
{
    if (m_link)
        m_link->detach();
}

std::chrono::milliseconds HttpConnection::standingFor(int fd)
{
    // The kernel stamps a connection when its handshake completes and again
    // whenever data arrives.
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < socklen_t(offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv))
        return 0ms;
    return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

bool HttpConnection::requestArrived(int fd)
{
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0 || queued <= 0)
        return false;
    QByteArray bytes(std::min<qsizetype>(queued, HttpWire::maxRequestBytes + HttpWire::receiveChunkBytes),
                     Qt::Uninitialized);
    ssize_t count;
    do {
        count = ::recv(fd, bytes.data(), std::size_t(bytes.size()), MSG_PEEK | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return false;
    bytes.truncate(count);
    if (bytes.indexOf(HttpWire::headTerminator) < 0)
        return false;
    return HttpWire::parse(bytes).outcome != HttpWire::Parsed::Outcome::incomplete;
}

void HttpConnection::refuse(UniqueFd fd, int status)
{
    answerAtOnce(fd.get(), status);
}

bool HttpConnection::awaitsHead() const
{
    return m_state == State::receiving && !m_reader.hasHead();
}

void HttpConnection::receivePending()
{
    if (m_state == State::receiving)
        receive();
}

void HttpConnection::giveWay()
{
    if (m_state == State::receiving)
        answerAtOnce(m_fd.get(), 408);
    close();
}

// Until the head is whole, the earlier of the two limits; then the limit of
// the whole request. Both count from connect.
void HttpConnection::armReceiveTimer()
{
    const std::chrono::milliseconds limit = m_reader.hasHead()
                                                ? m_options.requestTimeout
                                                : std::min(m_options.headTimeout, m_options.requestTimeout);
    m_timer.start(std::max(limit - age(), 0ms));
}

void HttpConnection::timedOut()
{
    switch (m_state) {
    case State::receiving:
        // A request that has arrived whole by now is answered, however long
        // it stood before it was read.
        // (A head that arrives only now sets the limit of the body.)
        receive();
        if (m_state == State::receiving && !m_timer.isActive())
            send(HttpResponse{.status = 408, .headers = {}, .body = {}});
        return;
    case State::sending:
    case State::lingering:
        close();
        return;
    case State::awaitingAnswer:
    case State::closed:
        return;
    }
}

void HttpConnection::readable()
{
    if (m_state == State::receiving)
        receive();
    else if (m_state == State::lingering)
        drain();
}

// Each successful read is one receive: the chunk is appended and the request
// read again.
void HttpConnection::receive()
{
    for (;;) {
        char* scratch = receiveScratch();
        const ssize_t count = ::recv(m_fd.get(), scratch, std::size_t(HttpWire::receiveChunkBytes), 0);
        if (count > 0) {
            const bool hadHead = m_reader.hasHead();
            HttpWire::Parsed parsed = m_reader.append(QByteArrayView(scratch, count));
            m_peakBytes = std::max(m_peakBytes, m_reader.bufferedBytes());
            evaluate(std::move(parsed), false);
            if (m_state != State::receiving)
                return;
            if (!hadHead && m_reader.hasHead())
                armReceiveTimer();
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The peer has finished sending, or the socket failed.
        evaluate(m_reader.append({}), true);
        return;
    }
}

void HttpConnection::evaluate(HttpWire::Parsed parsed, bool peerFinished)
{
    switch (parsed.outcome) {
    case HttpWire::Parsed::Outcome::complete:
        dispatch(std::move(parsed.request));
        return;
    case HttpWire::Parsed::Outcome::malformed:
        send(HttpResponse{.status = parsed.status, .headers = {}, .body = {}});
        return;
    case HttpWire::Parsed::Outcome::incomplete:
        if (peerFinished || m_reader.bufferedBytes() > HttpWire::maxRequestBytes)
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
    m_reader.clear();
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
    m_readNotifier.setEnabled(false);
    m_reader.clear();
    m_outgoing = HttpWire::serialize(response);
    m_peakBytes = std::max(m_peakBytes, m_outgoing.size());
    m_sent = 0;
    m_timer.start(m_options.sendTimeout);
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
    emit answered(this);
}

void HttpConnection::drain()
{
    for (;;) {
        const ssize_t count = ::recv(m_fd.get(), receiveScratch(), std::size_t(HttpWire::receiveChunkBytes), 0);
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
    m_reader.clear();
    m_outgoing = QByteArray();
    if (m_link)
        m_link->detach();
    m_fd.reset();
    emit closed(this);
}

} // namespace olvo
