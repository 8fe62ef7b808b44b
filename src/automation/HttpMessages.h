#pragma once

#include <QByteArray>
#include <QString>

#include <map>

namespace olvo {

// One request as the loopback server has read it.
struct HttpRequest {
    QString method;                     // first word of the request line, upper-cased
    QString path;                       // percent-decoded path, or the whole target when it is no URI reference
    std::map<QString, QString> query;   // query items, decoded; an item without "=" maps to ""; the last wins
    std::map<QString, QString> headers; // names trimmed and lower-cased, values trimmed; the last line wins
    QByteArray body;                    // exactly Content-Length bytes
};

// One response to write; the server adds "Content-Length" and "Connection".
struct HttpResponse {
    int status = 200;
    std::map<QString, QString> headers; // names written as given
    QByteArray body;
};

} // namespace olvo
