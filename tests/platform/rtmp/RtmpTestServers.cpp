/*
 * Loopback peers and helpers for the RTMP tests. A serving peer runs one thread that takes one
 * connection: the base class binds and listens, the subclass constructor hands its serve() to
 * run(), and the subclass destructor calls stop() while the members the thread uses still exist.
 * The scripted and hostile servers answer the handshake by hand before they misbehave or reply,
 * while the proxy relays bytes without parsing them. PrivateIngest instead drives a real nginx
 * through the services script and learns its port and process id from files in its folder.
 */
#include "RtmpTestServers.h"

#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace olvo::test {

namespace {

// A socket bound to a free loopback port; `receiveBuffer` > 0 sets the
// receive buffer its connections inherit.
int bindLoopback(quint16& port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set on the listening socket, before any connection exists, because TCP settles its window
    // scaling during the connection's handshake.
    if (fd >= 0 && receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 lets the system pick a free one, and getsockname() then writes the choice back into
    // the address. On failure the caller's port stays as it was.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot bind a loopback port";
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LoopbackServer::LoopbackServer(int receiveBuffer)
{
    m_fd = bindLoopback(m_port, receiveBuffer);
    // The system completes connections up to the backlog without accept(), which is all
    // SilentListener needs.
    if (m_fd >= 0 && ::listen(m_fd, 8) != 0)
        ADD_FAILURE() << "cannot listen on a loopback port";
}

LoopbackServer::~LoopbackServer()
{
    // Does nothing more when a subclass has already joined the thread. The socket is closed only
    // afterwards, so the thread never polls a closed descriptor.
    stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

void LoopbackServer::run(std::function<void()> serve)
{
    if (m_fd >= 0)
        m_thread = std::thread(std::move(serve));
}

void LoopbackServer::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool LoopbackServer::readable(int fd) const
{
    pollfd p{fd, POLLIN, 0};
    while (!m_stop) {
        // A step of 50 ms bounds how long stop() waits for this loop. A hang-up or an error also
        // counts as readable, and the read that follows then reports it.
        if (::poll(&p, 1, 50) > 0)
            return true;
    }
    return false;
}

bool LoopbackServer::readExactly(int fd, QByteArray& into, qsizetype count) const
{
    // The count is the total size wanted, not an addition: with 1000 bytes held and 1537 wanted,
    // at most 537 are read. Later bytes stay in the socket for the next reader.
    while (into.size() < count) {
        if (!readable(fd))
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, count - into.size())));
        if (n <= 0)
            return false;
        into.append(buffer, n);
    }
    return true;
}

int LoopbackServer::acceptOne() const
{
    return readable(m_fd) ? ::accept(m_fd, nullptr, nullptr) : -1;
}

ScriptedServer::ScriptedServer(QByteArray reply)
    : m_reply(std::move(reply))
{
    // Started in the constructor's body, when the reply, the lock and the buffer already exist for
    // the thread.
    run([this] { serve(); });
}

ScriptedServer::~ScriptedServer()
{
    stop();
}

void ScriptedServer::keep(const QByteArray& bytes)
{
    std::lock_guard lock(m_lock);
    m_received += bytes;
}

QByteArray ScriptedServer::received() const
{
    // The test's thread calls this while the serving thread appends, so the copy is made under the
    // lock.
    std::lock_guard lock(m_lock);
    return m_received;
}

void ScriptedServer::serve()
{
    const int client = acceptOne();
    if (client < 0)
        return;
    QByteArray hello;
    if (readExactly(client, hello, 1 + 1536)) {
        // S0, S1 (zeros) and S2 (C1 echoed).
        const QByteArray answer = QByteArray(1, char(3)) + QByteArray(1536, char(0)) + hello.mid(1);
        QByteArray c2;
        if (::send(client, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) == answer.size()
            && readExactly(client, c2, 1536)) {
            QByteArray first;
            // One byte shows that the first command has begun, so the reply may leave before the
            // rest of it is read. That byte is kept too, so received() starts right after the
            // handshake.
            if (readExactly(client, first, 1) && !m_reply.isEmpty())
                (void)!::send(client, m_reply.constData(), size_t(m_reply.size()), MSG_NOSIGNAL);
            keep(first);
            // Keeps whatever comes until the client goes or the test ends.
            while (readable(client)) {
                char buffer[4096];
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                keep(QByteArray(buffer, n));
            }
        }
    }
    ::close(client);
}

HostileServer::HostileServer(Script script)
    : m_script(std::move(script))
{
    run([this] { serve(); });
}

HostileServer::~HostileServer()
{
    stop();
}

// True only when everything went out; false when the client goes or stop() comes first. Polling
// and MSG_DONTWAIT keep a client that reads nothing from blocking the thread for good, which would
// hang the join in stop().
bool HostileServer::sendAll(int fd, const QByteArray& bytes) const
{
    qsizetype sent = 0;
    while (sent < bytes.size() && !m_stop) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, 50) <= 0)
            continue;
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return sent == bytes.size();
}

