// The plug-in host while the keyring holds its bus name but answers nothing
// (a stopped daemon, or one waiting for the user to unlock it): the host is
// made and switched on without waiting, no server listens before the token
// has come, and once the keyring answers the server starts with the token
// it holds.
#include "automation/PluginHost.h"

#include "automation/AutomationTestSupport.h"
#include "automation/HttpTestClient.h"
#include "automation/McpSettings.h"
#include "platform/secrets/PausedKeyring.h"
#include "platform/secrets/SecretStore.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

namespace olvo {
namespace {

using Kind = PluginHost::Status::Kind;

class PluginHostUnansweredTest : public test::PausedKeyringTest {
protected:
    void SetUp() override
    {
        PausedKeyringTest::SetUp();
        test::useFreshSettings();
        SecretStore::remove(McpSettings::tokenService, McpSettings::tokenAccount);
        port = test::freeLoopbackPort();
        QSettings settings;
        settings.setValue(McpSettings::portKey, int(port));
        settings.setValue(McpSettings::enabledKey, true);
        settings.sync();
    }

    void TearDown() override
    {
        keyring->resume();
        if (host) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !host->isTokenPending(); }, 60000));
        }
        host.reset();
    }

    // Makes the host and attaches it (it is switched on, so it starts), and
    // tells whether the main thread turned an event loop meanwhile: it does
    // only when something waited for the keyring in a loop of its own.
    bool makeHostTurnedALoop(const PluginHostOptions& options = {})
    {
        bool turned = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { turned = true; });
        ticker.start(0);
        host = std::make_unique<PluginHost>(options);
        host->attach(nullptr, test::fakeToolTable());
        return turned;
    }

    static std::optional<QString> storedToken()
    {
        return SecretStore::read(McpSettings::tokenService, McpSettings::tokenAccount);
    }

    int pingStatus(const QString& token) const
    {
        const QByteArray request = test::postRequest(R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                                                     {{"Authorization", "Bearer " + token.toUtf8()}});
        return test::runOffMainThread([&] { return test::exchange(port, request).status(); });
    }

    bool listens() const
    {
        return test::runOffMainThread([&] {
            return test::exchange(port, "GET / HTTP/1.1\r\n\r\n", {.wait = std::chrono::seconds(2)}).connected;
        });
    }

    bool becomes(Kind kind) const
    {
        return QTest::qWaitFor([&] { return host->status().kind == kind; }, 60000);
    }

    quint16 port = 0;
    std::unique_ptr<PluginHost> host;
};

// The first start ever, with a token still under the old settings key: the
// window's owner gets the host at once; the token moves into the keyring
// when the keyring answers, and only then does the server listen.
TEST_F(PluginHostUnansweredTest, TheHostComesUpAtOnceAndServesOnceTheKeyringAnswers)
{
    const QString legacy = QStringLiteral("00112233445566778899aabbccddeeff0011223344556677");
    QSettings().setValue(McpSettings::legacyTokenKey, legacy);
    keyring->pause();

    EXPECT_FALSE(makeHostTurnedALoop()) << "the host waited for the keyring";
    EXPECT_TRUE(host->isTokenPending());
    EXPECT_TRUE(host->token().isEmpty());
    EXPECT_EQ(host->status().kind, Kind::starting);

    // A while later: still waiting, and nothing listens that a client could
    // reach without a token.
    QTest::qWait(300);
    EXPECT_TRUE(host->isTokenPending());
    EXPECT_EQ(host->status().kind, Kind::starting);
    EXPECT_FALSE(listens());
    EXPECT_EQ(QSettings().value(McpSettings::legacyTokenKey).toString(), legacy) << "kept until the keyring has it";

    QSignalSpy tokenChanged(host.get(), &PluginHost::tokenChanged);
    keyring->resume();
    ASSERT_TRUE(becomes(Kind::running));
    EXPECT_FALSE(host->isTokenPending());
    EXPECT_GE(tokenChanged.size(), 1);
    EXPECT_EQ(host->token(), legacy);
    EXPECT_EQ(storedToken(), legacy);
    EXPECT_FALSE(QSettings().contains(McpSettings::legacyTokenKey));
    EXPECT_EQ(pingStatus(legacy), 200);
    EXPECT_EQ(pingStatus(QStringLiteral("wrong")), 401);
}

// A keyring that never answers: the start fails in words after the time-out,
// and a later start, once the keyring is back, asks again and runs.
TEST_F(PluginHostUnansweredTest, AKeyringThatNeverAnswersFailsTheStartInWords)
{
    keyring->pause();
    PluginHostOptions options;
    options.keyringTimeout = std::chrono::milliseconds(2000);
    EXPECT_FALSE(makeHostTurnedALoop(options));
    EXPECT_EQ(host->status().kind, Kind::starting);

    ASSERT_TRUE(becomes(Kind::failed));
    EXPECT_TRUE(host->status().message.startsWith(
        QStringLiteral("Couldn't read the access token from the keyring \u2014 The keyring did not answer")))
        << host->status().message.toStdString();
    EXPECT_FALSE(host->isTokenPending());
    EXPECT_TRUE(host->token().isEmpty());
    EXPECT_FALSE(listens());
    EXPECT_FALSE(QSettings().contains(McpSettings::legacyTokenKey)) << "no token goes into a file";

    // Back, and done with the requests that timed out: the next start asks
    // again.
    keyring->resume();
    EXPECT_EQ(storedToken(), std::nullopt);
    host->setEnabled(false);
    host->setEnabled(true);
    ASSERT_TRUE(becomes(Kind::running));
    EXPECT_EQ(storedToken(), host->token());
    EXPECT_EQ(pingStatus(host->token()), 200);
}

// A new token while the keyring is silent: the running server stops at once
// (the old token opens nothing), the host waits as starting, and the new
// token is served once it is stored.
TEST_F(PluginHostUnansweredTest, ANewTokenRetiresTheOldOneAtOnceAndServesOnceStored)
{
    EXPECT_FALSE(makeHostTurnedALoop());
    ASSERT_TRUE(becomes(Kind::running));
    const QString old = host->token();
    ASSERT_EQ(pingStatus(old), 200);

    keyring->pause();
    bool turned = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { turned = true; });
    ticker.start(0);
    host->regenerateToken();
    ticker.stop();
    EXPECT_FALSE(turned) << "the new token waited for the keyring";
    EXPECT_TRUE(host->isTokenPending());
    EXPECT_EQ(host->status().kind, Kind::starting);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listens(); }, 10000)) << "the old token's server still listens";

    keyring->resume();
    ASSERT_TRUE(becomes(Kind::running));
    EXPECT_NE(host->token(), old);
    EXPECT_EQ(storedToken(), host->token());
    EXPECT_EQ(pingStatus(old), 401);
    EXPECT_EQ(pingStatus(host->token()), 200);
}

// A new token asked for before the first reading has come back: the token
// the host serves is the one the keyring holds, never one the reading made
// and stored over it.
TEST_F(PluginHostUnansweredTest, ANewTokenDuringTheFirstReadingIsTheOneThatStays)
{
    keyring->pause();
    EXPECT_FALSE(makeHostTurnedALoop());
    host->regenerateToken();
    keyring->resume();
    ASSERT_TRUE(becomes(Kind::running));
    EXPECT_FALSE(host->isTokenPending());
    // Anything the overtaken reading might still do has been done by now.
    QTest::qWait(300);
    EXPECT_EQ(storedToken(), host->token());
    EXPECT_EQ(pingStatus(host->token()), 200);
}

} // namespace
} // namespace olvo
