/*
 * Gives the chat tests peers on the loopback address: certificates made with openssl, a WebSocket
 * server for IRC, a WebSocket server that builds its own frames over TLS, and a plain HTTP server
 * that answers through a handler. The servers listen on a port the system picks, and record what
 * clients send. They work through Qt signals, so they progress only while their thread runs
 * events, as the wait functions here do. The authority must be trusted through trustAuthority
 * before a client connects, or the client refuses the server's certificate.
 */
#include "ChatTestServers.h"

#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QCryptographicHash>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtEndian>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace olvo::test {

namespace {

// An upper limit only: a wait ends as soon as its condition holds, so a passing test does not take
// this long.
constexpr int waitLimitMs = 10000;

// Reports a failed run as a test failure with its description and returns false, which stops the
// chain of commands in TestCertificates::make.
bool openssl(const QStringList& arguments)
{
    const ToolRun run = runTool(QStringLiteral("openssl"), arguments);
    if (!run.succeeded())
        ADD_FAILURE() << run.describe();
    return run.succeeded();
}

// A file that cannot be opened reads as empty. The certificate or key built from that is null,
// which the valid check in make looks for.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key's algorithm must be named to read it, and Ec matches the curve keys made below. The
// server asks clients for no certificate of their own.
QSslConfiguration serverConfiguration(const QString& certificate, const QString& key)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readAll(certificate), QSsl::Pem));
    tls.setPrivateKey(QSslKey(readAll(key), QSsl::Ec, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

} // namespace

// Makes an authority, a server certificate signed by it, and a self-signed stranger for the same
// names, so that the stranger differs in who vouches for it and not in its address. If a step
// fails, it returns before valid is worked out.
TestCertificates TestCertificates::make(const TempDir& dir)
{
    TestCertificates made;
    // The servers' URLs use the numeric address, so the certificate must list it as an IP entry; a
    // DNS entry alone would not match.
    const QString names = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    const QString extensions = dir.filePath("server.ext");
    {
        // The block closes the file, and so writes it out, before openssl reads it.
        QFile file(extensions);
        if (!file.open(QIODevice::WriteOnly))
            return made;
        file.write((names + QStringLiteral("\nextendedKeyUsage=serverAuth\n")).toUtf8());
    }
    // The -nodes option leaves the keys unencrypted, so they are read back without a passphrase.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters: the third command signs the request made by the second with the key and
    // certificate made by the first. The && stops at the first failure, so no command runs on
    // files that are missing.
    const bool ok =
        openssl(QStringList{"req", "-x509"} + ec +
                QStringList{"-keyout", dir.filePath("ca.key"), "-out", dir.filePath("ca.pem"), "-days", "2", "-subj",
                            "/CN=Olvo Chat Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                            "keyUsage=critical,keyCertSign,cRLSign"}) &&
        openssl(QStringList{"req"} + ec +
                QStringList{"-keyout", dir.filePath("server.key"), "-out", dir.filePath("server.csr"), "-subj",
                            "/CN=127.0.0.1"}) &&
        openssl({"x509", "-req", "-in", dir.filePath("server.csr"), "-CA", dir.filePath("ca.pem"), "-CAkey",
                 dir.filePath("ca.key"), "-CAcreateserial", "-out", dir.filePath("server.pem"), "-days", "2",
                 "-extfile", extensions}) &&
        openssl(QStringList{"req", "-x509"} + ec +
                QStringList{"-keyout", dir.filePath("stranger.key"), "-out", dir.filePath("stranger.pem"), "-days",
                            "2", "-subj", "/CN=127.0.0.1", "-addext", names});
    if (!ok)
        return made;
    made.authority = QSslCertificate(readAll(dir.filePath("ca.pem")), QSsl::Pem);
    made.trustedServer = serverConfiguration(dir.filePath("server.pem"), dir.filePath("server.key"));
    made.strangerServer = serverConfiguration(dir.filePath("stranger.pem"), dir.filePath("stranger.key"));
    // Files can exist and still not parse, so the loaded objects are checked as well as the
    // commands.
    made.valid = !made.authority.isNull() && !made.trustedServer.privateKey().isNull() &&
                 !made.strangerServer.privateKey().isNull();
    return made;
}

// Changes the process-wide default: connections set up later take the authority from it, while
// sockets that already exist keep their configuration. The default is handed out as a copy, so it
// has to be set back.
void trustAuthority(const QSslCertificate& authority)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(tls);
}

// The work is done once per process, on the first call; later calls return the same object. The
// directory is a static too and is made before the certificates, so its files outlast them.
const TestCertificates& trustedTestCertificates()
{
    static const TempDir dir;
    static const TestCertificates certificates = [] {
        TestCertificates made = TestCertificates::make(dir);
        // An authority from a failed run is not added; callers see the failure in valid.
        if (made.valid)
            trustAuthority(made.authority);
        return made;
    }();
    return certificates;
}

// The handler copies the pointers to lock and list instead of capturing the Inbox, and locks for
// each message, so it may be called on another thread than the one that reads.
ChatMessageHandler Inbox::handler()
{
    return [lock = m_lock, messages = m_messages](const ChatMessage& message) {
        const std::lock_guard guard(*lock);
        messages->append(message);
    };
}

// Returns a copy made under the lock, so the caller can go through it while more messages arrive.
QList<ChatMessage> Inbox::messages() const
{
    const std::lock_guard guard(*m_lock);
    return *m_messages;
}

// Is satisfied by more than count as well; a test that needs an exact number has to check it
// afterwards.
bool Inbox::waitFor(qsizetype count) const
{
    return QTest::qWaitFor([&] { return messages().size() >= count; }, waitLimitMs);
}

IrcTestServer::IrcTestServer(const QSslConfiguration& tls)
    : m_server(std::make_unique<QWebSocketServer>(QStringLiteral("irc"), QWebSocketServer::SecureMode))
{
    m_server->setSslConfiguration(tls);
    QObject::connect(m_server.get(), &QWebSocketServer::newConnection, m_server.get(), [this] {
        // Takes all waiting connections, since several may have queued up before the slot runs.
        while (QWebSocket* socket = m_server->nextPendingConnection()) {
            auto peer = std::make_unique<Peer>();
            // The plain pointer stays good when the list grows, because the list moves only the
            // owning pointers and not the Peer itself.
            Peer* raw = peer.get();
            raw->socket = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [raw](const QString& text) { raw->received.append(text); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, [raw] {
                // The peer is marked closed but stays in the list, so a test can still read what
                // it received and its close code.
                raw->closed = true;
                raw->closeCode = int(raw->socket->closeCode());
            });
            // The index of a peer is therefore the order of its connection, which waitForLogin
            // relies on.
            m_peers.push_back(std::move(peer));
        }
    });
    // Port 0 lets the system pick a free one, so tests running side by side do not collide; port()
    // and url() read the choice back.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "the IRC test server did not listen";
}

IrcTestServer::~IrcTestServer()
{
    // No new connection may come in while the sockets are deleted. The Peer objects are still
    // alive in the loop, as the sockets' slots point to them.
    m_server->close();
    for (const auto& peer : m_peers)
        delete peer->socket;
}

quint16 IrcTestServer::port() const
{
    return m_server->serverPort();
}

QUrl IrcTestServer::url() const
{
    return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port()));
}

