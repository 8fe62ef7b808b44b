#pragma once

// Loopback stand-ins for the chat services: a certificate authority of the
// test's own, a TLS WebSocket server that speaks IRC lines, and an HTTP
// server that answers like the YouTube Data API. They live on the test's
// thread; the tests spin its event loop while they wait.

#include "streaming/chat/ChatMessage.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace olvo::test {

// A CA, a server certificate for 127.0.0.1 and localhost that it signed, and
// a self-signed one for the same names that nobody trusts. Made with openssl.
struct TestCertificates {
    QSslConfiguration trustedServer;   // the CA's certificate and key
    QSslConfiguration strangerServer;  // the self-signed one
    QSslCertificate authority;
    bool valid = false;

    static TestCertificates make(const TempDir& dir);
};

// Adds the CA to the default TLS configuration of the process, so that
// clients made afterwards trust it beside the system's authorities.
void trustAuthority(const QSslCertificate& authority);

// The test process's certificates, made on first use (in a folder kept
// until the process ends) with their authority trusted from then on.
const TestCertificates& trustedTestCertificates();

// Messages a client delivers on its own thread, collected for the test.
class Inbox {
public:
    ChatMessageHandler handler();
    QList<ChatMessage> messages() const;
    // Spins the event loop until `count` messages are in (at most 10 s).
    bool waitFor(qsizetype count) const;

private:
    std::shared_ptr<std::mutex> m_lock = std::make_shared<std::mutex>();
    std::shared_ptr<QList<ChatMessage>> m_messages = std::make_shared<QList<ChatMessage>>();
};

// A secure WebSocket server on a loopback port that records what each client
// sends and sends what the test asks.
class IrcTestServer {
public:
    explicit IrcTestServer(const QSslConfiguration& tls);
    ~IrcTestServer();

    quint16 port() const;
    QUrl url() const;

    struct Peer {
        QWebSocket* socket = nullptr;
        QStringList received;
        bool closed = false;
        int closeCode = -1;
    };
    const std::vector<std::unique_ptr<Peer>>& peers() const { return m_peers; }

    // Spins the event loop until `ready` holds (at most 10 s).
    static bool waitUntil(const std::function<bool()>& ready);
    // Waits until the `index`-th connection has sent its two login lines.
    bool waitForLogin(std::size_t index) const;

    void sendText(const QString& frame);
    void sendBinary(const QByteArray& frame);
    // Closes the newest connection from the server's side.
    void closeNewest();

private:
    std::unique_ptr<QWebSocketServer> m_server;
    std::vector<std::unique_ptr<Peer>> m_peers;
};

// A secure WebSocket server on a loopback port with the manners of a hostile
// one: it answers the handshake of one client, then sends the bytes the test
// makes (frames of any shape) and reads the client's frames, unless told to
// read nothing more.
class RawWebSocketTestServer {
public:
    explicit RawWebSocketTestServer(const QSslConfiguration& tls);
    ~RawWebSocketTestServer();

    QUrl url() const;

    // A frame as a server sends it: `declared` replaces the payload's length
    // in the head, `mask` masks it.
    static QByteArray frame(quint8 opcode, const QByteArray& payload, bool fin = true,
                            std::optional<quint32> mask = std::nullopt, std::optional<quint64> declared = std::nullopt);

    // Spins the event loop until a client has finished its handshake.
    bool waitForClient() const;
    bool clientGone() const { return m_gone; }
    // The client's text messages and the code of its close frame (-1 when
    // none came).
    QStringList texts() const { return m_texts; }
    int closeCode() const { return m_closeCode; }

    void send(const QByteArray& bytes);
    // Sends `chunk` again and again, whenever what was written has left,
    // while the client stays and up to `limit` bytes in all.
    void flood(const QByteArray& chunk, qint64 limit);
    qint64 bytesSent() const { return m_sent; }
    // Reads nothing more of the client: what it sends stays in the system.
    void stopReading();

private:
    void readClient();

    std::unique_ptr<QTcpServer> m_server;
    QTcpSocket* m_client = nullptr;
    QByteArray m_buffer;
    bool m_upgraded = false;
    bool m_gone = false;
    bool m_reading = true;
    QStringList m_texts;
    int m_closeCode = -1;
    qint64 m_sent = 0;
};

// A plain HTTP/1.1 server on a loopback port: one request per connection,
// answered by the test's handler.
class DataApiTestServer {
public:
    struct Request {
        QString path;
        std::vector<std::pair<QString, QString>> query; // decoded, in order
        qint64 arrivedMs = 0;                          // on the server's clock
        std::optional<QString> value(const QString& name) const;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        bool hang = false; // never answer
        bool drop = false; // close without an answer
        QByteArray headers; // further header lines, each ending in CR LF
        // Once the body is sent, blanks and more blanks, without end (up to
        // 256 MB), while the client stays.
        bool endless = false;
    };
    using Handler = std::function<Answer(const Request&)>;

    explicit DataApiTestServer(Handler handler);
    ~DataApiTestServer();

    QUrl url() const;
    const std::vector<Request>& requests() const { return m_requests; }
    // The bytes of endless bodies sent so far.
    qint64 endlessBytesSent() const { return m_endlessSent; }
    // Requests to one path.
    std::vector<Request> requestsTo(const QString& path) const;

private:
    void serve(QTcpSocket* socket);

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<Request> m_requests;
    QElapsedTimer m_clock;
    qint64 m_endlessSent = 0;
};

} // namespace olvo::test
