#pragma once

#include "automation/LoopbackHttpServer.h"
#include "automation/UniqueFd.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <list>

namespace olvo {

// The server's listening socket and its open connections, on the server's
// thread. At most the configured number of connections are served. When that
// many are open, the new connection is looked at without taking its bytes:
// one whose request has arrived whole (or can be refused at once) is served
// before any that has sent nothing or only part of its request, so one of
// those gives way to it (answered 408), the oldest first, after it has taken
// what its peer had sent, unless it connected only a moment ago and may be
// about to send its request; when every place has a request in hand, it is
// answered 503 with a Retry-After and closed. Before that, one that only
// waits for its peer to close gives way to any new one. A new connection
// still without its request may take the place of the oldest one whose head
// is late; when none is, and no other connection waits in the listen queue,
// it waits, and with it the listen queue, until a place comes free, a head is
// late or its request arrives; once its own head is late it is answered 408.
// When others wait behind it, it is answered 503 with a Retry-After at once:
// they may have their requests in hand.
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
    enum class Room { made, later, full, late };

    void admitWaiting();
    Room makeRoom();
    template <typename Candidate>
    bool giveWayToWaiting(Candidate candidate);
    std::chrono::milliseconds waitingAge() const;
    bool othersQueued() const;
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
    std::chrono::milliseconds m_waitingStood{0}; // from connect to accept
    QElapsedTimer m_waitingClock;                // since accept
    bool m_admitting = false;
    int m_acceptedThisTurn = 0; // of the event loop
    QTimer m_admitTimer;
    QTimer m_releaseTimer;
    bool m_stopped = false;
};

} // namespace olvo