void HostileServer::serve()
{
    const int client = acceptOne();
    if (client < 0)
        return;
    QByteArray hello, c2, command;
    if (readExactly(client, hello, 1 + 1536)) {
        const QByteArray answer = QByteArray(1, char(3)) + QByteArray(1536, char(0)) + hello.mid(1);
        if (sendAll(client, answer) && readExactly(client, c2, 1536) && readExactly(client, command, 1)) {
            // The hostile bytes may be more than the socket takes at once:
            // they go out from a thread of their own while this one reads
            // what the client sends.
            std::thread writer([&] {
                // The time is taken before the bytes leave, so the client cannot react earlier
                // than the recorded moment. The test has to start `since` itself beforehand.
                if (m_script.later.isEmpty())
                    m_hostileSentNs = since.nsecsElapsed();
                if (!sendAll(client, m_script.first) || m_script.later.isEmpty())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(m_script.laterAfterMs));
                m_hostileSentNs = since.nsecsElapsed();
                m_laterStarted = true;
                // A flood ends when sendAll() fails, because the client went or the server stops.
                // An empty `later` has returned above, so this cannot spin on nothing.
                while (sendAll(client, m_script.later) && m_script.floodLater) {
                }
            });
            while (readable(client)) {
                // Looked at only once the client has sent something more; from then on its bytes
                // pile up unread in the receive buffer.
                if (m_script.unreadLater && m_laterStarted)
                    break;
                char buffer[4096];
                if (::read(client, buffer, sizeof buffer) <= 0)
                    break;
            }
            // The writer uses the client's descriptor and the script, so it must end before the
            // socket is shut down and closed.
            writer.join();
            ::shutdown(client, SHUT_RDWR);
        }
    }
    ::close(client);
}

ThrottlingProxy::ThrottlingProxy(quint16 upstreamPort, int64_t bytesPerSecond)
    : LoopbackServer(16 * 1024)
    , m_upstreamPort(upstreamPort)
    , m_rate(bytesPerSecond)
{
    run([this] { serve(); });
}

ThrottlingProxy::~ThrottlingProxy()
{
    stop();
}

void ThrottlingProxy::serve()
{
    const int client = acceptOne();
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_upstreamPort);
    // The upstream connection is opened only after a client has come.
    if (client < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (client >= 0)
            ::close(client);
        ::close(server);
        return;
    }
    auto writeAll = [](int fd, const char* data, ssize_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size_t(size));
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    };
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double budget = 0;
    char buffer[16 * 1024];
    bool open = true;
    while (open && !m_stop) {
        const auto now = Clock::now();
        // The budget grows with the time passed, up to a tenth of a second's worth, so an idle
        // spell cannot save up a large burst. At 40000 bytes per second, 5 ms earn 200 bytes and
        // the cap is 4000.
        budget = std::min(double(m_rate) / 10, budget + double(m_rate) * std::chrono::duration<double>(now - last).count());
        last = now;
        // Without at least one byte of budget the client is not polled for data. Its bytes then
        // fill the small receive buffer, and TCP makes the client wait. The 5 ms timeout lets the
        // budget grow again.
        pollfd fds[2] = {{client, short(budget >= 1 ? POLLIN : 0), 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, 5) < 0)
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // The size is cut to whole bytes within the budget, which therefore never goes below
            // zero: of 200.7 at most 200 are read, and the fraction carries over.
            const ssize_t n = ::read(client, buffer, size_t(std::min<double>(sizeof buffer, budget)));
            open = n > 0 && writeAll(server, buffer, n);
            budget -= double(std::max<ssize_t>(n, 0));
            m_forwarded += std::max<ssize_t>(n, 0);
        }
        if (open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(server, buffer, sizeof buffer);
            open = n > 0 && writeAll(client, buffer, n);
        }
    }
    ::close(client);
    ::close(server);
}

