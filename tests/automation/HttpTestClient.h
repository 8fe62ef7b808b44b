#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <map>
#include <memory>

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

// A whole POST to /mcp with the given headers and body.
QByteArray postRequest(const QByteArray& body, const std::map<QByteArray, QByteArray>& headers = {},
                       const QByteArray& target = "/mcp");

} // namespace olvo::test
