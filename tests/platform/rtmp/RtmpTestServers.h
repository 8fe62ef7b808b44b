#pragma once

// Peers for the publishing tests: a listener that accepts and never answers,
// a port nothing listens on, a private nginx ingest that a test may stop or
// freeze without touching the shared one, and a certificate authority of the
// test's own.

#include "support/TempDir.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

#include <sys/types.h>

namespace olvo::test {

// Listens on a loopback port; the system accepts connections on it, and
// nothing ever reads or answers them.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// Takes one connection, answers the RTMP handshake, waits for the first
// command, answers it with `reply` (chunks as they go on the wire; empty: no
// answer ever) and then only reads until the client goes.
class ScriptedServer {
public:
    explicit ScriptedServer(QByteArray reply);
    ~ScriptedServer();
    quint16 port() const { return m_port; }

private:
    void serve();

    QByteArray m_reply;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A loopback proxy to a server port that passes what the client sends at
// most at `bytesPerSecond` (and the server's answers at once). It takes one
// connection; its small receive buffer makes the client feel the limit.
class ThrottlingProxy {
public:
    ThrottlingProxy(quint16 upstreamPort, int64_t bytesPerSecond);
    ~ThrottlingProxy();
    quint16 port() const { return m_port; }
    int64_t forwardedBytes() const { return m_forwarded; }

private:
    void serve();

    quint16 m_upstreamPort;
    int64_t m_rate;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_forwarded{0};
    std::thread m_thread;
};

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
