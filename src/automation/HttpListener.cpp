#include "automation/HttpListener.h"

#include "platform/system/FreeMemory.h"

#include <QFile>
#include <QNetworkProxy>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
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

// While a connection waits for a place, the listener accepts no more: the
// rest wait in the system's listen queue, which is made as long as the
// system allows, so that a burst of clients is queued rather than dropped.
// Nor does it take more than this many in one turn of the event loop: a
// client that opens a new connection for each one closed could keep the
// queue full for ever, and the answers, reads and timers of the connections
// already served wait for the turn to end.
constexpr int acceptsAtOnce = 30;
// While a connection waits for a place, how often it is looked at again for
// its request.
constexpr auto waitingRecheck = 20ms;

// Of the descriptors the process may open, those left for the rest of the
// program (media, devices, the window system) when the server holds all it
// may: a quarter, and never fewer than this.
constexpr rlim_t descriptorsKeptBack = 256;
// Each held connection costs a little memory as well; past this many the
// oldest late ones give way instead.
constexpr int mostConnectionsHeld = 4096;
constexpr int fewestConnectionsHeld = 32;

// How many connections the process can hold: its descriptor limit, less
// those open now and those kept back for the rest of the program. A limit
// below what the most connections need is raised first, as far as the
// system's hard limit allows (the program waits on descriptors with poll
// only, never with select, so descriptors past 1,024 are safe).
int connectionsTheProcessCanHold()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fewestConnectionsHeld;
    if (limit.rlim_cur == RLIM_INFINITY)
        return mostConnectionsHeld;
    rlim_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error))
        ++open;
    const rlim_t most = open + rlim_t(mostConnectionsHeld);
    const rlim_t wanted = most + std::max(descriptorsKeptBack, most / 3);
    if (limit.rlim_cur < wanted && limit.rlim_max > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const rlim_t keptBack = std::max(descriptorsKeptBack, limit.rlim_cur / 4);
    if (limit.rlim_cur <= open + keptBack)
        return fewestConnectionsHeld;
    return int(std::clamp<rlim_t>(limit.rlim_cur - open - keptBack, fewestConnectionsHeld, mostConnectionsHeld));
}

int longestListenQueue()
{
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool read = false;
    int length = 0;
    if (limit.open(QIODevice::ReadOnly))
        length = limit.readAll().trimmed().toInt(&read);
    return read && length > 0 ? length : SOMAXCONN;
}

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
    m_admitTimer.setParent(this);
    m_admitTimer.setSingleShot(true);
    connect(&m_admitTimer, &QTimer::timeout, this, &HttpListener::admitWaiting);
    setMaxPendingConnections(acceptsAtOnce);
}

void HttpListener::startListening(quint16 port)
{
    if (m_options.maxConnections <= 0)
        m_options.maxConnections = connectionsTheProcessCanHold();
    setListenBacklogSize(longestListenQueue());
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
    m_admitTimer.stop();
    if (m_waiting.isValid())
        HttpConnection::refuse(std::move(m_waiting), 503);
    reportDrainedWhenIdle();
}

void HttpListener::acceptFailed(QAbstractSocket::SocketError error)
{
    // Qt has paused accepting. Running out of descriptors is passing; any
    // other error ends the listener.
    if (error == QAbstractSocket::SocketResourceError) {
        QTimer::singleShot(acceptRetryDelay, this, [this] {
            if (!m_waiting.isValid())
                acceptAgain();
        });
        return;
    }
    emit failed(ListenerFailure{posixCode(error), errorString()});
}

void HttpListener::incomingConnection(qintptr descriptor)
{
    UniqueFd fd{static_cast<int>(descriptor)};
    if (m_acceptedThisTurn++ == 0) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_acceptedThisTurn = 0;
                if (!m_waiting.isValid())
                    acceptAgain();
            },
            Qt::QueuedConnection);
    }
    if (m_waiting.isValid()) {
        HttpConnection::refuse(std::move(fd), 503);
        return;
    }
    m_waitingStood = HttpConnection::standingFor(fd.get());
    m_waitingClock.start();
    m_waiting = std::move(fd);
    admitWaiting();
}

// Serves the connection that waits, refuses it, or keeps it waiting (and
// with it every later one) until a place comes free, a head is late or its
// request arrives.
void HttpListener::admitWaiting()
{
    if (m_admitting || !m_waiting.isValid())
        return;
    m_admitting = true;
    const Room room = makeRoom();
    m_admitting = false;
    switch (room) {
    case Room::made:
        m_admitTimer.stop();
        serve(std::move(m_waiting));
        acceptAgain();
        return;
    case Room::full:
    case Room::late:
        m_admitTimer.stop();
        HttpConnection::refuse(std::move(m_waiting), room == Room::full ? 503 : 408);
        acceptAgain();
        return;
    case Room::later:
        holdAccepting();
        // Looked at again a moment later: by then a head may be late, or its
        // own request may have arrived.
        m_admitTimer.start(waitingRecheck);
        return;
    }
}

