/*
 * Talks to a local HTTP server as various clients: one exchange, a connection left open, a raw
 * socket, a burst of requests at once, and a crowd that keeps connecting again. The first two use
 * Qt's sockets, the others system calls, so that timing and closing are seen directly. Answers are
 * gathered as plain bytes and taken apart afterwards. The crowd lives in a forked child, which
 * sends its running totals to the parent through a pipe as lines of text.
 */
#include "automation/HttpTestClient.h"

#include <QDeadlineTimer>
#include <QList>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace olvo::test {

// Listening on port 0 lets the system choose a free port. The probe closes on return, so nothing
// reserves the number and the caller should bind it soon. Returns 0 if listening fails.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Takes the second word of the first line: "HTTP/1.1 404 Not Found" gives 404. Without a complete
// first line the text is empty, splits into one word, and the result is 0.
int HttpExchange::status() const
{
    const qsizetype lineEnd = bytes.indexOf("\r\n");
    const QList<QByteArray> words = bytes.first(qMax<qsizetype>(lineEnd, 0)).split(' ');
    return words.size() >= 2 ? words[1].toInt() : 0;
}

std::map<QByteArray, QByteArray> HttpExchange::headers() const
{
    std::map<QByteArray, QByteArray> result;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return result;
    const QList<QByteArray> lines = bytes.first(end).split('\n');
    // Starts at 1 to pass over the status line. Trimming removes the \r left by splitting at \n.
    // Names keep the case they were sent in, and a repeated name keeps its last value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            result[line.first(colon)] = line.sliced(colon + 2);
    }
    return result;
}

QByteArray HttpExchange::body() const
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : bytes.sliced(end + 4);
}

// Sends the bytes, then reads until the server closes or `wait` runs out. A server that keeps the
// connection open therefore costs the full wait, and `closedByServer` stays false.
HttpExchange exchange(quint16 port, const QByteArray& bytes, const ExchangeOptions& options)
{
    HttpExchange result;
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(options.address, port);
    if (!socket.waitForConnected(5000))
        return result;
    result.connected = true;
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    // Closes just the sending side, so the answer can still be read. It bypasses Qt's write
    // buffer, hence the loop above that first empties it.
    if (options.finishSending)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);

    const QDeadlineTimer deadline(options.wait);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        result.bytes += socket.readAll();
    }
    // Bytes that came together with the close may still be buffered after the state has changed
    // and the loop has ended.
    result.bytes += socket.readAll();
    result.closedByServer = socket.state() != QAbstractSocket::ConnectedState;
    return result;
}

// The socket is returned even if connecting failed, so the caller has to check its state.
std::unique_ptr<QTcpSocket> openConnection(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(5000);
    return socket;
}

RawClient::RawClient(quint16 port)
    : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect, so the outcome is known when the constructor ends.
    m_connected = m_fd.isValid() && ::connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool RawClient::send(QByteArrayView bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // The call may take part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL turns
        // a write to a closed connection into an error, where SIGPIPE would end the test process.
        const ssize_t count = ::send(m_fd.get(), bytes.data() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        sent += count;
    }
    return true;
}