// Runs events between checks, which is what lets the servers on this thread answer. The condition
// is called many times, so it should only look.
bool IrcTestServer::waitUntil(const std::function<bool()>& ready)
{
    return QTest::qWaitFor(ready, waitLimitMs);
}

// Counts messages without reading them: the connection with this index has logged in once two have
// arrived. The size is checked first, so an index that is not there yet just waits.
bool IrcTestServer::waitForLogin(std::size_t index) const
{
    return waitUntil([&] { return m_peers.size() > index && m_peers[index]->received.size() >= 2; });
}

// Goes to the newest connection, so after a client reconnects it reaches the new one. Without a
// connection the test fails here and nothing is sent.
void IrcTestServer::sendText(const QString& frame)
{
    ASSERT_FALSE(m_peers.empty());
    m_peers.back()->socket->sendTextMessage(frame);
}

void IrcTestServer::sendBinary(const QByteArray& frame)
{
    ASSERT_FALSE(m_peers.empty());
    m_peers.back()->socket->sendBinaryMessage(frame);
}

void IrcTestServer::closeNewest()
{
    ASSERT_FALSE(m_peers.empty());
    m_peers.back()->socket->close(QWebSocketProtocol::CloseCodeNormal);
}

RawWebSocketTestServer::RawWebSocketTestServer(const QSslConfiguration& tls)
{
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    QSslServer* raw = server.get();
    // This signal comes when a connection is in the pending queue, which for a TLS server is after
    // the encryption is set up, so nextPendingConnection has a socket ready to use.
    QObject::connect(raw, &QTcpServer::pendingConnectionAvailable, raw, [this, raw] {
        while (QTcpSocket* socket = raw->nextPendingConnection()) {
            // Only the first client is served; a later one is cut off at once, so the buffer and
            // the counters belong to one connection.
            if (m_client) {
                socket->abort();
                continue;
            }
            m_client = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { readClient(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { m_gone = true; });
            // Bytes may have arrived before readyRead was connected, and no further signal need
            // come for them.
            readClient();
        }
    });
    m_server = std::move(server);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "the raw WebSocket test server did not listen";
}

RawWebSocketTestServer::~RawWebSocketTestServer()
{
    m_server->close();
    if (m_client)
        m_client->abort();
}

QUrl RawWebSocketTestServer::url() const
{
    return QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_server->serverPort()));
}

