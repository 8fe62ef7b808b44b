#pragma once

#include "automation/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <sys/types.h>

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

// A crowd of connections held open by a child process of its own (so that
// they count against its descriptor limit, not the server's): each one the
// server closes is replaced by a new one at once, as a client that holds a
// server at its limit does. Idle members send nothing; slow ones send a byte
// of a head that never ends every `slowEvery`. The crowd ends with the
// object, or after `lasting` at the latest.
class ClientCrowd {
public:
    ClientCrowd(quint16 port, int count, bool slow, std::chrono::milliseconds slowEvery = std::chrono::milliseconds(500),
                std::chrono::milliseconds lasting = std::chrono::seconds(180));
    ~ClientCrowd();
    ClientCrowd(const ClientCrowd&) = delete;
    ClientCrowd& operator=(const ClientCrowd&) = delete;

    // Waits until every member has stood at once and the server has closed
    // members since: it holds as many as it serves and turns the rest away.
    bool waitUntilTurnedAway(std::chrono::milliseconds wait);
    // How many members the server had closed, and with which status (0: no
    // answer), by the last report.
    std::map<int, int> closedWith();

private:
    void readReports(std::chrono::milliseconds wait);

    pid_t m_child = -1;
    UniqueFd m_reports;
    bool m_turnedAway = false;
    std::map<int, int> m_closedWith;
    QByteArray m_pending;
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
