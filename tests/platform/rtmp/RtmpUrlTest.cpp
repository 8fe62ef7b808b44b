/*
 * Checks how RtmpUrl::parse splits an ingest address into the parts of a connection and which
 * addresses it turns down, then how redact blanks the address and its key out of messages. The
 * first two tests feed parse with tables of addresses. The last parses a single address and passes
 * a table of messages to the result, since what redact hides depends on the address it was parsed
 * from.
 */
#include "platform/rtmp/RtmpUrl.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(RtmpUrl, TakesTheIngestUrlApartAsServersExpect)
{
    // An empty app marks an address that parse must refuse; the other fields of such a row are
    // then not compared.
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* app;
        const char* streamName;
        const char* tcUrl;
    };
    // A plain rtmp address without a port gets 1935, and tcUrl leaves the port out; a port that is
    // spelled out stays in tcUrl, even 443. The path splits at its last slash and the query goes
    // with the key: /app/instance/key?backup=1 gives the app "app/instance" and the stream name
    // "key?backup=1".
    const Case cases[] = {
        {"rtmp://live.example.com/app/sk_live_123", false, "live.example.com", 1935, "app", "sk_live_123",
            "rtmp://live.example.com/app"},
        {"RTMPS://ingest.example.com:443/rtmp/FB-1-2", true, "ingest.example.com", 443, "rtmp", "FB-1-2",
            "rtmps://ingest.example.com:443/rtmp"},
        {"rtmps://ingest.example.com/live", true, "ingest.example.com", 443, "", "", ""}, // no key: refused
        {"rtmp://127.0.0.1:19350/app/instance/key?backup=1", false, "127.0.0.1", 19350, "app/instance",
            "key?backup=1", "rtmp://127.0.0.1:19350/app/instance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<RtmpUrl> url = RtmpUrl::parse(QUrl(QString::fromUtf8(c.url)));
        if (QByteArray(c.app).isEmpty()) {
            EXPECT_FALSE(url);
            continue;
        }
        // Leaves the test here when parse gave nothing, as the lines below read through the
        // optional.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->secure, c.secure);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->app, c.app);
        EXPECT_EQ(url->streamName, c.streamName);
        EXPECT_EQ(url->tcUrl, c.tcUrl);
    }
}

TEST(RtmpUrl, RefusesWhatIsNoRtmpIngest)
{
    // In turn: another scheme, no host, a path of one part only, an empty app before the key, text
    // without a scheme, and nothing at all.
    for (const char* text : {"http://example.com/app/key", "rtmp:///app/key", "rtmp://example.com/key",
             "rtmp://example.com//key", "not a url", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RtmpUrl::parse(QUrl(QString::fromUtf8(text))));
    }
}

TEST(RtmpUrl, RedactsTheUrlAndTheKeyInEverySpelling)
{
    // The %20 gives the key two spellings, "live_4b2 x" and "live_4b2%20x". The app is also the
    // first word of the key, so a row below can show that "live" alone is left standing.
    const QUrl ingest(QStringLiteral("rtmp://example.com/live/live_4b2%20x?pw=9"));
    const std::optional<RtmpUrl> url = RtmpUrl::parse(ingest);
    ASSERT_TRUE(url);
    // Pieces of one text as they are put together (a status code and its
    // description): a key cut across two goes from both.
    struct Case {
        const char* what;
        QStringList text;
        QStringList redacted;
    };
    // Pieces are matched as if joined: "live_4" and "b2 x is taken" make up the whole key, so both
    // lose their share, while "live_" and "other" make up no key and stay as they are.
    const Case cases[] = {
        {"the URL in its spellings, the stream name and the key",
            {QStringLiteral("failed at %1 (%2, %3, %4)")
                 .arg(ingest.toString(), ingest.toString(QUrl::FullyEncoded), url->streamName, "live_4b2 x")},
            {QStringLiteral("failed at … (…, …, …)")}},
        {"another letter case", {QStringLiteral("Invalid key LIVE_4B2 X")}, {QStringLiteral("Invalid key …")}},
        {"the URL in another letter case", {QStringLiteral("Invalid key RTMP://EXAMPLE.com/Live/live_4B2%20x?PW=9")},
            {QStringLiteral("Invalid key …")}},
        {"percent-encoded whole, lower-case hex", {QStringLiteral("key %6c%69%76%65%5f%34%62%32%20%78 refused")},
            {QStringLiteral("key … refused")}},
        {"percent-encoded in part, upper-case hex", {QStringLiteral("key live%5F4B2%20X refused")},
            {QStringLiteral("key … refused")}},
        {"the path with its slashes encoded, the blank as a plus",
            {QStringLiteral("at rtmp://example.com%2Flive%2flive_4b2+x refused")},
            {QStringLiteral("at rtmp://example.com… refused")}},
        {"the path with its slash encoded, the blank too", {QStringLiteral("at /live%2Flive_4b2%20x!")},
            {QStringLiteral("at …!")}},
        {"broken by a line", {QStringLiteral("stream live_4b\r\n2 x refused")}, {QStringLiteral("stream … refused")}},
        {"broken by an encoded line", {QStringLiteral("stream live_4b%0D%0A2 x refused")}, {QStringLiteral("stream … refused")}},
        {"broken by an invisible character", {QStringLiteral("stream live_4b2\u200b x refused")},
            {QStringLiteral("stream … refused")}},
        {"an encoding that is none", {QStringLiteral("100%zz live_4b2%2")}, {QStringLiteral("100%zz live_4b2%2")}},
        {"words that only look alike", {QStringLiteral("live streams are fine")}, {QStringLiteral("live streams are fine")}},
        {"cut between a code and its description", {"NetStream.Publish.BadName live_4", "b2 x is taken"},
            {"NetStream.Publish.BadName …", "… is taken"}},
        {"cut at the end of a line", {"rtmp://example.com/live/live_4b2\n", "x?pw=9"}, {"…", "…"}},
        {"encoded in one piece, plain in the other", {"live%5F4", "B2 x"}, {"…", "…"}},
        {"whole in each piece", {"live_4b2 x", "and live_4b2 x"}, {"…", "and …"}},
        {"of no secret", {"live_", "other"}, {"live_", "other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(url->redact(c.text), c.redacted);
        // A text in one piece must come out the same from the overload that takes a single string.
        if (c.text.size() == 1)
            EXPECT_EQ(url->redact(c.text.front()), c.redacted.front());
    }
}

} // namespace
} // namespace olvo
