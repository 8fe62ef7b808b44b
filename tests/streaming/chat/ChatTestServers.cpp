#include "ChatTestServers.h"

#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace olvo::test {

namespace {

constexpr int waitLimitMs = 10000;

bool openssl(const QStringList& arguments)
{
    const ToolRun run = runTool(QStringLiteral("openssl"), arguments);
    if (!run.succeeded())
        ADD_FAILURE() << run.describe();
    return run.succeeded();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSslConfiguration serverConfiguration(const QString& certificate, const QString& key)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readAll(certificate), QSsl::Pem));
    tls.setPrivateKey(QSslKey(readAll(key), QSsl::Ec, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

} // namespace

TestCertificates TestCertificates::make(const TempDir& dir)
{
    TestCertificates made;
    const QString names = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    const QString extensions = dir.filePath("server.ext");
    {
        QFile file(extensions);
        if (!file.open(QIODevice::WriteOnly))
            return made;
        file.write((names + QStringLiteral("\nextendedKeyUsage=serverAuth\n")).toUtf8());
    }
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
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
    made.valid = !made.authority.isNull() && !made.trustedServer.privateKey().isNull() &&
                 !made.strangerServer.privateKey().isNull();
    return made;
}

void trustAuthority(const QSslCertificate& authority)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(tls);
}

const TestCertificates& trustedTestCertificates()
{
    static const TempDir dir;
    static const TestCertificates certificates = [] {
        TestCertificates made = TestCertificates::make(dir);
        if (made.valid)
            trustAuthority(made.authority);
        return made;
    }();
    return certificates;
}

ChatMessageHandler Inbox::handler()
{
    return [lock = m_lock, messages = m_messages](const ChatMessage& message) {
        const std::lock_guard guard(*lock);
        messages->append(message);
    };
}

QList<ChatMessage> Inbox::messages() const
{
    const std::lock_guard guard(*m_lock);
    return *m_messages;
}

bool Inbox::waitFor(qsizetype count) const
{
    return QTest::qWaitFor([&] { return messages().size() >= count; }, waitLimitMs);
}

IrcTestServer::IrcTestServer(const QSslConfiguration& tls)
    : m_server(std::make_unique<QWebSocketServer>(QStringLiteral("irc"), QWebSocketServer::SecureMode))
{
    m_server->setSslConfiguration(tls);
    QObject::connect(m_server.get(), &QWebSocketServer::newConnection, m_server.get(), [this] {
        while (QWebSocket* socket = m_server->nextPendingConnection()) {
            auto peer = std::make_unique<Peer>();
            Peer* raw = peer.get();
            raw->socket = socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [raw](const QString& text) { raw->received.append(text); });
            QObject::connect(socket, &QWebSocket::disconnected, socket, [raw] {
                raw->closed = true;
                raw->closeCode = int(raw->socket->closeCode());
            });
            m_peers.push_back(std::move(peer));
        }
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        ADD_FAILURE() << "the IRC test server did not listen";
}

IrcTestServer::~IrcTestServer()
{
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

bool IrcTestServer::waitUntil(const std::function<bool()>& ready)
{
    return QTest::qWaitFor(ready, waitLimitMs);
}

bool IrcTestServer::waitForLogin(std::size_t index) const
{
    return waitUntil([&] { return m_peers.size() > index && m_peers[index]->received.size() >= 2; });
}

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

std::vector<DataApiTestServer::Request> DataApiTestServer::requestsTo(const QString& path) const
{
    std::vector<Request> found;
    for (const Request& request : m_requests)
        if (request.path == path)
            found.push_back(request);
    return found;
}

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
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        buffer->clear();
        Request request;
        request.arrivedMs = m_clock.elapsed();
        const QByteArray target = requestLine.size() > 1 ? requestLine[1] : QByteArray();
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        if (question >= 0) {
            for (const QByteArray& item : target.mid(question + 1).split('&')) {
                const qsizetype equals = item.indexOf('=');
                request.query.emplace_back(QString::fromUtf8(QByteArray::fromPercentEncoding(item.left(equals))),
                                           QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(equals + 1))));
            }
        }
        m_requests.push_back(request);
        const Answer answer = m_handler(request);
        if (answer.hang)
            return;
        if (answer.drop) {
            socket->abort();
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n" +
                      "Content-Type: application/json; charset=UTF-8\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    });
}

} // namespace olvo::test