QString uniqueStreamKey()
{
    // The process id separates test processes and the random number separates calls. The key holds
    // no wildcard characters, so recordedFile() can use it in a file pattern.
    return QStringLiteral("sk_%1_%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate64(), 0, 36);
}

bool finishes(const QFuture<void>& future)
{
    QElapsedTimer clock;
    clock.start();
    // Polls because waitForFinished() has no time limit and would rethrow a stored exception here.
    // The calling thread handles no events meanwhile, so another thread must finish the future.
    while (!future.isFinished() && clock.elapsed() < 30000)
        QThread::msleep(10);
    if (!future.isFinished())
        ADD_FAILURE() << "the future did not finish within 30 s";
    return future.isFinished();
}

quint16 closedPort()
{
    quint16 port = 0;
    const int fd = bindLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

PrivateIngest::PrivateIngest() = default;

PrivateIngest::~PrivateIngest()
{
    stop();
}

bool PrivateIngest::start()
{
    const ToolRun run = runTool(OLVO_TEST_SERVICES_SCRIPT, {"start", "rtmp", m_dir.path()}, ToolOptions{{}, 90000});
    if (!run.succeeded()) {
        ADD_FAILURE() << run.describe();
        return false;
    }
    // Set before the port is read, so that stop() also ends an ingest whose port could not be
    // found.
    m_started = true;
    QFile env(m_dir.filePath("rtmp.env"));
    if (env.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : env.readAll().split('\n')) {
            if (line.startsWith("OLVO_TEST_RTMP_PORT="))
                m_port = line.mid(int(qstrlen("OLVO_TEST_RTMP_PORT="))).toUShort();
        }
    }
    if (m_port == 0)
        ADD_FAILURE() << "the private ingest wrote no port";
    return m_port != 0;
}

void PrivateIngest::stop()
{
    if (!m_started)
        return;
    // Cleared before the script runs, so a failed stop is not tried again by the destructor.
    m_started = false;
    const ToolRun run = runTool(OLVO_TEST_SERVICES_SCRIPT, {"stop", "rtmp", m_dir.path()}, ToolOptions{{}, 60000});
    if (!run.succeeded())
        ADD_FAILURE() << run.describe();
}

pid_t PrivateIngest::pid() const
{
    QFile pids(m_dir.filePath("rtmp/pids"));
    if (!pids.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : pids.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // A line "nginx 4711" gives 4711. Callers must check for 0 before sending a signal, since
        // kill() takes 0 as the caller's whole process group.
        if (words.size() == 2 && words[0] == "nginx")
            return pid_t(words[1].toInt());
    }
    return 0;
}

QString PrivateIngest::url(const QString& app, const QString& name) const
{
    // The two names are filled in together, so a percent sign in the first is not taken for a
    // place marker.
    return QStringLiteral("rtmp://127.0.0.1:%1/%2/%3").arg(m_port).arg(app, name);
}

QString makeForeignCa(const TempDir& dir)
{
    const QString key = dir.filePath("foreign-ca.key");
    const QString pem = dir.filePath("foreign-ca.pem");
    // Self-signed, with an unencrypted key and the CA flag set, so a client can load it as a
    // trusted root. Both files live in the given folder, which must outlast their use.
    const ToolRun run = runTool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=Olvo Foreign Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    if (!run.succeeded()) {
        ADD_FAILURE() << run.describe();
        return {};
    }
    return pem;
}

} // namespace olvo::test
