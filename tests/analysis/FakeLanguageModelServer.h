#pragma once

// A small Ollama-compatible server on loopback for the tests of the
// language-model review: it lists its models at /api/tags and answers
// /api/chat with whatever the test decides, recording every request. It
// lives on the thread that makes it (the test's), so the review has to run
// elsewhere while the test's event loop turns.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace olvo::test {

class FakeLanguageModelServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool hang = false; // never answer
    };
    struct Request {
        QString path;
        QJsonObject json; // the posted body
    };

    FakeLanguageModelServer();
    ~FakeLanguageModelServer() override;

    quint16 port() const;

    // The reply of /api/chat with `content` as the model's message.
    static Reply chatAnswer(const QByteArray& content);
    // The model's message of the JSON text of `object`.
    static Reply chatAnswer(const QJsonObject& object);

    // The models /api/tags lists.
    QStringList models{QStringLiteral("tiny:latest")};
    // Answers one chat request; by default an empty review.
    std::function<Reply(const QJsonObject& request)> chat;
    QList<Request> requests;
    // The prompts (the user messages) of the chat requests, in order.
    QStringList prompts() const;

private:
    void serve(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace olvo::test
