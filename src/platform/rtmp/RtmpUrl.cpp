#include "platform/rtmp/RtmpUrl.h"

#include <algorithm>

namespace olvo {

std::optional<RtmpUrl> RtmpUrl::parse(const QUrl& url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("rtmp") && scheme != QLatin1String("rtmps"))
        return std::nullopt;
    RtmpUrl result;
    result.secure = scheme == QLatin1String("rtmps");
    result.host = url.host();
    if (result.host.isEmpty())
        return std::nullopt;
    const int port = url.port(result.secure ? 443 : 1935);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    result.port = quint16(port);

    // The path as written, so that a key with characters URLs escape travels
    // as the user typed it.
    const QString path = url.path(QUrl::FullyDecoded);
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (lastSlash <= 0)
        return std::nullopt;
    QString app = path.left(lastSlash);
    while (app.startsWith(QLatin1Char('/')))
        app.remove(0, 1);
    QString key = path.mid(lastSlash + 1);
    if (app.isEmpty() || key.isEmpty())
        return std::nullopt;
    result.app = app;
    result.streamName = key;
    if (url.hasQuery())
        result.streamName += QLatin1Char('?') + url.query(QUrl::FullyDecoded);

    QUrl server;
    server.setScheme(scheme);
    server.setHost(result.host);
    if (url.port() > 0)
        server.setPort(url.port());
    server.setPath(QLatin1Char('/') + app);
    result.tcUrl = server.toString(QUrl::FullyEncoded);

    QStringList secrets{url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString(), path,
        result.streamName, key, url.path(QUrl::FullyEncoded).mid(url.path(QUrl::FullyEncoded).lastIndexOf('/') + 1)};
    secrets.removeAll(QString());
    secrets.removeDuplicates();
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    result.secrets = secrets;
    return result;
}

QString RtmpUrl::redact(QString text) const
{
    for (const QString& secret : secrets)
        text.replace(secret, QStringLiteral("…"), Qt::CaseInsensitive);
    return text;
}

} // namespace olvo
