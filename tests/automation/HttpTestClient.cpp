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
#include <sys/socket.h>

namespace olvo::test {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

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
    if (options.finishSending)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);

    const QDeadlineTimer deadline(options.wait);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        result.bytes += socket.readAll();
    }
    result.bytes += socket.readAll();
    result.closedByServer = socket.state() != QAbstractSocket::ConnectedState;
    return result;
}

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
    m_connected = m_fd.isValid() && ::connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool RawClient::send(QByteArrayView bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(m_fd.get(), bytes.data() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        sent += count;
    }
    return true;
}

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

QByteArray RawClient::readUntilClosed(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    while (!closedByServer() && !deadline.hasExpired()) {
        pollfd readable{.fd = m_fd.get(), .events = POLLIN, .revents = 0};
        ::poll(&readable, 1, int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return m_received;
}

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
        if (!clients[i].fd.isValid()
            || (::connect(clients[i].fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                && errno != EINPROGRESS))
            clients[i].open = false;
    }

    const QDeadlineTimer deadline(wait);
    std::vector<pollfd> polled;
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
        if (::poll(polled.data(), polled.size(), int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (polled[k].revents == 0)
                continue;
            Client& client = clients[polledClient[k]];
            BurstAnswer& answer = answers[polledClient[k]];
            if (client.sent < client.request.size()) {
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
                if (client.sent == client.request.size())
                    client.written = Clock::now();
                continue;
            }
            char chunk[4096];
            const ssize_t received = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
            if (received > 0) {
                answer.bytes.append(chunk, received);
            } else if (received == 0 || (errno != EAGAIN && errno != EINTR)) {
                client.open = false;
                client.fd.reset();
                answer.afterWrite = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - client.written);
            }
        }
    }
    return answers;
}

QByteArray postRequest(const QByteArray& body, const std::map<QByteArray, QByteArray>& headers,
                       const QByteArray& target)
{
    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return request;
}

} // namespace olvo::test
