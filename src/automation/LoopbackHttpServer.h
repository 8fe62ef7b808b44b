#pragma once

#include "automation/HttpConnection.h"
#include "automation/HttpMessages.h"
#include "automation/HttpResponder.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <system_error>

namespace olvo {

class HttpListener;

struct LoopbackHttpServerOptions {
    // Connections served at once; 0: as many as the process's descriptor
    // limit leaves room for (raised as far as the system allows), beside what
    // the rest of the program needs, at most 4,096.
    // Every connection is taken up as it comes, up to that many. Past it, a
    // connection whose request has arrived whole takes the place of one that
    // has sent nothing or only part of its own (answered 408), unless that
    // one connected less than half of `lateHead` ago; a connection
    // without its request takes the place of one whose head is late (still
    // not whole `lateHead` after connect), and meanwhile waits in the listen
    // queue until its own head is late (answered 408), unless others wait
    // behind it. When every place has a request in hand, or others wait
    // behind one without its request, the new one is answered 503 (retry
    // after a second) at once.
    int maxConnections = 0;
    std::chrono::milliseconds lateHead{std::chrono::seconds(1)};
    HttpConnectionOptions connection;
};

// Why the listener could not start or stopped working: a POSIX error where
// there is one (EADDRINUSE for a port that is taken), and the description.
struct ListenerFailure {
    std::error_code code;
    QString description;
};

// A small HTTP/1.1 server on 127.0.0.1 only. It reads exactly one request per
// connection, hands it to the handler and writes the handler's answer, then
// closes the connection. The listener and every connection live on the
// server's own thread, "com.brenwick.olvo.mcp.http"; the handler runs on the
// shared thread pool. The object itself belongs to the thread that made it.
class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    using Request = HttpRequest;
    using Response = HttpResponse;
    using Handler = HttpHandler;
    using Options = LoopbackHttpServerOptions;

    static constexpr const char* threadLabel = "com.brenwick.olvo.mcp.http";

    // Binds nothing yet.
    LoopbackHttpServer(quint16 port, Handler handler, const Options& options = Options(),
                       QObject* parent = nullptr);
    // Closes the listener and every connection still open.
    ~LoopbackHttpServer() override;

    quint16 port() const { return m_port; }

    // Starts listening; the outcome arrives as listenerReady or
    // listenerFailed. Throws std::system_error (EINVAL) for port 0, binding
    // nothing. Called once per server.
    void start();

    // Stops accepting; connections already accepted each finish their one
    // request, after which drained is emitted.
    void stop();

signals:
    void listenerReady();
    void listenerFailed(const olvo::ListenerFailure& failure);
    void drained();

private:
    quint16 m_port;
    QThread m_thread;
    HttpListener* m_listener;
};

} // namespace olvo

Q_DECLARE_METATYPE(olvo::ListenerFailure)
