#pragma once

#include "automation/LoopbackHttpServer.h"
#include "automation/UniqueFd.h"

#include <QTcpServer>
#include <QTimer>

#include <list>

namespace olvo {

// The server's listening socket and its open connections, on the server's
// thread. Every connection is accepted at once, so that none waits unseen in
// a queue. At most the configured number are served: when that many are
// open, each first reads what its peer has sent (a request that arrived whole
// is served); then one that only waits for its peer to close, or else the
// oldest one still waiting for its request, gives way to the new one; when
// every one of them has a request in hand, the new connection is answered 503
// with a Retry-After and closed.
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
    void serve(UniqueFd fd);
    bool makeRoom();
    void acceptFailed(QAbstractSocket::SocketError error);
    void connectionClosed(HttpConnection* connection);
    void reportDrainedWhenIdle();

    HttpHandler m_handler;
    LoopbackHttpServerOptions m_options;
    std::list<HttpConnection*> m_connections; // open ones, oldest first
    QTimer m_releaseTimer;
    bool m_stopped = false;
};

} // namespace olvo
