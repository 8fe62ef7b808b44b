// A stream destination: new ones per platform, the ingest URL rule, its
// tolerant JSON form and the channel and video id the chat clients use.
#include "streaming/control/StreamDestination.h"

#include "document/JsonValues.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Platform = StreamDestination::Platform;

// Starts from the custom platform, which brings no endpoint of its own, so the given text is the
// only URL in play.
StreamDestination withURL(const QString& url)
{
    StreamDestination destination = StreamDestination::make(Platform::custom);
    destination.url = url;
    return destination;
}

TEST(StreamDestinationTest, TheIngestURLJoinsURLAndKey)
{
    struct Case {
        const char* url;
        const char* key;
        const char* expected; // nullptr: no ingest URL
    };
    // URL and key are trimmed, then joined with a slash only if the URL does not end in one: "app"
    // and "app/" give the same result, while "app//" keeps both. The key is appended as it is, so
    // "/lead?x=1" leads to "app//lead?x=1". The scheme must be rtmp or rtmps in either case. A
    // blank part, another scheme or none, or a port that is no number gives no URL.
    for (const Case& c : {
             Case{"rtmp://live.example.com/app", "abc123", "rtmp://live.example.com/app/abc123"},
             Case{"rtmp://live.example.com/app/", "abc123", "rtmp://live.example.com/app/abc123"},
             Case{"rtmp://live.example.com/app//", "abc123", "rtmp://live.example.com/app//abc123"},
             Case{"  rtmp://live.example.com/app \n", "\t abc123 \r\n", "rtmp://live.example.com/app/abc123"},
             Case{"RTMPS://live.example.com:443/rtmp/", "k", "RTMPS://live.example.com:443/rtmp/k"},
             Case{"rtmps://live.example.com/app", "/lead?x=1", "rtmps://live.example.com/app//lead?x=1"},
             Case{"rtmp://live.example.com/app", "   ", nullptr},
             Case{"rtmp://live.example.com/app", "", nullptr},
             Case{"   ", "abc", nullptr},
             Case{"", "abc", nullptr},
             Case{"http://live.example.com/app", "abc", nullptr},
             Case{"srt://live.example.com:9000", "abc", nullptr},
             Case{"live.example.com/app", "abc", nullptr},
             Case{"rtmp://live.example.com:port/app", "abc", nullptr},
         }) {
        const std::optional<QUrl> url = withURL(QString::fromUtf8(c.url)).ingestURL(QString::fromUtf8(c.key));
        if (c.expected) {
            ASSERT_TRUE(url.has_value()) << c.url << " + " << c.key;
            // Both sides are QUrls, which lower-case the scheme, so this does not tell whether
            // "RTMPS" keeps its capitals.
            EXPECT_EQ(*url, QUrl(QString::fromUtf8(c.expected))) << c.url << " + " << c.key;
        } else {
            // The message is built only when the expectation fails, and then url holds a value, so
            // dereferencing it here is valid.
            EXPECT_FALSE(url.has_value()) << c.url << " + " << c.key << " gave " << url->toString().toStdString();
        }
    }
}

TEST(StreamDestinationTest, NewDestinationsPerPlatform)
{
    // Runs over all platforms, so a newly added one is tested at once. If it has no default
    // endpoint, it must join Kick and Custom in hasEndpoint.
    for (Platform platform : allCases<Platform>()) {
        const StreamDestination a = StreamDestination::make(platform);
        const StreamDestination b = StreamDestination::make(platform);
        // Stream keys are looked up by the destination's id, so two destinations of one platform
        // may not share it.
        EXPECT_NE(a.id, b.id);
        EXPECT_EQ(a.platform, platform);
        EXPECT_EQ(a.name, StreamDestination::label(platform));
        EXPECT_EQ(a.format, LiveFormat::horizontal);
        EXPECT_TRUE(a.twitchChannel.isEmpty() && a.youtubeAPIKey.isEmpty() && a.youtubeVideoID.isEmpty());
        const bool hasEndpoint = platform != Platform::kick && platform != Platform::custom;
        EXPECT_EQ(!a.url.isEmpty(), hasEndpoint) << rawValueView(platform);
        // A default endpoint takes a key; Kick and Custom need a URL first.
        EXPECT_EQ(a.ingestURL(QStringLiteral("key")).has_value(), hasEndpoint) << rawValueView(platform);
    }
    EXPECT_TRUE(StreamDestination::defaultIngestURL(Platform::twitch).startsWith(u"rtmp://"));
    EXPECT_TRUE(StreamDestination::defaultIngestURL(Platform::youtube).startsWith(u"rtmp://"));
    EXPECT_TRUE(StreamDestination::defaultIngestURL(Platform::facebook).startsWith(u"rtmps://"));
    // QUrl::port() gives -1 when the URL names no port, so 443 has to be written out in the
    // default endpoint.
    EXPECT_EQ(QUrl(StreamDestination::defaultIngestURL(Platform::facebook)).port(), 443);
}

