// The plug-in host when no keyring answers: there is no token, the server
// does not start and says why, and nothing of a token goes into a file.
#include "automation/PluginHost.h"

#include "automation/AutomationTestSupport.h"
#include "automation/HttpTestClient.h"
#include "automation/McpSettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace olvo {
namespace {

using Kind = PluginHost::Status::Kind;

class PluginHostOfflineTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::makeKeyringUnreachable(); }
    void SetUp() override { test::useFreshSettings(); }

    static bool settles(const PluginHost& host)
    {
        return QTest::qWaitFor([&] { return !host.isTokenPending(); }, 20000);
    }

    static bool becomes(const PluginHost& host, Kind kind)
    {
        return QTest::qWaitFor([&] { return host.status().kind == kind; }, 20000);
    }
};

TEST_F(PluginHostOfflineTest, WithoutAKeyringTheServerDoesNotStart)
{
    const quint16 port = test::freeLoopbackPort();
    QSettings().setValue(McpSettings::portKey, int(port));
    PluginHost host;
    EXPECT_TRUE(host.token().isEmpty());
    host.attach(nullptr, test::fakeToolTable());
    host.setEnabled(true);
    ASSERT_TRUE(becomes(host, Kind::failed));
    EXPECT_TRUE(host.token().isEmpty());
    EXPECT_TRUE(host.status().message.startsWith(
        QStringLiteral("Couldn't read the access token from the keyring \u2014 ")))
        << host.status().message.toStdString();
    EXPECT_FALSE(test::exchange(port, "GET / HTTP/1.1\r\n\r\n").connected);
    EXPECT_FALSE(QSettings().contains(McpSettings::legacyTokenKey));
}

TEST_F(PluginHostOfflineTest, AnOldTokenStaysWhereItIsUntilTheKeyringTakesIt)
{
    QSettings().setValue(McpSettings::legacyTokenKey, QStringLiteral("legacy-token"));
    PluginHost host;
    ASSERT_TRUE(settles(host));
    EXPECT_TRUE(host.token().isEmpty());
    EXPECT_EQ(QSettings().value(McpSettings::legacyTokenKey).toString(), "legacy-token");
}

TEST_F(PluginHostOfflineTest, ANewTokenThatCannotBeStoredStopsTheServer)
{
    PluginHost host;
    host.regenerateToken();
    ASSERT_TRUE(becomes(host, Kind::failed));
    EXPECT_FALSE(host.isTokenPending());
    EXPECT_TRUE(host.token().isEmpty());
    EXPECT_TRUE(host.status().message.startsWith(QStringLiteral("Couldn't store a new token in the keyring \u2014 ")));
}

// A client's name and a call's summary come from the assistant: the host
// keeps one line of them, however long they were.
TEST_F(PluginHostOfflineTest, KeepsAtMostALineOfWhatAClientSends)
{
    PluginHost host;
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        QString sent;
        QString kept;
    };
    const QString exact(PluginHost::maxShownText, u'n');
    const Case cases[] = {
        {QStringLiteral("Claude Code"), QStringLiteral("Claude Code")},
        {exact, exact},
        {QString(1 << 20, u'n'), QString(PluginHost::maxShownText - 1, u'n') + u'\u2026'},
        // A character of two UTF-16 units is never cut in half.
        {QString(PluginHost::maxShownText - 2, u'n') + emoji + u'x', QString(PluginHost::maxShownText - 2, u'n') + u'\u2026'},
    };
    for (const Case& c : cases) {
        host.setLastClient(c.sent);
        EXPECT_EQ(host.lastClientText(), c.kept);
        host.log(c.sent, QStringLiteral("Added text \u201C") + c.sent + u'\u201D', false);
        EXPECT_LE(host.activity().first().summary.size(), PluginHost::maxShownText);
        EXPECT_EQ(host.activity().first().tool, c.kept);
    }
}

} // namespace
} // namespace olvo
