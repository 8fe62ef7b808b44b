#pragma once

#include "automation/HttpRequestReader.h"
#include "automation/HttpResponder.h"
#include "automation/UniqueFd.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <memory>

namespace olvo {

struct HttpConnectionOptions {
    // Counted from connect: the head of the request must have arrived whole
    // by then, and the whole request by the second limit; a connection that
    // misses one is answered 408 and closed.
    std::chrono::milliseconds headTimeout{std::chrono::seconds(5)};
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    // How long the peer may take to take the answer once it is written.
    std::chrono::milliseconds sendTimeout{std::chrono::seconds(30)};
    // After the answer, how long the peer may take to close its side.
    std::chrono::milliseconds lingerTimeout{std::chrono::seconds(2)};
};

// One accepted TCP connection of the loopback server, on the server's thread:
// it reads exactly one request, hands it to the handler on the shared pool,
// writes the one answer (the handler's, a 400 or a 408) and closes. The
// socket is driven directly, so that a peer that has finished sending can
// still be answered.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    // `waited`: how long the connection stood before it was taken up, so
    // that its age counts from connect.
    HttpConnection(UniqueFd fd, HttpHandler handler, const HttpConnectionOptions& options,
                   std::chrono::milliseconds waited = {}, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Writes the response, then closes; only the first call counts.
    void send(const HttpResponse& response);
    // Closes at once, without an answer.
    void close();

    // Still waiting for the whole head of its request.
    bool awaitsHead() const;
    // Still waiting for its request, head or body.
    bool isReceiving() const { return m_state == State::receiving; }
    // Its answer is written and it only waits for the peer to close.
    bool isLingering() const { return m_state == State::lingering; }
    // Since connect.
    std::chrono::milliseconds age() const { return m_waited + std::chrono::milliseconds(m_age.elapsed()); }
    // How long a connection has stood since its peer connected, as far as the
    // system can tell: exact while the peer has sent nothing, else since its
    // last bytes.
    static std::chrono::milliseconds standingFor(int fd);
    // Whether what the peer has sent so far, looked at without taking it, is
    // a whole request, or one that can be refused at once: either way it is
    // answered without waiting for the peer.
    static bool requestArrived(int fd);
    // Reads what the peer has sent so far without waiting for the socket to
    // be reported readable: a request that is whole by now is dispatched.
    void receivePending();
    // Answers 408 when the request is still awaited, and closes at once.
    void giveWay();

    // The most bytes of request or answer the connection has held at once.
    qsizetype peakBytes() const { return m_peakBytes; }

    // Answers the status with what the socket takes at once, and closes: for
    // connections that are not served.
    static void refuse(UniqueFd fd, int status);

signals:
    // The answer is written; the connection only waits for the peer to close.
    void answered(olvo::HttpConnection* connection);
    void closed(olvo::HttpConnection* connection);

private:
    enum class State { receiving, awaitingAnswer, sending, lingering, closed };

    void readable();
    void receive();
    void drain();
    void evaluate(HttpWire::Parsed parsed, bool peerFinished);
    void dispatch(HttpRequest request);
    void writeSome();
    void timedOut();
    void armReceiveTimer();

    UniqueFd m_fd;
    HttpHandler m_handler;
    HttpConnectionOptions m_options;
    State m_state = State::receiving;
    std::chrono::milliseconds m_waited; // from connect to accept
    QElapsedTimer m_age;                // since accept
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QTimer m_timer;
    HttpRequestReader m_reader;
    QByteArray m_outgoing;
    qsizetype m_sent = 0;
    qsizetype m_peakBytes = 0;
    std::shared_ptr<HttpConnectionLink> m_link;
};

} // namespace olvo