TEST(StreamDestinationTest, TheDisplayNameFallsBackToThePlatformsLabel)
{
    StreamDestination destination = StreamDestination::make(Platform::youtube);
    destination.name = QString();
    EXPECT_EQ(destination.displayName(), QStringLiteral("YouTube"));
    // Only an empty name falls back to the label. Two spaces are a name and come back untrimmed.
    destination.name = QStringLiteral("  ");
    EXPECT_EQ(destination.displayName(), QStringLiteral("  "));
    destination.name = QStringLiteral("Main channel");
    EXPECT_EQ(destination.displayName(), QStringLiteral("Main channel"));
}

TEST(StreamDestinationTest, TheJsonFormLeavesTheAPIKeyOut)
{
    StreamDestination destination = StreamDestination::make(Platform::youtube);
    // A fixed id makes the written text predictable. It is given in lower case and must be written
    // in upper case without braces.
    destination.id = QUuid::fromString(QStringLiteral("6f1c0e2a-1b7d-4c4e-9a43-5e7b0c2f9d11"));
    destination.youtubeAPIKey = QStringLiteral("AIza-secret");
    destination.youtubeVideoID = QStringLiteral("dQw4w9WgXcQ");
    destination.format = LiveFormat::vertical;
    const json::Json written = destination.toJson();
    EXPECT_FALSE(written.contains("youtubeAPIKey"));
    EXPECT_EQ(written.at("id"), "6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11");
    EXPECT_EQ(written.at("platform"), "youtube");
    EXPECT_EQ(written.at("format"), "vertical");
    // The count catches what the check for "youtubeAPIKey" cannot: a further field, or the API key
    // under another name. A field added to the form on purpose has to raise it.
    EXPECT_EQ(written.size(), 7U);

    const auto read = StreamDestination::fromJson(written);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->unreadableID.has_value());
    // The key was never written, so the destination read back has an empty one; it is cleared here
    // to compare all the other fields in one go.
    StreamDestination withoutKey = destination;
    withoutKey.youtubeAPIKey.clear();
    EXPECT_EQ(read->destination, withoutKey);
}

