#pragma once

#include "automation/LoopbackHttpServer.h"
#include "automation/UniqueFd.h"

#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <list>

namespace olvo {

// The server's listening socket and its open connections, on the server's
// thread. At most the configured number of connections are served. When that
// many are open, each first reads what its peer has sent (a request that
// arrived whole is served); then one that only waits for its peer to close,
// or else the oldest one whose head is late, gives way to the new one. When
// none can yet but one may still send its head, the new connection waits,
// and with it the listen queue, until a place comes free or that head is
// late; when every one of them has a request in hand, the new connection is
// answered 503 with a Retry-After and closed.
class HttpListener : public QTcpServer {
    Q_OBJECT

public:
    HttpListener(HttpHandler handler, const LoopbackHttpServerOptions& options);

    void startListening(quint16 port);
    void stopListening();

signals:
    void ready();
    void failed(const olvo::ListenerFailure& failure);
    void drained();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    enum class Room { made, later, none };

    void admitWaiting();
    Room makeRoom();
    std::chrono::milliseconds untilAHeadIsLate() const;
    void serve(UniqueFd fd);
    void holdAccepting();
    void acceptAgain();
    void acceptFailed(QAbstractSocket::SocketError error);
    void connectionClosed(HttpConnection* connection);
    void reportDrainedWhenIdle();

    HttpHandler m_handler;
    LoopbackHttpServerOptions m_options;
    std::list<HttpConnection*> m_connections; // open ones, oldest first
    UniqueFd m_waiting;                       // accepted, not yet served
    bool m_admitting = false;
    QTimer m_admitTimer;
    QTimer m_releaseTimer;
    bool m_stopped = false;
};

} // namespace olvo
