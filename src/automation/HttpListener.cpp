#include "automation/HttpListener.h"

#include "platform/system/FreeMemory.h"

#include <QFile>
#include <QNetworkProxy>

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
constexpr int acceptsAtOnce = 30;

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
    if (m_waiting.isValid()) {
        HttpConnection::refuse(std::move(fd), 503);
        return;
    }
    m_waiting = std::move(fd);
    admitWaiting();
}

// Serves the connection that waits, refuses it, or keeps it waiting (and
// with it every later one) until a place comes free or a head is late.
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
    case Room::none:
        m_admitTimer.stop();
        HttpConnection::refuse(std::move(m_waiting), 503);
        acceptAgain();
        return;
    case Room::later:
        holdAccepting();
        m_admitTimer.start(untilAHeadIsLate());
        return;
    }
}

HttpListener::Room HttpListener::makeRoom()
{
    if (int(m_connections.size()) < m_options.maxConnections)
        return Room::made;
    // In a burst, connections are accepted before their requests are read:
    // each first takes what its peer has already sent, so that a request that
    // arrived whole is served. (A connection that ends on reading leaves the
    // list; the copy keeps the walk valid.)
    const std::vector<HttpConnection*> open(m_connections.begin(), m_connections.end());
    for (HttpConnection* connection : open)
        connection->receivePending();
    if (int(m_connections.size()) < m_options.maxConnections)
        return Room::made;
    // One that was answered and only waits for its peer to close goes first;
    // then the oldest whose head is late. A young one without its head yet
    // may only be behind in being read: it keeps its place.
    auto chosen = std::find_if(m_connections.begin(), m_connections.end(),
                               [](const HttpConnection* connection) { return connection->isLingering(); });
    if (chosen == m_connections.end())
        chosen = std::find_if(m_connections.begin(), m_connections.end(), [this](const HttpConnection* connection) {
            return connection->awaitsHead() && connection->age() >= m_options.lateHead;
        });
    if (chosen != m_connections.end()) {
        (*chosen)->giveWay();
        return Room::made;
    }
    const bool headsToCome = std::any_of(m_connections.begin(), m_connections.end(),
                                         [](const HttpConnection* connection) { return connection->awaitsHead(); });
    return headsToCome ? Room::later : Room::none;
}

// Until the oldest connection still awaiting its head is late.
std::chrono::milliseconds HttpListener::untilAHeadIsLate() const
{
    std::chrono::milliseconds oldest{0};
    for (const HttpConnection* connection : m_connections) {
        if (connection->awaitsHead())
            oldest = std::max(oldest, connection->age());
    }
    return std::max(m_options.lateHead - oldest, std::chrono::milliseconds(1));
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