// Checks without waiting. The end of the stream shows only after the bytes before it, so
// everything pending is first moved to `m_received`. An error such as a reset counts as closed
// too, and once closed the answer stays true.
bool RawClient::closedByServer()
{
    while (!m_closed) {
        char chunk[4096];
        const ssize_t count = ::recv(m_fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0)
            m_received.append(chunk, count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        else
            m_closed = true;
    }
    return true;
}

// Sleeps in poll between checks. The result holds everything received since the connection was
// made, including what earlier closedByServer calls gathered, and may be partial if the time runs
// out.
QByteArray RawClient::readUntilClosed(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    while (!closedByServer() && !deadline.hasExpired()) {
        pollfd readable{.fd = m_fd.get(), .events = POLLIN, .revents = 0};
        ::poll(&readable, 1, int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return m_received;
}

// Drives all clients from one thread with non-blocking sockets. Each waits to write until its
// request is out, then reads until the server closes. Answer i belongs to request i, and at the
// deadline unfinished clients keep what they have received.
std::vector<BurstAnswer> burstOfRequests(quint16 port, int count, const std::function<QByteArray(int)>& request,
                                         std::chrono::milliseconds wait)
{
    using Clock = std::chrono::steady_clock;
    struct Client {
        UniqueFd fd;
        QByteArray request;
        qsizetype sent = 0;
        bool open = true;
        Clock::time_point written;
    };
    std::vector<BurstAnswer> answers(std::size_t(std::max(count, 0)));
    std::vector<Client> clients(answers.size());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].request = request(int(i));
        clients[i].fd = UniqueFd{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
        // A non-blocking connect normally reports EINPROGRESS, which is no failure: the real
        // outcome is fetched once the socket becomes writable.
        if (!clients[i].fd.isValid()
            || (::connect(clients[i].fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                && errno != EINPROGRESS))
            clients[i].open = false;
    }

    const QDeadlineTimer deadline(wait);
    std::vector<pollfd> polled;
    // Finished clients are left out of `polled`, so positions shift. If client 0 is done, entry 0
    // belongs to client 1, and this list maps it back.
    std::vector<std::size_t> polledClient;
    for (;;) {
        polled.clear();
        polledClient.clear();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (!clients[i].open)
                continue;
            const bool writing = clients[i].sent < clients[i].request.size();
            polled.push_back({.fd = clients[i].fd.get(), .events = short(writing ? POLLOUT : POLLIN), .revents = 0});
            polledClient.push_back(i);
        }
        if (polled.empty() || deadline.hasExpired())
            break;
        // A timeout or an interrupted poll goes back to the top, where the deadline is checked.
        if (::poll(polled.data(), polled.size(), int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (polled[k].revents == 0)
                continue;
            Client& client = clients[polledClient[k]];
            BurstAnswer& answer = answers[polledClient[k]];
            if (client.sent < client.request.size()) {
                // A socket also becomes ready when its connect fails, so the pending error has to
                // be read before the client counts as connected.
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(client.fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    client.open = false;
                    continue;
                }
                answer.connected = true;
                const ssize_t written = ::send(client.fd.get(), client.request.constData() + client.sent,
                                               std::size_t(client.request.size() - client.sent), MSG_NOSIGNAL);
                if (written > 0)
                    client.sent += written;
                else if (written < 0 && errno != EAGAIN && errno != EINTR)
                    client.open = false;
                // The clock starts when the last byte is handed to the system, so `afterWrite`
                // leaves out the time spent connecting and sending.
                if (client.sent == client.request.size())
                    client.written = Clock::now();
                continue;
            }
            char chunk[4096];
            const ssize_t received = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
            if (received > 0) {
                answer.bytes.append(chunk, received);
            } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Reached on an orderly close and on an error alike. The time is taken here, so it
                // runs to the end of the connection and not to the first byte of the answer.
                client.open = false;
                client.fd.reset();
                answer.afterWrite = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - client.written);
            }
        }
    }
    return answers;
}

namespace {

// Reads the three digits after "HTTP/1.1 ": for 503 that is 5 * 100 + 0 * 10 + 3. Twelve bytes
// suffice, which is why a crowd member keeps no more. Anything shorter or different gives 0.
int statusOfAnswer(const char* bytes, std::size_t size)
{
    if (size < 12 || std::string_view(bytes, 9) != "HTTP/1.1 ")
        return 0;
    return (bytes[9] - '0') * 100 + (bytes[10] - '0') * 10 + (bytes[11] - '0');
}

// Returns a descriptor that may still be connecting, or -1 on an immediate failure. The caller
// owns it and learns the outcome through poll and SO_ERROR.
int connectWithoutWaiting(const sockaddr_in& address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The child's whole life: system calls only, no Qt. Reports on `reports` a
// line "standing closed s1:n1 s2:n2 ..." whenever something changed, at most
// every 100 ms; ends when the parent closes its end or after `lasting`.
[[noreturn]] void holdCrowd(int reports, quint16 port, int count, bool slow, std::chrono::milliseconds slowEvery,
                            std::chrono::milliseconds lasting)
{
    using Clock = std::chrono::steady_clock;
    // Nothing of the parent's but the report pipe and the standard streams.
    if (reports != 3) {
        ::dup2(reports, 3);
        // With the pipe at 3, closing everything from 4 up drops the other inherited descriptors.
        // A copy of a server's socket kept here would hold it open after the parent had closed its
        // own.
        reports = 3;
    }
    ::close_range(4, ~0u, 0);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit to the hard one to make room for one descriptor per member. This
    // touches the child alone.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static const char head[] = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    struct Member {
        int fd = -1;
        bool standing = false;
        std::size_t sent = 0;
        char answer[12] = {};
        std::size_t answered = 0;
    };
    std::vector<Member> members(static_cast<std::size_t>(count));
    for (Member& member : members)
        member.fd = connectWithoutWaiting(address);
    // Counts closings by status, with 0 for those without a readable one. It includes closings
    // before the whole crowd stood, which `closed` leaves out.
    std::map<int, int> closedWith;
    int closed = 0;
    bool allStood = false;
    bool changed = true;
    const Clock::time_point end = Clock::now() + lasting;
    Clock::time_point nextBytes = Clock::now() + slowEvery;
    Clock::time_point nextReport = Clock::now();
    std::vector<pollfd> polled;
    while (Clock::now() < end) {
        polled.clear();
        // Even with no events requested, poll reports an error or hang-up, which is how the child
        // notices that the parent has closed its end. This entry comes first, so member i is at i
        // + 1.
        polled.push_back({.fd = reports, .events = 0, .revents = 0});
        for (const Member& member : members)
            polled.push_back({.fd = member.fd, .events = short(member.standing ? POLLIN : POLLOUT), .revents = 0});
        ::poll(polled.data(), polled.size(), 50);
        if (polled[0].revents & (POLLERR | POLLHUP))
            break;
        int standing = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            Member& member = members[i];
            const short events = polled[i + 1].revents;
            // A member whose connect failed at once has descriptor -1. Poll ignores it, so it is
            // marked lost here and tried again below.
            bool lost = member.fd < 0;
            if (!lost && events != 0 && !member.standing) {
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(member.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                member.standing = error == 0;
                lost = error != 0;
            } else if (!lost && events != 0) {
                for (;;) {
                    char chunk[4096];
                    const ssize_t got = ::recv(member.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                    if (got > 0) {
                        // Keeps the first 12 bytes and discards the rest, which must still be read
                        // to reach the end of the stream. With 8 held and 100 arriving, 4 are
                        // copied.
                        const std::size_t take = std::min(sizeof member.answer - member.answered, std::size_t(got));
                        std::copy_n(chunk, take, member.answer + member.answered);
                        member.answered += take;
                        continue;
                    }
                    if (got < 0 && errno == EINTR)
                        continue;
                    // An empty queue means that the connection still stands. The end of the stream
                    // or another error means that it is lost.
                    lost = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                    break;
                }
                if (lost) {
                    ++closedWith[statusOfAnswer(member.answer, member.answered)];
                    // Adds 1 only after all members have stood at the same time, so earlier
                    // closings don't count as turning the crowd away.
                    closed += allStood;
                    changed = true;
                }
            }
            if (lost) {
                if (member.fd >= 0)
                    ::close(member.fd);
                // A lost member is replaced at once and starts with fresh state, so its next head
                // begins at the first byte again.
                member = Member{};
                member.fd = connectWithoutWaiting(address);
            }
            standing += member.standing;
        }
        if (standing == count && !allStood) {
            allStood = true;
            changed = true;
        }
        if (slow && Clock::now() >= nextBytes) {
            nextBytes = Clock::now() + slowEvery;
            for (Member& member : members) {
                if (member.standing) {
                    // After the fixed text come endless x's inside the filler header, so the head
                    // never ends. The - 1 leaves out the terminating zero of the string.
                    const char byte = member.sent < sizeof head - 1 ? head[member.sent] : 'x';
                    // Moves on only if the byte was taken, so a full send buffer doesn't leave a
                    // gap in the head.
                    member.sent += ::send(member.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
                }
            }
        }
        if (changed && Clock::now() >= nextReport) {
            // Reports -1 until the crowd has stood whole. Later, 3 such closings, with totals of 1
            // without status and 5 with 503, give "3 0:1 503:5". A change within the 100 ms pause
            // stays marked and goes out afterwards.
            std::string line = std::to_string(allStood ? closed : -1);
            for (const auto& [status, n] : closedWith)
                line += " " + std::to_string(status) + ":" + std::to_string(n);
            line += "\n";
            if (::write(reports, line.data(), line.size()) < 0 && errno == EPIPE)
                break;
            changed = false;
            nextReport = Clock::now() + std::chrono::milliseconds(100);
        }
    }
    ::_exit(0);
}

} // namespace

ClientCrowd::ClientCrowd(quint16 port, int count, bool slow, std::chrono::milliseconds slowEvery,
                         std::chrono::milliseconds lasting)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    // The child writes nothing but its reports; one that fails on a pipe the
    // parent has closed ends it.
    m_child = ::fork();
    if (m_child == 0) {
        ::signal(SIGPIPE, SIG_IGN);
        ::close(pipeEnds[0]);
        // Does not return, so the lines below run in the parent alone.
        holdCrowd(pipeEnds[1], port, count, slow, slowEvery, lasting);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its copy of the writing end, so a read sees the end of the pipe once
    // the child is gone.
    m_reports = UniqueFd{pipeEnds[0]};
}

ClientCrowd::~ClientCrowd()
{
    m_reports.reset();
    // A failed fork leaves -1, and kill with -1 would signal every process it may reach. Waiting
    // after the signal reaps the child, so no zombie remains.
    if (m_child > 0) {
        ::kill(m_child, SIGTERM);
        ::waitpid(m_child, nullptr, 0);
    }
}

void ClientCrowd::readReports(std::chrono::milliseconds wait)
{
    // Only the first poll waits. Later rounds use 0 and just collect what is already there, so the
    // call ends as soon as the pipe is empty.
    for (int timeout = int(wait.count());; timeout = 0) {
        pollfd readable{.fd = m_reports.get(), .events = POLLIN, .revents = 0};
        if (!m_reports.isValid() || ::poll(&readable, 1, timeout) <= 0)
            break;
        char chunk[4096];
        const ssize_t count = ::read(m_reports.get(), chunk, sizeof chunk);
        if (count <= 0) {
            m_reports.reset();
            break;
        }
        m_pending.append(chunk, count);
    }
    // Handles complete lines and leaves a partial one in `m_pending` for the next call. Each line
    // carries full totals, so the map is rebuilt and the last line wins. "2 503:2" sets
    // `m_turnedAway`, which then stays set, while a leading -1 or 0 does not.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QList<QByteArray> words = m_pending.first(end).split(' ');
        m_pending.remove(0, end + 1);
        m_turnedAway = m_turnedAway || words.value(0).toInt() > 0;
        m_closedWith.clear();
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QList<QByteArray> pair = words[i].split(':');
            m_closedWith[pair.value(0).toInt()] = pair.value(1).toInt();
        }
    }
}

bool ClientCrowd::waitUntilTurnedAway(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    // Also ends when the pipe closes, so a child that has died doesn't use up the whole wait.
    while (!m_turnedAway && m_reports.isValid() && !deadline.hasExpired())
        readReports(std::chrono::milliseconds(qMax<qint64>(1, deadline.remainingTime())));
    return m_turnedAway;
}

// Takes in what has arrived without waiting, so the totals are those of the latest report and may
// trail the child a little.
std::map<int, int> ClientCrowd::closedWith()
{
    readReports(std::chrono::milliseconds(0));
    return m_closedWith;
}

QByteArray postRequest(const QByteArray& body, const std::map<QByteArray, QByteArray>& headers,
                       const QByteArray& target)
{
    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // The length is computed from the body, and Host is fixed above. Passing either in `headers`
    // would send it twice.
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return request;
}

} // namespace olvo::test
