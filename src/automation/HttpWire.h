#pragma once

#include "automation/HttpMessages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace olvo {

// The bytes of HTTP/1.1 as the loopback server reads and writes them: a pure
// request parser that can be run again on a growing buffer, and the response
// writer.
class HttpWire {
public:
    // The largest buffered request that may still grow, and the largest
    // accepted Content-Length.
    static constexpr qsizetype maxRequestBytes = 16 * 1024 * 1024;
    // The most bytes taken from the socket in one receive.
    static constexpr qsizetype receiveChunkBytes = 262144;
    // The blank line that ends a request's head.
    static constexpr QByteArrayView headTerminator{"\r\n\r\n"};

    struct Parsed {
        enum class Outcome { complete, incomplete, malformed };
        Outcome outcome = Outcome::incomplete;
        HttpRequest request; // set when complete
        // The status of the refusal when malformed: 400, or 411 for a body
        // sent with a transfer coding instead of a length.
        int status = 400;
        // Once the head is read: the size of the whole request, head and
        // body; 0 before.
        qsizetype requestBytes = 0;
    };

    // Reads the request at the start of the buffer. A Content-Length must be
    // an optional sign and decimal digits that fit a signed 64-bit integer,
    // from 0 to maxRequestBytes, and every Content-Length line must say the
    // same; anything else is malformed.
    static Parsed parse(const QByteArray& buffer);

    static QString reasonPhrase(int status);

    // Status line, the response's headers with "Content-Length" and
    // "Connection: close" set on top, an empty line and the body.
    static QByteArray serialize(const HttpResponse& response);
};

} // namespace olvo
