// The plug-in host with a real keyring (the test Secret Service): stored
// settings, the token and its move out of the old settings key, starting,
// stopping and restarting the server, the activity log.
#include "automation/PluginHost.h"

#include "automation/AutomationTestSupport.h"
#include "automation/HttpTestClient.h"
#include "automation/McpSettings.h"
#include "platform/secrets/SecretStore.h"
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

namespace olvo {
namespace {

using Kind = PluginHost::Status::Kind;

// Asks the keyring itself rather than a host, so a test can tell what was really stored from what
// a host holds in memory.
std::optional<QString> storedToken()
{
    return SecretStore::read(McpSettings::tokenService, McpSettings::tokenAccount);
}

// Starts each test with fresh settings and no token in the keyring. Tests build their hosts
// themselves, after storing the values they want, because a host reads its settings as it is
// constructed. The token arrives later, which is why nearly all of them wait with settles() first.
class PluginHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        test::useFreshSettings();
        // A token left over from an earlier run would be picked up in place of a new one.
        SecretStore::remove(McpSettings::tokenService, McpSettings::tokenAccount);
    }

    // The keyring outlives the test process, so the item is removed here as well.
    void TearDown() override { SecretStore::remove(McpSettings::tokenService, McpSettings::tokenAccount); }

    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        // Writes the value out at once, so that a host built next finds it.
        settings.sync();
    }

    // Returns the HTTP status for one ping with the given token: 200 if the server accepts it, 401
    // if not.
    static int pingStatus(quint16 port, const QString& token)
    {
        const QByteArray request = test::postRequest(R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                                                     {{"Authorization", "Bearer " + token.toUtf8()}});
        // Capturing by reference is fine, as the call returns the result and so outlasts the
        // lambda.
        return test::runOffMainThread([&] { return test::exchange(port, request).status(); });
    }

    // Only the connection counts. The request has no token, so a running server would refuse it,
    // and it still shows that the port is open.
    static bool listens(quint16 port)
    {
        return test::runOffMainThread([&] { return test::exchange(port, "GET / HTTP/1.1\r\n\r\n").connected; });
    }

    // A host on a free port, attached with the small tool table.
    std::unique_ptr<PluginHost> attachedHost()
    {
        // Stored before the host is built, or the host would take the default port, which may be
        // in use on this machine.
        store(McpSettings::portKey, int(test::freeLoopbackPort()));
        auto host = std::make_unique<PluginHost>();
        host->attach(nullptr, test::fakeToolTable());
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_TRUE(settles(*host));
        return host;
    }

    // Generous: keyring writes can take seconds on a loaded machine.
    static bool becomes(const PluginHost& host, Kind kind)
    {
        // qWaitFor keeps handling events, which the host needs to move on, and returns as soon as
        // the status matches; the 20 seconds are only the upper limit.
        return QTest::qWaitFor([&] { return host.status().kind == kind; }, 20000);
    }

    // Until the keyring has answered for the token.
    static bool settles(const PluginHost& host)
    {
        return QTest::qWaitFor([&] { return !host.isTokenPending(); }, 20000);
    }
};

TEST_F(PluginHostTest, FirstRunIsOffWithEditsAllowedAndANewTokenInTheKeyring)
{
    const PluginHost host;
    ASSERT_TRUE(settles(host));
    EXPECT_EQ(host.status().kind, Kind::off);
    EXPECT_FALSE(host.isEnabled());
    EXPECT_TRUE(host.allowsEdits());
    EXPECT_EQ(host.port(), 52190);
    // 48 lowercase hex digits stand for 24 bytes.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{48}$").match(host.token()).hasMatch()) << host.token().toStdString();
    EXPECT_EQ(storedToken(), host.token());
    EXPECT_TRUE(host.activity().isEmpty());
    EXPECT_FALSE(host.lastClient().has_value());
    EXPECT_EQ(host.endpoint(), "http://127.0.0.1:52190/mcp");
    EXPECT_EQ(host.cliCommand(), "claude mcp add --scope user --transport http olvo-studio http://127.0.0.1:52190/mcp "
                                 "--header \"Authorization: Bearer " + host.token() + "\"");

    // Nothing of the token is kept in the settings, and the next run finds the same one.
    EXPECT_FALSE(QSettings().contains(McpSettings::legacyTokenKey));
    // A second host on the same keyring stands in for the next start of the app.
    const PluginHost next;
    ASSERT_TRUE(settles(next));
    EXPECT_EQ(next.token(), host.token());
}

