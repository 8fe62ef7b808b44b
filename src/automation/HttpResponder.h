#pragma once

#include "automation/HttpMessages.h"

#include <functional>
#include <memory>
#include <mutex>

namespace olvo {

class HttpConnection;

// The tie between a connection, which lives on the server's thread, and the
// responders of its request, which may be anywhere. The connection cuts it
// when it goes away; a response or an abandonment that arrives later is
// dropped.
class HttpConnectionLink {
public:
    explicit HttpConnectionLink(HttpConnection* connection) : m_connection(connection) {}

    void deliver(HttpResponse response);
    void abandon();
    void detach();

private:
    std::mutex m_mutex;
    HttpConnection* m_connection;
    bool m_answered = false;
};

// Answers one request, once, from any thread. When every copy of a responder
// has gone without an answer, the connection is closed without one.
class HttpResponder {
public:
    explicit HttpResponder(std::shared_ptr<HttpConnectionLink> link);

    void respond(HttpResponse response) const;

private:
    struct State {
        explicit State(std::shared_ptr<HttpConnectionLink> l) : link(std::move(l)) {}
        ~State() { link->abandon(); }
        std::shared_ptr<HttpConnectionLink> link;
    };
    std::shared_ptr<State> m_state;
};

// Called once for every complete request, on a worker thread of the shared
// pool; handlers of different connections may run at the same time.
using HttpHandler = std::function<void(HttpRequest request, HttpResponder responder)>;

} // namespace olvo