// Builds the bytes of one frame, also ones a proper server would not send: masked, unfinished or
// with a false length. A finished text frame (opcode 1) of five bytes starts with 0x81 0x05.
QByteArray RawWebSocketTestServer::frame(quint8 opcode, const QByteArray& payload, bool fin,
                                         std::optional<quint32> mask, std::optional<quint64> declared)
{
    QByteArray bytes;
    bytes.append(char((fin ? 0x80 : 0) | opcode));
    // Replaces only the length written in the header; the payload stays as given, so a frame can
    // announce more than follows.
    const quint64 length = declared.value_or(quint64(payload.size()));
    const char masked = mask ? char(0x80) : char(0);
    // Lengths up to 125 fit in the second byte. There 126 announces a 16-bit length and 127 a
    // 64-bit one, both big-endian: 300 becomes 126, 0x01, 0x2C, and 65536 is the first to need
    // eight bytes.
    if (length < 126) {
        bytes.append(char(masked | char(length)));
    } else if (length <= 0xFFFF) {
        bytes.append(char(masked | 126));
        char be[2];
        qToBigEndian<quint16>(quint16(length), be);
        bytes.append(be, 2);
    } else {
        bytes.append(char(masked | 127));
        char be[8];
        qToBigEndian<quint64>(length, be);
        bytes.append(be, 8);
    }
    QByteArray body = payload;
    // The four key bytes go before the payload, and byte i is XORed with key byte i % 4. The high
    // bit set in the length byte tells the receiver to expect them.
    if (mask) {
        char key[4];
        qToBigEndian<quint32>(*mask, key);
        bytes.append(key, 4);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(body[i] ^ key[i % 4]);
    }
    return bytes + body;
}

// Waits for the upgrade answer, not just for the connection; frames sent earlier would land in
// front of the HTTP reply.
bool RawWebSocketTestServer::waitForClient() const
{
    return QTest::qWaitFor([this] { return m_upgraded; }, waitLimitMs);
}

