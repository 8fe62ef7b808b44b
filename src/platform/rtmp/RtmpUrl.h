#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace olvo {

// An ingest URL taken apart as an RTMP server needs it: the server URL plus
// "/" and the stream key. The application is every path segment but the
// last ("live", or "app/instance"), the stream name is the last segment with
// any query ("key?backup=1"). The URL and the key are secrets of the user:
// redact() takes them out of any text before it is shown or logged.
struct RtmpUrl {
    bool secure = false;  // rtmps
    QString host;
    quint16 port = 1935;
    QString app;
    QString streamName;
    QString tcUrl;        // scheme://host[:port]/app: the URL without the key

    // None for another scheme, no host, no application or no stream name.
    static std::optional<RtmpUrl> parse(const QUrl& url);

    // `text` with every spelling of the URL, the stream name and the key
    // replaced by "…": in any letter case, percent-encoded in part or whole
    // (hex digits of either case), and broken by line breaks, blanks or
    // other invisible characters.
    QString redact(const QString& text) const;
    // The same for pieces of one text as they are put together (a status
    // code and its description): a secret cut across two pieces goes from
    // both.
    QStringList redact(const QStringList& pieces) const;

    QStringList secrets; // what redact() removes, longest first
};

} // namespace olvo