TEST_F(PluginHostTest, StoredSettingsOfTheWrongKindFallBackToDefaults)
{
    struct Case {
        const char* name;
        QString key;
        QVariant value;
        bool enabled;
        bool allowsEdits;
        quint16 port;
    };
    // Each case stores one value and leaves the rest unset. Ports are taken only as whole numbers
    // up to 65535, and 80 is too low. The two switches must be real booleans: the number 1 does
    // not switch the server on, and the text "yes" leaves edits at their default.
    const Case cases[] = {
        {"port 80", McpSettings::portKey, 80, false, true, 52190},
        {"port 70000", McpSettings::portKey, 70000, false, true, 52190},
        {"port as words", McpSettings::portKey, "abc", false, true, 52190},
        {"port as a fraction", McpSettings::portKey, "5000.5", false, true, 52190},
        {"port 5000", McpSettings::portKey, 5000, false, true, 5000},
        {"port 65535", McpSettings::portKey, 65535, false, true, 65535},
        {"allow edits as a text", McpSettings::allowEditsKey, "yes", false, true, 52190},
        {"allow edits off", McpSettings::allowEditsKey, false, false, false, 52190},
        {"enabled", McpSettings::enabledKey, true, true, true, 52190},
        {"enabled as a number", McpSettings::enabledKey, 1, false, true, 52190},
    };
    for (const Case& c : cases) {
        // Clears the value of the previous case, which would otherwise stay in force under its own
        // key.
        test::useFreshSettings();
        store(c.key, c.value);
        const PluginHost host;
        ASSERT_TRUE(settles(host)) << c.name;
        EXPECT_EQ(host.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(host.allowsEdits(), c.allowsEdits) << c.name;
        EXPECT_EQ(host.port(), c.port) << c.name;
    }
}

TEST_F(PluginHostTest, ATokenUnderTheOldKeyMovesIntoTheKeyring)
{
    const QString legacy = QStringLiteral("00112233445566778899aabbccddeeff0011223344556677");
    store(McpSettings::legacyTokenKey, legacy);
    // Before any host has moved the token, a client lookup still finds it under the old key; after
    // the move the same lookup gives the same token from the keyring.
    EXPECT_EQ(McpSettings::tokenForClient(QSettings()), legacy);

    const PluginHost host;
    ASSERT_TRUE(settles(host));
    EXPECT_EQ(host.token(), legacy);
    EXPECT_EQ(storedToken(), legacy);
    EXPECT_FALSE(QSettings().contains(McpSettings::legacyTokenKey));
    EXPECT_EQ(McpSettings::tokenForClient(QSettings()), legacy);

    // A keyring item wins over the old key.
    store(McpSettings::legacyTokenKey, QStringLiteral("stale"));
    // The keyring already holds a token, so "stale" is not taken over.
    const PluginHost next;
    ASSERT_TRUE(settles(next));
    EXPECT_EQ(next.token(), legacy);
}

TEST_F(PluginHostTest, SwitchingOnStartsAServerThatOpensOnlyForItsToken)
{
    const auto host = attachedHost();
    EXPECT_EQ(host->status().kind, Kind::off);
    host->setEnabled(true);
    ASSERT_TRUE(becomes(*host, Kind::running));
    EXPECT_EQ(QSettings().value(McpSettings::enabledKey).toBool(), true);
    EXPECT_EQ(pingStatus(host->port(), host->token()), 200);
    EXPECT_EQ(pingStatus(host->port(), "wrong"), 401);

    host->setEnabled(false);
    EXPECT_EQ(host->status().kind, Kind::off);
    // The status is off as soon as setEnabled returns, but the socket may close a little later, so
    // this polls instead of checking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listens(host->port()); }, 5000));
    EXPECT_EQ(QSettings().value(McpSettings::enabledKey).toBool(), false);
}

TEST_F(PluginHostTest, AttachStartsTheServerWhenItIsSwitchedOn)
{
    // attachedHost() attaches before the token has arrived, so this also shows that the host
    // starts by itself once it has one.
    store(McpSettings::enabledKey, true);
    const auto host = attachedHost();
    EXPECT_TRUE(becomes(*host, Kind::running));
}

TEST_F(PluginHostTest, ATakenPortFailsAndAPortChangeRetries)
{
    // Holds a port chosen by the system for the whole test, so the host cannot bind it.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    store(McpSettings::portKey, int(squatter.serverPort()));
    // Built by hand, because attachedHost() would store a free port over the taken one.
    const auto host = std::make_unique<PluginHost>();
    host->attach(nullptr, test::fakeToolTable());
    ASSERT_TRUE(settles(*host));
    host->setEnabled(true);
    ASSERT_TRUE(becomes(*host, Kind::failed));
    EXPECT_EQ(host->status().message, QStringLiteral("Port %1 is already in use by another app. Pick a different port.")
                                          .arg(squatter.serverPort()));

    const quint16 free = test::freeLoopbackPort();
    // The host is still switched on after the failure, so a new port is enough to try again,
    // without another setEnabled().
    host->setPort(free);
    ASSERT_TRUE(becomes(*host, Kind::running));
    EXPECT_EQ(pingStatus(free, host->token()), 200);
}

TEST_F(PluginHostTest, PortChangesBelow1024OrToTheSamePortAreIgnored)
{
    const auto host = attachedHost();
    const quint16 before = host->port();
    QSignalSpy changed(host.get(), &PluginHost::portChanged);
    // 1023 is one below the lowest port accepted.
    host->setPort(1023);
    host->setPort(before);
    EXPECT_EQ(host->port(), before);
    EXPECT_TRUE(changed.isEmpty());

    // While switched off, a new port is stored and nothing starts.
    const quint16 next = test::freeLoopbackPort();
    host->setPort(next);
    EXPECT_EQ(host->port(), next);
    // Exactly one signal for three calls: the two ignored ones announced nothing.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(QSettings().value(McpSettings::portKey).toInt(), next);
    EXPECT_EQ(host->status().kind, Kind::off);
    EXPECT_FALSE(listens(next));
}

TEST_F(PluginHostTest, ANewTokenRestartsAndRetiresTheOldOne)
{
    const auto host = attachedHost();
    host->setEnabled(true);
    ASSERT_TRUE(becomes(*host, Kind::running));
    const QString old = host->token();

    std::vector<Kind> seen;
    QObject::connect(host.get(), &PluginHost::statusChanged, host.get(), [&] { seen.push_back(host->status().kind); });
    host->regenerateToken();
    // This wait works only because regenerateToken() has already left the running state when it
    // returns. With the old status still set, it would end at once and the recorded list would be
    // too short.
    ASSERT_TRUE(becomes(*host, Kind::running));
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::off, Kind::starting, Kind::running}));

    EXPECT_NE(host->token(), old);
    EXPECT_EQ(storedToken(), host->token());
    // The server is back on the same port, so the 401 comes from the replaced token and not from a
    // closed connection.
    EXPECT_EQ(pingStatus(host->port(), old), 401);
    EXPECT_EQ(pingStatus(host->port(), host->token()), 200);
}