void RawWebSocketTestServer::send(const QByteArray& bytes)
{
    ASSERT_NE(m_client, nullptr);
    m_client->write(bytes);
    // Counts towards the limit of flood too, which goes by the same total.
    m_sent += bytes.size();
}

// Sends chunk over and over until limit bytes are counted as sent or the client is gone, and
// returns at once; the rest goes out as the socket drains. The limit is checked before each write,
// so the total can pass it by less than one chunk.
void RawWebSocketTestServer::flood(const QByteArray& chunk, qint64 limit)
{
    ASSERT_NE(m_client, nullptr);
    // What waits in the socket counts encrypted or not, so that only what
    // the system took is sent on.
    auto* tls = static_cast<QSslSocket*>(m_client);
    // Held by the signal connections after flood has returned, so chunk and limit are captured by
    // value. At most about four chunks wait in the socket, which keeps memory small and makes
    // m_sent follow what the client takes.
    const auto more = [this, tls, chunk, limit] {
        while (!m_gone && m_sent < limit && tls->bytesToWrite() + tls->encryptedBytesToWrite() < 4 * chunk.size()) {
            m_client->write(chunk);
            m_sent += chunk.size();
        }
    };
    // Both signals are needed: the unencrypted and the encrypted queue count in the condition, and
    // either one may be the last to drain. The direct call afterwards starts the cycle.
    QObject::connect(m_client, &QTcpSocket::bytesWritten, m_client, more);
    QObject::connect(tls, &QSslSocket::encryptedBytesWritten, m_client, more);
    more();
}

// The small buffer makes the socket itself stop taking data, so the client's bytes pile up on the
// connection instead of in this process.
void RawWebSocketTestServer::stopReading()
{
    m_reading = false;
    if (m_client)
        m_client->setReadBufferSize(1024);
}

// Runs on new data and first answers the upgrade request, then takes whole frames from the buffer.
// Incomplete input stays in m_buffer for the next call, since TCP may split or join what the
// client wrote.
void RawWebSocketTestServer::readClient()
{
    if (!m_reading)
        return;
    m_buffer += m_client->readAll();
    if (!m_upgraded) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QByteArray key;
        for (const QByteArray& line : m_buffer.first(end).split('\n')) {
            // Header names are matched in lower case, as HTTP ignores their case. Splitting at the
            // line feed leaves a carriage return at the end, which trimmed removes along with the
            // spaces.
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        // Removes the request and its blank line only; frames that came along with it stay and are
        // read by the loop below.
        m_buffer.remove(0, end + 4);
        // The answer the WebSocket standard asks for: SHA-1 over the client's key and a fixed
        // text, in Base64. A client gives up the connection if it does not match.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        m_client->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
        m_upgraded = true;
    }
    // The client's frames: always masked, never fragmented here.
    for (;;) {
        if (m_buffer.size() < 2)
            return;
        const auto* head = reinterpret_cast<const uchar*>(m_buffer.constData());
        qsizetype at = 2;
        // The low seven bits are the length itself or a code for a longer field. The size is
        // checked before each field is read, and at ends up where the mask key begins.
        quint64 length = head[1] & 0x7F;
        if (length == 126) {
            if (m_buffer.size() < 4)
                return;
            length = qFromBigEndian<quint16>(head + 2);
            at = 4;
        } else if (length == 127) {
            if (m_buffer.size() < 10)
                return;
            length = qFromBigEndian<quint64>(head + 2);
            at = 10;
        }
        // The 4 is the mask key. A masked text of five bytes needs 2 + 4 + 5 = 11 bytes; with
        // fewer the frame is left whole until more arrive.
        if (quint64(m_buffer.size()) < quint64(at) + 4 + length)
            return;
        const QByteArray key = m_buffer.mid(at, 4);
        QByteArray payload = m_buffer.mid(at + 4, qsizetype(length));
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ key[i % 4]);
        // Must be read before the frame is removed, since head points into m_buffer.
        const int opcode = head[0] & 0x0F;
        m_buffer.remove(0, at + 4 + qsizetype(length));
        // Text is recorded, and a close frame gives its code from its first two bytes, if it has
        // them. Frames of other kinds are consumed without a trace.
        if (opcode == 0x1)
            m_texts.append(QString::fromUtf8(payload));
        else if (opcode == 0x8 && payload.size() >= 2)
            m_closeCode = qFromBigEndian<quint16>(payload.constData());
    }
}

