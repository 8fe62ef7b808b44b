/*
 * Describes an ingest target: its per-platform defaults, the address a stream is sent to, the
 * cleaned-up values for chat, and its JSON form. The stream key is handed in only when the ingest
 * address is built and is not kept. Unlike the strict settings records, fromJson repairs a damaged
 * object key by key, and reports an unreadable id beside the destination so that the caller can
 * still look up what was filed under it.
 */
#include "streaming/control/StreamDestination.h"

#include "document/JsonValues.h"

namespace olvo {

StreamDestination StreamDestination::make(Platform platform)
{
    StreamDestination destination;
    destination.platform = platform;
    // The label is copied into the name, so changing the platform later does not change the name;
    // displayName falls back to the label only while the name is empty.
    destination.name = label(platform);
    destination.url = defaultIngestURL(platform);
    return destination;
}

QString StreamDestination::label(Platform platform)
{
    switch (platform) {
    case Platform::twitch:
        return QStringLiteral("Twitch");
    case Platform::youtube:
        return QStringLiteral("YouTube");
    case Platform::facebook:
        return QStringLiteral("Facebook");
    case Platform::kick:
        return QStringLiteral("Kick");
    case Platform::custom:
        break;
    }
    return QStringLiteral("Custom");
}

QString StreamDestination::defaultIngestURL(Platform platform)
{
    switch (platform) {
    case Platform::twitch:
        return QStringLiteral("rtmp://live.twitch.tv/app");
    case Platform::youtube:
        return QStringLiteral("rtmp://a.rtmp.youtube.com/live2");
    case Platform::facebook:
        return QStringLiteral("rtmps://live-api-s.facebook.com:443/rtmp/");
    // Kick shares the empty result with custom, and ingestURL gives no value until an address has
    // been filled in.
    case Platform::kick:
    case Platform::custom:
        break;
    }
    return {};
}

QString StreamDestination::displayName() const
{
    return name.isEmpty() ? label(platform) : name;
}

std::optional<QUrl> StreamDestination::ingestURL(const QString& streamKey) const
{
    // QString::trimmed drops white space and line breaks alike.
    QString joined = url.trimmed();
    const QString key = streamKey.trimmed();
    if (joined.isEmpty() || key.isEmpty())
        return std::nullopt;
    // Facebook's default already ends in a slash and Twitch's does not; adding one only where it
    // is missing keeps both from ending up with none or two before the key.
    if (!joined.endsWith(u'/'))
        joined += u'/';
    joined += key;
    const QUrl parsed(joined);
    if (!parsed.isValid())
        return std::nullopt;
    // The scheme is checked on the parsed result, so text that parses as a URL but has no scheme,
    // or has http, is refused here.
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"rtmp" && scheme != u"rtmps")
        return std::nullopt;
    return parsed;
}

std::optional<QString> StreamDestination::twitchChannelName(const QString& typed)
{
    QString channel = typed.trimmed().toLower();
    // Only one "#" is dropped: " #Some_Name " becomes "some_name", while "##name" keeps a "#" and
    // fails the character test below.
    if (channel.startsWith(u'#'))
        channel.remove(0, 1);
    if (channel.isEmpty())
        return std::nullopt;
    for (const QChar c : channel) {
        // The ranges are plain ASCII, so accented letters and inner spaces are refused although
        // lower-casing lets them through.
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!allowed)
            return std::nullopt;
    }
    return channel;
}

QByteArray StreamDestination::encodedYouTubeVideoID(const QString& videoID)
{
    // Encoding keeps reserved characters from splitting the query: "a&b" becomes "a%26b".
    return QUrl::toPercentEncoding(videoID.trimmed());
}

nlohmann::json StreamDestination::toJson() const
{
    return json::Json{
        {"id", json::writeUuid(id)},
        {"platform", json::writeEnum(platform)},
        {"name", json::writeString(name)},
        {"url", json::writeString(url)},
        {"twitchChannel", json::writeString(twitchChannel)},
        {"youtubeVideoID", json::writeString(youtubeVideoID)},
        {"format", json::writeEnum(format)},
    };
}

std::optional<StreamDestination::Decoded> StreamDestination::fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    Decoded decoded;
    StreamDestination& d = decoded.destination;
    // The destination already has a fresh id from its member initializer, so only a readable
    // stored id replaces it.
    if (const auto id = json::readUuid(json::member(value, "id")))
        d.id = *id;
    else
        decoded.unreadableID = json::readString(json::member(value, "id")).value_or(QString());
    d.platform = json::readEnum<Platform>(json::member(value, "platform")).value_or(Platform::custom);
    d.name = json::readString(json::member(value, "name")).value_or(QString());
    d.url = json::readString(json::member(value, "url")).value_or(QString());
    d.twitchChannel = json::readString(json::member(value, "twitchChannel")).value_or(QString());
    // toJson leaves this key out, so writing the record again drops it; a caller that wants to
    // keep it has to store it elsewhere first.
    d.youtubeAPIKey = json::readString(json::member(value, "youtubeAPIKey")).value_or(QString());
    d.youtubeVideoID = json::readString(json::member(value, "youtubeVideoID")).value_or(QString());
    d.format = json::readEnum<LiveFormat>(json::member(value, "format")).value_or(LiveFormat::horizontal);
    return decoded;
}

} // namespace olvo
