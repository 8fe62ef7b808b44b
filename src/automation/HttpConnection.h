#pragma once

#include "automation/HttpResponder.h"
#include "automation/UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>

namespace olvo {

struct HttpConnectionOptions {
    // A connection that has sent no complete request by then is closed.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(30)};
    // After the answer, how long the peer may take to close its side.
    std::chrono::milliseconds lingerTimeout{std::chrono::seconds(2)};
};

// One accepted TCP connection of the loopback server, on the server's thread:
// it reads exactly one request, hands it to the handler on the shared pool,
// writes the one answer (the handler's or a 400) and closes. The socket is
// driven directly, so that a peer that has finished sending can still be
// answered.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    HttpConnection(UniqueFd fd, HttpHandler handler, const HttpConnectionOptions& options,
                   QObject* parent = nullptr);
    ~HttpConnection() override;

    // Writes the response, then closes; only the first call counts.
    void send(const HttpResponse& response);
    // Closes at once, without an answer.
    void close();

signals:
    void closed(olvo::HttpConnection* connection);

private:
    enum class State { receiving, awaitingAnswer, sending, lingering, closed };

    void readable();
    void receive();
    void drain();
    void evaluate(bool peerFinished);
    void dispatch(HttpRequest request);
    void writeSome();

    UniqueFd m_fd;
    HttpHandler m_handler;
    HttpConnectionOptions m_options;
    State m_state = State::receiving;
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QTimer m_timer;
    QByteArray m_buffer;
    QByteArray m_outgoing;
    qsizetype m_sent = 0;
    std::shared_ptr<HttpConnectionLink> m_link;
};

} // namespace olvo
