#pragma once

// Peers and helpers for the publishing tests: a listener that accepts and never answers,
// a port nothing listens on, a private nginx ingest that a test may stop or
// freeze without touching the shared one, and a certificate authority of the
// test's own.

#include "support/TempDir.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFuture>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/types.h>

namespace olvo::test {

// A listening loopback socket, and the thread that serves it.
class LoopbackServer {
public:
    quint16 port() const { return m_port; }

protected:
    // `receiveBuffer` > 0: the receive buffer of the connections it takes.
    explicit LoopbackServer(int receiveBuffer = 0);
    ~LoopbackServer();
    void run(std::function<void()> serve);
    // Ends the thread; a subclass calls it first thing in its destructor.
    void stop();
    // Waits (in short steps, so that stop() ends it) until `fd` can be read;
    // false once stopped.
    bool readable(int fd) const;
    // Reads until `into` holds `count` bytes; false when the peer goes or
    // the server stops first.
    bool readExactly(int fd, QByteArray& into, qsizetype count) const;
    // The first connection, or -1 once stopped.
    int acceptOne() const;

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The system accepts connections on its port, and nothing ever reads or
// answers them.
class SilentListener : public LoopbackServer {
};

// Takes one connection, answers the RTMP handshake, waits for the first
// command, answers it with `reply` (chunks as they go on the wire; empty: no
// answer ever) and then only reads until the client goes.
class ScriptedServer : public LoopbackServer {
public:
    explicit ScriptedServer(QByteArray reply);
    ~ScriptedServer();
    // What the client sent after the handshake, so far.
    QByteArray received() const;

private:
    void serve();
    void keep(const QByteArray& bytes);

    QByteArray m_reply;
    mutable std::mutex m_lock;
    QByteArray m_received;
};

// Takes one connection, answers the RTMP handshake, then sends `first` when
// the first command comes, and `later` (if any) `laterAfterMs` after that,
// over and over while the client stays when `floodLater`. Meanwhile it reads
// what the client sends until the client goes, or, with `unreadLater`, reads
// nothing more once `later` starts going out.
class HostileServer : public LoopbackServer {
public:
    struct Script {
        QByteArray first;
        QByteArray later;
        int laterAfterMs = 0;
        bool floodLater = false;
        bool unreadLater = false;
    };
    explicit HostileServer(Script script);
    ~HostileServer();
    // When the hostile part (`later`, or `first` when there is no later)
    // started to go out, on the clock of `since`.
    qint64 hostileSentNs() const { return m_hostileSentNs; }
    QElapsedTimer since;

private:
    bool sendAll(int fd, const QByteArray& bytes) const;
    void serve();

    Script m_script;
    std::atomic<qint64> m_hostileSentNs{0};
    std::atomic<bool> m_laterStarted{false};
};

// A loopback proxy to a server port that passes what the client sends at
// most at `bytesPerSecond` (and the server's answers at once). It takes one
// connection; its small receive buffer makes the client feel the limit.
class ThrottlingProxy : public LoopbackServer {
public:
    ThrottlingProxy(quint16 upstreamPort, int64_t bytesPerSecond);
    ~ThrottlingProxy();
    int64_t forwardedBytes() const { return m_forwarded; }

private:
    void serve();

    quint16 m_upstreamPort;
    int64_t m_rate;
    std::atomic<int64_t> m_forwarded{0};
};

// A stream key no other test (or test process) uses.
QString uniqueStreamKey();

// Waits (at most 30 s, a test failure after that) until the future has
// finished; true when it has.
bool finishes(const QFuture<void>& future);

// A loopback port that was free a moment ago: connecting to it is refused.
quint16 closedPort();

// An nginx RTMP ingest of its own, started through the test services script
// with a private state folder, stopped when the object goes.
class PrivateIngest {
public:
    PrivateIngest();
    ~PrivateIngest();
    bool start();                // false (and a test failure) when it did not start
    void stop();
    pid_t pid() const;           // nginx's process id, 0 when unknown
    QString url(const QString& app, const QString& name) const;

private:
    TempDir m_dir;
    quint16 m_port = 0;
    bool m_started = false;
};

// A CA certificate (PEM) made in the test, that signed nothing the server has.
QString makeForeignCa(const TempDir& dir);

} // namespace olvo::test
