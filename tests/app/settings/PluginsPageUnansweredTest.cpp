// The Plugins page while the keyring holds its bus name but answers nothing:
// the page opens at once, shows the server starting and nothing of a token
// to copy, and follows the token when the keyring answers.
#include "app/settings/PluginsPage.h"

#include "app/settings/PillButton.h"
#include "app/settings/SettingsFixture.h"
#include "automation/McpSettings.h"
#include "platform/secrets/PausedKeyring.h"
#include "platform/secrets/SecretStore.h"

#include <QTcpServer>

namespace olvo {
namespace {

using Kind = PluginHost::Status::Kind;

class PluginsPageUnansweredTest : public test::PausedKeyringTest {
protected:
    void SetUp() override
    {
        PausedKeyringTest::SetUp();
        test::useFreshSettings();
        SecretStore::remove(McpSettings::tokenService, McpSettings::tokenAccount);
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        QSettings settings;
        settings.setValue(McpSettings::portKey, int(probe.serverPort()));
        settings.setValue(McpSettings::enabledKey, true);
        settings.sync();
    }

    void TearDown() override { keyring->resume(); }

    QStringList enabledTokenButtons(const PluginsPage& page) const
    {
        QStringList enabled;
        for (const QString& title : {QStringLiteral("Copy command"), QStringLiteral("Copy token URL"),
                                     QStringLiteral("Copy token")})
            if (page.button(title)->isEnabled())
                enabled << title;
        return enabled;
    }
};

TEST_F(PluginsPageUnansweredTest, ThePageWaitsForTheTokenAndFollowsIt)
{
    keyring->pause();
    PluginHost host;
    host.attach(nullptr, {});
    PluginsPage page(host);
    page.resize(620, 1400);
    page.show();

    EXPECT_EQ(page.statusText(), QStringLiteral("Starting…"));
    EXPECT_TRUE(page.showsAssistantSections());
    EXPECT_EQ(enabledTokenButtons(page), QStringList());
    EXPECT_TRUE(page.commandBoxText().endsWith(QStringLiteral("Bearer …\""))) << page.commandBoxText().toStdString();
    QTest::qWait(200);
    EXPECT_EQ(page.statusText(), QStringLiteral("Starting…"));

    keyring->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.status().kind == Kind::running; }, 60000));
    EXPECT_EQ(page.statusText(), QStringLiteral("Running at ") + host.endpoint());
    EXPECT_EQ(enabledTokenButtons(page), QStringList({QStringLiteral("Copy command"),
                                                      QStringLiteral("Copy token URL"), QStringLiteral("Copy token")}));
    EXPECT_TRUE(page.commandBoxText().endsWith(QStringLiteral("Bearer ••••••••\"")));
    EXPECT_FALSE(page.commandBoxText().contains(host.token()));

    // A new token while the keyring is silent: nothing to copy until it is
    // stored, then the new one.
    const QString old = host.token();
    keyring->pause();
    test::click(page.button(QStringLiteral("New token")));
    EXPECT_EQ(page.statusText(), QStringLiteral("Starting…"));
    EXPECT_EQ(enabledTokenButtons(page), QStringList());
    EXPECT_TRUE(page.commandBoxText().endsWith(QStringLiteral("Bearer …\"")));
    keyring->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.status().kind == Kind::running; }, 60000));
    EXPECT_NE(host.token(), old);
    EXPECT_EQ(enabledTokenButtons(page).size(), 3);
}

} // namespace
} // namespace olvo
