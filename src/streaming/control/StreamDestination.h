#pragma once

#include "document/Enumeration.h"
#include "streaming/control/LiveFormat.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace olvo {

// One configured ingest target: the platform, the RTMP or RTMPS server URL
// (without the stream key), the format it receives and what the chat clients
// read. The stream key is not part of it: it lives in the keyring under `id`
// (StreamKeys.h), as does the YouTube API key once stored.
struct StreamDestination {
    enum class Platform { twitch, youtube, facebook, kick, custom };

    QUuid id = QUuid::createUuid();
    Platform platform = Platform::custom;
    QString name;
    QString url;
    QString twitchChannel;
    QString youtubeAPIKey; // held in the keyring, never written to the settings
    QString youtubeVideoID;
    LiveFormat format = LiveFormat::horizontal;

    bool operator==(const StreamDestination&) const = default;

    // A new destination of the platform: a fresh id, the platform's label as
    // its name and its default ingest endpoint (empty for Kick and Custom).
    static StreamDestination make(Platform platform);

    static QString label(Platform platform);
    static QString defaultIngestURL(Platform platform);

    // `name`, or the platform's label when the name is empty.
    QString displayName() const;

    // The URL and the key, each trimmed of white space and line breaks,
    // joined by exactly one "/"; the key is appended as it stands. None when
    // either is empty, the result does not parse or its scheme (in any letter
    // case) is neither rtmp nor rtmps.
    std::optional<QUrl> ingestURL(const QString& streamKey) const;

    // The channel name a user typed, trimmed, lower-cased and without one
    // leading "#"; none unless what is left is one or more of the letters
    // a–z, the digits and "_". The chat client joins only such a name.
    static std::optional<QString> twitchChannelName(const QString& typed);
    // The video id as it goes into a query: trimmed and percent-encoded.
    static QByteArray encodedYouTubeVideoID(const QString& videoID);

    // The JSON form: "id" (upper-case UUID), "platform", "name", "url",
    // "twitchChannel", "youtubeVideoID", "format"; never "youtubeAPIKey".
    nlohmann::json toJson() const;

    struct Decoded;
    // Reads each key on its own: one that is missing, null, of another type or
    // an unknown raw value takes its default (a fresh id, `custom`, empty
    // texts, `horizontal`). A stored "youtubeAPIKey" is read. None when the
    // value is not an object.
    static std::optional<Decoded> fromJson(const nlohmann::json& value);
};

struct StreamDestination::Decoded {
    StreamDestination destination;
    // Set when the stored "id" could not be read and a fresh one was given:
    // the stored text (an account the keys may still be filed under), or an
    // empty text when it was no text at all.
    std::optional<QString> unreadableID;
};

template <>
struct EnumCases<StreamDestination::Platform> {
    static constexpr std::array<std::pair<StreamDestination::Platform, std::string_view>, 5> cases{{
        {StreamDestination::Platform::twitch, "twitch"},
        {StreamDestination::Platform::youtube, "youtube"},
        {StreamDestination::Platform::facebook, "facebook"},
        {StreamDestination::Platform::kick, "kick"},
        {StreamDestination::Platform::custom, "custom"},
    }};
};

} // namespace olvo
