#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <map>

namespace olvo {

struct LoopbackHttpClientOptions {
    // For the whole exchange, from connecting to the last byte.
    std::chrono::milliseconds timeout{std::chrono::seconds(900)};
    // The user who must own the listening socket before anything is sent.
    uid_t listenerOwner = 0;
};

// One blocking HTTP POST to 127.0.0.1, for the stdio bridge. It tells a
// refused connection (nothing listens: safe to try again) from every other
// failure, a time-out above all (the request may have been carried out). The
// request is sent only to a listener that belongs to the expected user.
class LoopbackHttpClient {
public:
    struct Result {
        enum class Kind {
            answered, // an HTTP answer came back
            refused,  // the connection was refused; nothing was sent
            failed,   // time-out, a foreign listener, a transport error, an answer that is not HTTP
        };
        Kind kind = Kind::failed;
        int status = 0;
        QByteArray body;
        QString problem; // what failed, in words
    };

    static Result post(quint16 port, const QByteArray& target, const std::map<QByteArray, QByteArray>& headers,
                       const QByteArray& body, const LoopbackHttpClientOptions& options);
};

} // namespace olvo
