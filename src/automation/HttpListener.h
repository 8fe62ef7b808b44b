#pragma once

#include "automation/LoopbackHttpServer.h"
#include "automation/UniqueFd.h"

#include <QTcpServer>

#include <deque>

namespace olvo {

// The server's listening socket and its open connections, on the server's
// thread. At most the configured number of connections are served at once;
// while that many are open, accepting pauses and the few connections already
// accepted wait, untouched, until a place is free.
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
    void connectionClosed(HttpConnection* connection);
    void reportDrainedWhenIdle();

    HttpHandler m_handler;
    LoopbackHttpServerOptions m_options;
    std::deque<UniqueFd> m_waiting;
    int m_open = 0;
    bool m_stopped = false;
};

} // namespace olvo
