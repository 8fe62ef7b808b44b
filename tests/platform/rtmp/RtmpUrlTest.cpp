#include "platform/rtmp/RtmpUrl.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(RtmpUrl, TakesTheIngestUrlApartAsServersExpect)
{
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* app;
        const char* streamName;
        const char* tcUrl;
    };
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
    for (const char* text : {"http://example.com/app/key", "rtmp:///app/key", "rtmp://example.com/key",
             "rtmp://example.com//key", "not a url", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RtmpUrl::parse(QUrl(QString::fromUtf8(text))));
    }
}

TEST(RtmpUrl, RedactsTheUrlAndTheKeyInEverySpelling)
{
    const QUrl ingest(QStringLiteral("rtmp://example.com/live/live_4b2%20x?pw=9"));
    const std::optional<RtmpUrl> url = RtmpUrl::parse(ingest);
    ASSERT_TRUE(url);
    const QString text = QStringLiteral("failed at %1 (%2, %3, %4)")
                             .arg(ingest.toString(), ingest.toString(QUrl::FullyEncoded), url->streamName, "live_4b2 x");
    const QString redacted = url->redact(text);
    EXPECT_FALSE(redacted.contains(QStringLiteral("live_4b2"))) << redacted.toStdString();
    EXPECT_FALSE(redacted.contains(QStringLiteral("pw=9"))) << redacted.toStdString();
    EXPECT_TRUE(redacted.startsWith(QStringLiteral("failed at "))) << redacted.toStdString();

    // A server may quote the key in another letter case.
    for (const QString& quoted : {QStringLiteral("LIVE_4B2 X"), QStringLiteral("RTMP://EXAMPLE.com/Live/live_4B2%20x?PW=9")}) {
        const QString again = url->redact(QStringLiteral("Invalid key ") + quoted);
        EXPECT_EQ(again, QStringLiteral("Invalid key …")) << again.toStdString();
    }
}

} // namespace
} // namespace olvo