// Returns the first item of that name. No value at all means the name was absent, which differs
// from a name sent with an empty value.
std::optional<QString> DataApiTestServer::Request::value(const QString& name) const
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

DataApiTestServer::DataApiTestServer(Handler handler)
    : m_handler(std::move(handler))
    , m_server(std::make_unique<QTcpServer>())
{
    // Started before the server listens, so that the arrival times of all requests count from the
    // same moment.
    m_clock.start();
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "the Data API test server did not listen";
}

DataApiTestServer::~DataApiTestServer()
{
    m_server->close();
}

QUrl DataApiTestServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

// Returns copies in order of arrival, so a caller can keep them while further requests come in.
std::vector<DataApiTestServer::Request> DataApiTestServer::requestsTo(const QString& path) const
{
    std::vector<Request> found;
    for (const Request& request : m_requests)
        if (request.path == path)
            found.push_back(request);
    return found;
}

// Answers the requests on one connection. The buffer is shared with the slot because the header
// may arrive in several pieces, and it goes when the socket does.
void DataApiTestServer::serve(QTcpSocket* socket)
{
    socket->setParent(m_server.get());
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splits a line such as "GET /path?a=1 HTTP/1.1" at the spaces, so the second part is the
        // target. A line without one gives an empty path.
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        Request request;
        request.arrivedMs = m_clock.elapsed();
        const QByteArray target = requestLine.size() > 1 ? requestLine[1] : QByteArray();
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        if (question >= 0) {
            // The query is split first and decoded afterwards, so an encoded separator stays in
            // its value: "q=a%26b" gives q the value "a&b".
            for (const QByteArray& item : target.mid(question + 1).split('&')) {
                const qsizetype equals = item.indexOf('=');
                request.query.emplace_back(QString::fromUtf8(QByteArray::fromPercentEncoding(item.left(equals))),
                                           QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(equals + 1))));
            }
        }
        // Recorded before the answer is chosen, so requests that are left hanging or dropped are
        // counted too.
        m_requests.push_back(request);
        const Answer answer = m_handler(request);
        // The connection stays open without a reply, so the client has to end the wait itself.
        if (answer.hang)
            return;
        if (answer.drop) {
            socket->abort();
            return;
        }
        if (answer.endless) {
            // No length: the body ends when the connection does, and it
            // does not.
            socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" + answer.headers +
                          "Content-Type: application/json; charset=UTF-8\r\nConnection: close\r\n\r\n" +
                          answer.body);
            // After the given body come blocks of 64 KiB of spaces, with no more than about four
            // waiting in the socket. The total stops near 256 MiB, so a client that never gives up
            // cannot keep the test sending without end.
            const QByteArray chunk(64 * 1024, ' ');
            const auto more = [this, socket, chunk] {
                while (socket->state() == QAbstractSocket::ConnectedState && m_endlessSent < (qint64(256) << 20) &&
                       socket->bytesToWrite() < 4 * chunk.size()) {
                    socket->write(chunk);
                    m_endlessSent += chunk.size();
                }
            };
            // Each time the socket has written something, the next blocks are added; the direct
            // call sends the first ones.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" + answer.headers +
                      "Content-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        // Closes only after the waiting bytes are written, so the client gets the whole body; the
        // socket then deletes itself through the disconnected signal.
        socket->disconnectFromHost();
    });
}

} // namespace olvo::test
