/*
 * A small HTTP server on the local machine that plays the language model for tests. Bytes are
 * gathered for each connection until the headers and the announced body are complete; the request
 * is then recorded and answered by path, and the connection closed. A test can set the model list
 * and a chat handler, and afterwards read what was asked. It runs on Qt signals, so it answers
 * only while the event loop of its thread runs.
 */
#include "analysis/FakeLanguageModelServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace olvo::test {

FakeLanguageModelServer::FakeLanguageModelServer()
    : m_server(new QTcpServer(this))
{
    // Port 0 takes any free port, so tests running side by side do not collide; port() tells which
    // one it was.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The buffer is keyed by the socket's address, which a later socket could reuse,
                // so it goes first. deleteLater is needed because the socket is still sending this
                // signal.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeLanguageModelServer::~FakeLanguageModelServer() = default;

quint16 FakeLanguageModelServer::port() const
{
    return m_server->serverPort();
}

// The content travels as a string inside the reply, so a JSON answer is JSON text within JSON, and
// the client has to parse it a second time.
FakeLanguageModelServer::Reply FakeLanguageModelServer::chatAnswer(const QByteArray& content)
{
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("tiny:latest")},
        {QStringLiteral("message"),
         QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                     {QStringLiteral("content"), QString::fromUtf8(content)}}},
        {QStringLiteral("done"), true},
    };
    return {200, QJsonDocument(body).toJson(QJsonDocument::Compact), false};
}

FakeLanguageModelServer::Reply FakeLanguageModelServer::chatAnswer(const QJsonObject& object)
{
    return chatAnswer(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Collects the user messages of chat requests in the order they arrived; system messages and model
// list requests are left out.
QStringList FakeLanguageModelServer::prompts() const
{
    QStringList result;
    for (const Request& request : requests) {
        if (request.path != QStringLiteral("/api/chat"))
            continue;
        for (const QJsonValue& message : request.json.value(QStringLiteral("messages")).toArray()) {
            if (message.toObject().value(QStringLiteral("role")).toString() == QStringLiteral("user"))
                result << message.toObject().value(QStringLiteral("content")).toString();
        }
    }
    return result;
}

void FakeLanguageModelServer::serve(QTcpSocket* socket)
{
    // readyRead may bring any part of a request, so the bytes are kept between calls, and the
    // function returns until the rest has come.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray& line : lines) {
        // The prefix is 15 characters long. Header names may come in any case, and splitting at
        // the newline leaves a carriage return that trimmed() removes. Without this header the
        // length stays 0.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line that ends the headers.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // value() gives an empty path for a malformed request line, which then ends in the 404 branch.
    const QString path = QString::fromLatin1(requestLine.value(1));
    const QJsonObject json = QJsonDocument::fromJson(buffer.mid(headerEnd + 4, length)).object();
    buffer.clear();
    // Recorded before the answer is chosen, so requests that hang or get a 404 are listed too.
    requests.append({path, json});

    Reply reply;
    if (path == QStringLiteral("/api/tags")) {
        QJsonArray list;
        for (const QString& name : models)
            list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("model"), name}});
        reply.body = QJsonDocument(QJsonObject{{QStringLiteral("models"), list}}).toJson(QJsonDocument::Compact);
    } else if (path == QStringLiteral("/api/chat")) {
        // With no handler set, the model answers with no purpose and no cuts.
        reply = chat ? chat(json)
                     : chatAnswer(QJsonObject{{QStringLiteral("purpose"), QString()}, {QStringLiteral("cuts"), QJsonArray()}});
    } else {
        reply = {404, R"({"error":"not found"})", false};
    }
    // Leaves the connection open without a byte sent, for tests of a client that has to give up
    // waiting.
    if (reply.hang)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error")
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size())
        + "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(response);
    // Qt closes the socket after the pending bytes are written, so the response is not cut short.
    socket->disconnectFromHost();
}

} // namespace olvo::test
