#pragma once

#include "automation/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpSocket;

namespace olvo::test {

// A loopback port that was free a moment ago.
quint16 freeLoopbackPort();

// What came back on one connection.
struct HttpExchange {
    bool connected = false;
    bool closedByServer = false; // the server closed before the wait ran out
    QByteArray bytes;            // everything the server wrote

    int status() const;
    std::map<QByteArray, QByteArray> headers() const; // names as written
    QByteArray body() const;
};

struct ExchangeOptions {
    bool finishSending = false; // close our sending side after the bytes
    std::chrono::milliseconds wait{std::chrono::seconds(10)};
    QHostAddress address = QHostAddress::LocalHost;
};

// Connects with a QTcpSocket, writes the bytes and reads until the server
// closes the connection or the wait runs out.
HttpExchange exchange(quint16 port, const QByteArray& bytes, const ExchangeOptions& options = {});

// A client connection opened and left waiting, for tests that hold
// connections open.
std::unique_ptr<QTcpSocket> openConnection(quint16 port);

// A client connection made with the system calls alone, so that attacks can
// run on threads without an event loop.
class RawClient {
public:
    // Connects to 127.0.0.1 and waits until the connection stands.
    explicit RawClient(quint16 port);

    bool isConnected() const { return m_connected; }
    // False when the server has gone.
    bool send(QByteArrayView bytes);
    // Everything the server writes until it closes or the wait runs out.
    QByteArray readUntilClosed(std::chrono::milliseconds wait);
    // Whether the server has closed the connection, looking without waiting;
    // what it wrote before is kept for readUntilClosed.
    bool closedByServer();

private:
    UniqueFd m_fd;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_received;
};

// What came back on one connection of a burst.
struct BurstAnswer {
    bool connected = false;
    QByteArray bytes;                     // everything the server wrote
    std::chrono::microseconds afterWrite{}; // from the request written to the server's close
};

// Opens `count` connections to 127.0.0.1 at once, without waiting for any to
// stand, and writes the whole request on each the moment it stands, as a
// client that writes in its connect callback does; returns, in order, what
// came back on each once the server has closed them all or the wait ran out.
std::vector<BurstAnswer> burstOfRequests(quint16 port, int count, const std::function<QByteArray(int)>& request,
                                         std::chrono::milliseconds wait);

// A whole POST to /mcp with the given headers and body.
QByteArray postRequest(const QByteArray& body, const std::map<QByteArray, QByteArray>& headers = {},
                       const QByteArray& target = "/mcp");

} // namespace olvo::test