TEST_F(PluginHostTest, ARequestInFlightIsAnsweredAcrossARestart)
{
    const auto host = attachedHost();
    host->setEnabled(true);
    ASSERT_TRUE(becomes(*host, Kind::running));
    const quint16 oldPort = host->port();
    const QByteArray request =
        test::postRequest(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})",
                          {{"Authorization", "Bearer " + host->token().toUtf8()}});

    // The counter is shared by the whole test process and may already be above zero, so the test
    // looks for a rise, not a fixed number.
    const int before = test::waitToolsStarted();
    test::HttpExchange answer;
    // The thread writes into answer, which is therefore declared first and read only after the
    // thread has finished.
    const std::unique_ptr<QThread> client(QThread::create([&] { answer = test::exchange(oldPort, request); }));
    client->start();
    // Once the tool runs, the request has been accepted by the first server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::waitToolsStarted() > before; }, 5000));
    // Restarts the server on another port while the tool is still at work. The first server has to
    // deliver its reply before it goes away, and its port must be closed in the end.
    host->setPort(test::freeLoopbackPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->isFinished(); }, 5000));
    EXPECT_EQ(answer.status(), 200);
    EXPECT_TRUE(answer.body().contains("waited"));
    EXPECT_TRUE(becomes(*host, Kind::running));
    EXPECT_FALSE(listens(oldPort));
}

TEST_F(PluginHostTest, TheActivityLogKeepsThe30NewestFirst)
{
    PluginHost host;
    ASSERT_TRUE(settles(host));
    QSignalSpy changed(&host, &PluginHost::activityChanged);
    // 31 entries for 30 places: tool1 drops out, tool31 is first and tool2 last. Even numbers are
    // logged as failed, so entry 1, which is tool30, is a failed one.
    for (int i = 1; i <= 31; ++i)
        host.log(QStringLiteral("tool%1").arg(i), QStringLiteral("call %1").arg(i), i % 2 == 0);
    ASSERT_EQ(host.activity().size(), 30);
    EXPECT_EQ(host.activity().first().tool, "tool31");
    EXPECT_EQ(host.activity().last().tool, "tool2");
    EXPECT_TRUE(host.activity()[1].failed);
    EXPECT_NE(host.activity()[0].id, host.activity()[1].id);
    // Each call signals once, including the last, where the length of the log stays at 30.
    EXPECT_EQ(changed.size(), 31);
}

} // namespace
} // namespace olvo