TEST(StreamDestinationTest, EachKeyIsReadOnItsOwn)
{
    const QString id = QStringLiteral("6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11");
    // One destination lacking "platform" and "format": custom and horizontal,
    // everything else kept.
    auto read = StreamDestination::fromJson(json::Json::parse(
        R"({"id":"6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11","name":"Studio","url":"rtmp://a/b",)"
        R"("twitchChannel":"chan","youtubeVideoID":"vid","youtubeAPIKey":"AIza"})"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->destination.id, QUuid::fromString(id));
    EXPECT_EQ(read->destination.platform, Platform::custom);
    EXPECT_EQ(read->destination.format, LiveFormat::horizontal);
    EXPECT_EQ(read->destination.name, QStringLiteral("Studio"));
    EXPECT_EQ(read->destination.url, QStringLiteral("rtmp://a/b"));
    EXPECT_EQ(read->destination.twitchChannel, QStringLiteral("chan"));
    EXPECT_EQ(read->destination.youtubeVideoID, QStringLiteral("vid"));
    // Reading and writing differ here: toJson() leaves the API key out, but a key found in stored
    // JSON is still taken over.
    EXPECT_EQ(read->destination.youtubeAPIKey, QStringLiteral("AIza"));

    // Wrong types, nulls and unknown raw values take their defaults.
    read = StreamDestination::fromJson(json::Json::parse(
        R"({"id":"6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11","platform":"Twitch","name":7,"url":null,)"
        R"("twitchChannel":["x"],"format":"square"})"));
    ASSERT_TRUE(read.has_value());
    // "Twitch" is not the raw value "twitch", so it counts as unknown and becomes custom. The 7,
    // the null and the list likewise cost only their own field, not the destination.
    EXPECT_EQ(read->destination.platform, Platform::custom);
    EXPECT_TRUE(read->destination.name.isEmpty());
    EXPECT_TRUE(read->destination.url.isEmpty());
    EXPECT_TRUE(read->destination.twitchChannel.isEmpty());
    EXPECT_EQ(read->destination.format, LiveFormat::horizontal);

    // An unreadable id: a fresh one, and the stored text for the keys.
    struct IdCase {
        const char* json;
        const char* storedText;
    };
    // The id must be a plain UUID: the form in braces is refused, although QUuid::fromString()
    // would accept it. An id that is a number or absent still counts as unreadable, with an empty
    // text in place of the stored one.
    for (const IdCase& c : {
             IdCase{R"({"id":"not-a-uuid","platform":"kick"})", "not-a-uuid"},
             IdCase{R"({"id":"{6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11}"})", "{6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11}"},
             IdCase{R"({"id":42})", ""},
             IdCase{R"({})", ""},
         }) {
        // Reading the same JSON twice gives two different ids, so the replacement is not derived
        // from the text and does not last from one read to the next.
        const auto first = StreamDestination::fromJson(json::Json::parse(c.json));
        const auto second = StreamDestination::fromJson(json::Json::parse(c.json));
        ASSERT_TRUE(first && second) << c.json;
        EXPECT_FALSE(first->destination.id.isNull()) << c.json;
        EXPECT_NE(first->destination.id, second->destination.id) << c.json;
        // The optional must hold a value, even if that is empty; nullopt would mean that the id
        // was readable.
        EXPECT_EQ(first->unreadableID, QString::fromUtf8(c.storedText)) << c.json;
    }

    // Only a JSON object counts as a destination. The empty object above is accepted with
    // defaults, while a list, a string, a number or null gives nothing.
    for (const char* notARecord : {"[]", "\"x\"", "3", "null"})
        EXPECT_FALSE(StreamDestination::fromJson(json::Json::parse(notARecord)).has_value()) << notARecord;
}

TEST(StreamDestinationTest, TheTwitchChannelIsTrimmedAndChecked)
{
    struct Case {
        const char* typed;
        const char* expected; // nullptr: refused
    };
    // The name is trimmed, put in lower case and freed of one leading '#'; then only ASCII
    // letters, digits and underscores may remain. So "##olvo" fails on its second '#'. The check
    // matters because the name ends up in an IRC JOIN line, where a line break inside it would
    // begin another command.
    for (const Case& c : {
             Case{"olvo_live", "olvo_live"},
             Case{"  OlvoLive42 \n", "olvolive42"},
             Case{"#olvo", "olvo"},
             Case{"", nullptr},
             Case{"   ", nullptr},
             Case{"#", nullptr},
             Case{"##olvo", nullptr},
             Case{"olvo live", nullptr},
             Case{"olvo\r\nPRIVMSG #x :hi", nullptr},
             Case{"olvo-live", nullptr},
             Case{"ölvo", nullptr},
         }) {
        const std::optional<QString> channel = StreamDestination::twitchChannelName(QString::fromUtf8(c.typed));
        if (c.expected)
            EXPECT_EQ(channel, QString::fromUtf8(c.expected)) << c.typed;
        else
            EXPECT_FALSE(channel.has_value()) << c.typed;
    }
}

TEST(StreamDestinationTest, TheYouTubeVideoIDIsTrimmedAndPercentEncoded)
{
    EXPECT_EQ(StreamDestination::encodedYouTubeVideoID(QStringLiteral(" dQw4w9WgXcQ\n")), "dQw4w9WgXcQ");
    // The characters that would end or split a query value are escaped, such as '&' to %26 and '#'
    // to %23, so the whole text stays one value.
    EXPECT_EQ(StreamDestination::encodedYouTubeVideoID(QStringLiteral("a&key=b#c d/e")), "a%26key%3Db%23c%20d%2Fe");
    // A blank id gives an empty result and not an optional, so a caller has to check for
    // emptiness.
    EXPECT_EQ(StreamDestination::encodedYouTubeVideoID(QStringLiteral("   ")), "");
}

} // namespace
} // namespace olvo
