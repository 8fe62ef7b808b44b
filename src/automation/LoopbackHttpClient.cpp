#include "automation/LoopbackHttpClient.h"

#include "automation/ProcNetTcp.h"
#include "automation/UniqueFd.h"

#include <QDeadlineTimer>
#include <QList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace olvo {

namespace {

using Result = LoopbackHttpClient::Result;

Result failure(const QString& problem)
{
    return Result{.kind = Result::Kind::failed, .status = 0, .body = {}, .problem = problem};
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Waits until the socket is ready for `events`; false at the deadline.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        // Read anew each round, so an interrupted or capped poll does not lengthen the wait: with
        // 90 seconds left it polls 60, then 30. A deadline that never expires gives -1, which poll
        // takes as no limit.
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return false;
        const int ready = ::poll(&entry, 1, int(std::min<qint64>(remaining, 60000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // let the next call report the error
    }
}

// "HTTP/1.x <status> ..." with its headers and, by Content-Length when given,
// its body.
Result readAnswer(const QByteArray& bytes)
{
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0 || !bytes.startsWith("HTTP/"))
        return failure(QStringLiteral("the answer is not HTTP"));
    const QList<QByteArray> lines = bytes.first(headEnd).split('\n');
    const QList<QByteArray> words = lines.first().trimmed().split(' ');
    bool ok = false;
    const int status = words.size() >= 2 ? words[1].toInt(&ok) : 0;
    // With fewer than two words ok is still false, which keeps words[1] from being read here.
    if (!ok || words[1].size() != 3)
        return failure(QStringLiteral("the answer is not HTTP"));

    QByteArray body = bytes.sliced(headEnd + 4);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0 || lines[i].first(colon).trimmed().toLower() != "content-length")
            continue;
        const qint64 length = lines[i].sliced(colon + 1).trimmed().toLongLong(&ok);
        // A stated length of 5 fails with 3 bytes there and cuts 7 down to 5; without the header
        // the body is everything up to the close.
        if (!ok || length < 0 || length > body.size())
            return failure(QStringLiteral("the answer was cut short"));
        body.truncate(length);
    }
    return Result{.kind = Result::Kind::answered, .status = status, .body = body, .problem = {}};
}

} // namespace

LoopbackHttpClient::Result LoopbackHttpClient::post(quint16 port, const QByteArray& target,
                                                    const std::map<QByteArray, QByteArray>& headers,
                                                    const QByteArray& body, const LoopbackHttpClientOptions& options)
{
    // Covers connecting, sending and receiving together, not each of them.
    const QDeadlineTimer deadline(options.timeout);
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (!fd.isValid())
        return failure(systemError(errno));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            if (!waitFor(fd.get(), POLLOUT, deadline))
                return failure(QStringLiteral("the connection timed out"));
            // Writable only means that the attempt has ended; SO_ERROR overwrites EINPROGRESS with
            // its result, 0 when connected.
            socklen_t length = sizeof error;
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        }
    }
    if (error == ECONNREFUSED)
        return Result{.kind = Result::Kind::refused, .status = 0, .body = {}, .problem = systemError(error)};
    if (error != 0)
        return failure(systemError(error));

    // The token goes only to a listener of the same user.
    const std::vector<uid_t> owners = ProcNetTcp::loopbackListenerOwners(port);
    // An empty list refuses too, and with several owners a single other uid is enough.
    if (owners.empty() || std::any_of(owners.begin(), owners.end(), [&](uid_t uid) { return uid != options.listenerOwner; }))
        return failure(QStringLiteral("the listener on port %1 does not belong to this user").arg(port));

    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // Asking for the close matters, as the read loop below ends when the peer closes, not at the
    // answer's length.
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;

    qsizetype sent = 0;
    while (sent < request.size()) {
        // The socket may take only part, so sent marks where the next call goes on. MSG_NOSIGNAL
        // turns a closed peer into an error here instead of a SIGPIPE, which by default ends the
        // process.
        const ssize_t count = ::send(fd.get(), request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (count >= 0) {
            sent += count;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd.get(), POLLOUT, deadline))
                return failure(QStringLiteral("the request timed out"));
        } else if (errno != EINTR) {
            return failure(systemError(errno));
        }
    }

    QByteArray answer;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (count > 0) {
            answer.append(chunk, count);
        } else if (count == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd.get(), POLLIN, deadline))
                return failure(QStringLiteral("the request timed out"));
        } else if (errno != EINTR) {
            // A reset after a whole answer still counts as the answer.
            if (readAnswer(answer).kind == Result::Kind::answered)
                break;
            return failure(systemError(errno));
        }
    }
    // Data that ended before the blank line, or no data, becomes a failure here.
    return readAnswer(answer);
}

} // namespace olvo