HttpListener::Room HttpListener::makeRoom()
{
    if (int(m_connections.size()) < m_options.maxConnections)
        return Room::made;
    // One that was answered and only waits for its peer to close goes first.
    if (giveWayToWaiting([](const HttpConnection* connection) { return connection->isLingering(); }))
        return Room::made;
    // A request that has arrived whole goes before every one that has sent
    // nothing or only part of its own, but for one that connected a moment
    // ago: it may be about to send its request.
    const bool arrived = HttpConnection::requestArrived(m_waiting.get());
    const std::chrono::milliseconds mayGiveWay = arrived ? m_options.lateHead / 2 : m_options.lateHead;
    if (giveWayToWaiting([arrived, mayGiveWay](const HttpConnection* connection) {
            return (arrived ? connection->isReceiving() : connection->awaitsHead()) &&
                   connection->age() >= mayGiveWay;
        }))
        return Room::made;
    if (std::none_of(m_connections.begin(), m_connections.end(),
                     [](const HttpConnection* connection) { return connection->isReceiving(); }))
        return Room::full;
    if (!arrived && waitingAge() >= m_options.lateHead)
        return Room::late;
    // Nor may it hold up those queued behind it, which may have theirs.
    if (!arrived && othersQueued())
        return Room::full;
    return Room::later;
}

// Whether more connections wait in the system's listen queue.
bool HttpListener::othersQueued() const
{
    pollfd listening{.fd = int(socketDescriptor()), .events = POLLIN, .revents = 0};
    return ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN);
}

// The oldest open connection that is a candidate gives way. Each candidate
// first takes what its peer has already sent: one whose request turned out
// whole is served and keeps its place, and one that ends on reading frees its
// own. (A connection that ends leaves the list; the copy keeps the walk
// valid.)
template <typename Candidate>
bool HttpListener::giveWayToWaiting(Candidate candidate)
{
    const std::vector<HttpConnection*> open(m_connections.begin(), m_connections.end());
    for (HttpConnection* connection : open) {
        if (!candidate(connection))
            continue;
        connection->receivePending();
        if (int(m_connections.size()) < m_options.maxConnections)
            return true;
        if (candidate(connection)) {
            connection->giveWay();
            return true;
        }
    }
    return false;
}

// Since the connection that waits was made.
std::chrono::milliseconds HttpListener::waitingAge() const
{
    return m_waitingStood + std::chrono::milliseconds(m_waitingClock.elapsed());
}

// Accepting stops at once, even within a run of accepts.
void HttpListener::holdAccepting()
{
    setMaxPendingConnections(0);
    pauseAccepting();
}

void HttpListener::acceptAgain()
{
    if (m_stopped || !isListening())
        return;
    if (m_acceptedThisTurn >= acceptsAtOnce) {
        holdAccepting();
        return;
    }
    setMaxPendingConnections(acceptsAtOnce);
    resumeAccepting();
}

void HttpListener::serve(UniqueFd fd)
{
    // Connections are taken up in the order they were made: none has stood
    // longer than the one taken up before it (the system's figure for one
    // that has sent bytes counts from its last bytes only).
    std::chrono::milliseconds waited = HttpConnection::standingFor(fd.get());
    if (!m_connections.empty())
        waited = std::min(waited, m_connections.back()->age());
    auto* connection = new HttpConnection(std::move(fd), m_handler, m_options.connection, waited, this);
    m_connections.push_back(connection);
    connect(connection, &HttpConnection::closed, this, &HttpListener::connectionClosed);
    // One that only waits for its peer to close may give its place away.
    connect(connection, &HttpConnection::answered, this, &HttpListener::admitWaiting);
    // What has arrived is read at once: a request that stood whole in the
    // listen queue is served, whatever the time its limit would leave it.
    connection->receivePending();
}

void HttpListener::connectionClosed(HttpConnection* connection)
{
    m_connections.remove(connection);
    // The handler has let go of the request by then; the delay covers the
    // last copies of the answer.
    if (connection->peakBytes() >= largeExchangeBytes && !m_releaseTimer.isActive())
        m_releaseTimer.start();
    connection->deleteLater();
    admitWaiting();
    reportDrainedWhenIdle();
}

void HttpListener::reportDrainedWhenIdle()
{
    if (m_stopped && m_connections.empty())
        emit drained();
}

} // namespace olvo
