// The Plugins page over a plug-in host with the test keyring: the token is
// present but never shown, the copy buttons carry it, and the status line
// follows a real loopback server as it starts, runs, fails and stops.
#include "app/settings/PluginsPage.h"

#include "app/settings/PillButton.h"
#include "app/settings/SettingsFixture.h"
#include "ui/SettingsSwitch.h"
#include "automation/McpSettings.h"
#include "engine/Theme.h"
#include "platform/secrets/SecretStore.h"
#include "support/Screenshot.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTcpServer>

namespace olvo {
namespace {

using Kind = PluginHost::Status::Kind;

// Runs a real PluginHost and PluginsPage against a live keyring and a loopback server. SetUp
// clears the stored token and writes a free port to the settings before it builds the host, then
// waits until the token has settled, so the tests can read it at once. They click the page's own
// widgets, wait on the host's status with becomes(), and compare the page's texts with what the
// host reports. TearDown undoes this in reverse and leaves no token behind.
quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose an unused port. The probe closes when it goes out of scope,
    // which frees the number for the host to listen on.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class PluginsPageKeyringTest : public test::SettingsTest {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and the test body is not run, so a missing session bus
        // shows up as itself and not as a long wait for a token.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        test::SettingsTest::SetUp();
        // A token left by an earlier run would otherwise be picked up by the new host.
        SecretStore::remove(McpSettings::tokenService, McpSettings::tokenAccount);
        QSettings settings;
        settings.setValue(McpSettings::portKey, int(freePort()));
        settings.sync();
        host = std::make_unique<PluginHost>();
        host->attach(nullptr, {});
        page = std::make_unique<PluginsPage>(*host);
        page->resize(620, 1400);
        page->show();
        // The token arrives through the event loop, which qWaitFor keeps running while it polls.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host->isTokenPending(); }, 20000));
    }

    void TearDown() override
    {
        // The page was built on a reference to the host, so it has to go first.
        page.reset();
        host.reset();
        SecretStore::remove(McpSettings::tokenService, McpSettings::tokenAccount);
        test::SettingsTest::TearDown();
    }

    // Returns false after 20 seconds without the wanted kind, so callers assert on it before they
    // read texts that depend on it.
    bool becomes(Kind kind) { return QTest::qWaitFor([&] { return host->status().kind == kind; }, 20000); }

    // Clicks the button and returns the clipboard's text. Plain text must be the only format on
    // offer, so nothing else travels along with it.
    QString copied(const QString& button)
    {
        test::click(page->button(button));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(data->formats(), QStringList({"text/plain"})) << button.toStdString();
        return data->text();
    }

    std::unique_ptr<PluginHost> host;
    std::unique_ptr<PluginsPage> page;
};

TEST_F(PluginsPageKeyringTest, TheTokenIsNeverShownButTheCopyButtonsCarryIt)
{
    const QString token = host->token();
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(token).hasMatch());
    // The keyring was emptied in SetUp, so finding the same value there shows that the host stored
    // the token it uses.
    EXPECT_EQ(SecretStore::read(McpSettings::tokenService, McpSettings::tokenAccount), token);
    test::click(page->serverSwitch());

    EXPECT_FALSE(page->commandBoxText().contains(token));
    EXPECT_TRUE(page->commandBoxText().contains(QStringLiteral("olvo-studio")));
    // Looks for the first 12 characters only, so a label that shows a shortened token fails as
    // well.
    for (QLabel* label : page->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(token.left(12))) << label->text().toStdString();

    EXPECT_EQ(copied("Copy command"), host->cliCommand());
    EXPECT_TRUE(host->cliCommand().endsWith(QStringLiteral("\"Authorization: Bearer ") + token + u'"'));
    EXPECT_EQ(page->notice(), QStringLiteral("Command copied — paste it into a terminal."));
    EXPECT_EQ(copied("Copy token"), token);
    EXPECT_EQ(page->notice(), QStringLiteral("Token copied."));
    EXPECT_EQ(copied("Copy token URL"), host->endpoint() + QStringLiteral("?token=") + token);
    EXPECT_EQ(page->notice(), QStringLiteral("Local URL with token copied."));
}

TEST_F(PluginsPageKeyringTest, TheStatusLineFollowsTheServer)
{
    // Collects the page's text at each status signal, because a brief state such as "Starting…"
    // may be over by the time becomes() returns.
    QStringList seen;
    QObject::connect(host.get(), &PluginHost::statusChanged, [&] { seen << page->statusText(); });
    test::click(page->serverSwitch());
    ASSERT_TRUE(becomes(Kind::running));
    EXPECT_EQ(seen.value(0), QStringLiteral("Starting…"));
    EXPECT_EQ(page->statusText(), QStringLiteral("Running at ") + host->endpoint());
    EXPECT_EQ(page->statusColor(), Theme::secondaryText());

    host->setLastClient(QStringLiteral("claude-ai"));
    EXPECT_EQ(page->statusText(), QStringLiteral("Running at ") + host->endpoint() + " · last connected: claude-ai");

    // A new token restarts the server: off, starting, running again.
    seen.clear();
    // Copied before the click, since the host's token is replaced by it.
    const QString oldToken = host->token();
    test::click(page->button(QStringLiteral("New token")));
    EXPECT_EQ(page->notice(), QStringLiteral("New token — assistants set up before need reconnecting."));
    ASSERT_TRUE(becomes(Kind::running));
    EXPECT_NE(host->token(), oldToken);
    EXPECT_FALSE(page->commandBoxText().contains(host->token()));
    // Only the first two entries are compared; mid() also copes with a shorter list, which then
    // fails the comparison.
    EXPECT_EQ(seen.mid(0, 2), QStringList({"Off", "Starting…"}));

    // Switching off takes effect within the click, so no wait is needed before the checks.
    test::click(page->serverSwitch());
    EXPECT_EQ(page->statusText(), "Off");
    EXPECT_FALSE(page->showsAssistantSections());
    EXPECT_TRUE(page->notice()); // the notice stays
}

TEST_F(PluginsPageKeyringTest, ATakenPortFailsInOrangeAndAnotherPortRetries)
{
    QTcpServer squatter;
    // Holds the host's port until the end of the test, so the server cannot listen there.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, host->port()));
    test::click(page->serverSwitch());
    ASSERT_TRUE(becomes(Kind::failed));
    EXPECT_EQ(page->statusText(),
              QStringLiteral("Port %1 is already in use by another app. Pick a different port.").arg(host->port()));
    EXPECT_EQ(page->statusColor(), Theme::amber());
    // A failure does not flip the switch back: the sections stay, and with them the port field
    // needed to choose another port.
    EXPECT_TRUE(page->serverSwitch()->isChecked());
    EXPECT_TRUE(page->showsAssistantSections());

    // The squatter is still listening, so the system hands out a different number.
    const quint16 other = freePort();
    page->portField()->setText(QString::number(other));
    // Return submits the field. The switch is not touched again, so reaching running shows that
    // the new port alone starts the failed server.
    QTest::keyClick(page->portField(), Qt::Key_Return);
    ASSERT_TRUE(becomes(Kind::running));
    EXPECT_EQ(host->port(), other);
    EXPECT_EQ(page->statusText(), QStringLiteral("Running at http://127.0.0.1:%1/mcp").arg(other));
}

TEST_F(PluginsPageKeyringTest, ScreenshotOfARunningServer)
{
    test::click(page->serverSwitch());
    ASSERT_TRUE(becomes(Kind::running));
    host->setLastClient(QStringLiteral("claude-ai"));
    host->log(QStringLiteral("get_project"), QStringLiteral("“Untitled” · 3 clips · 00:42"), false);
    host->log(QStringLiteral("trim_silences"), QStringLiteral("Removed 6 silences, 11.4 s in all"), false);
    host->log(QStringLiteral("split_clip"), QStringLiteral("Edits are turned off in Olvo Studio."), true);
    test::click(page->button(QStringLiteral("Copy command")));
    // Inside a larger parent, so that the screen's size does not limit the
    // page's height.
    QWidget holder;
    holder.resize(676, 2000);
    page->setParent(&holder);
    holder.show();
    QTest::qWait(30); // polished: the styles are applied
    // The height is asked for only now, because the styles applied while polishing can change how
    // tall the texts are.
    page->setGeometry(0, 0, 676, page->heightForWidth(676));
    QTest::qWait(30);
    test::saveScreenshot(*page, QStringLiteral("settings-plugins-running"));
    // The holder deletes its children when it goes out of scope, and the fixture's unique_ptr owns
    // the page too. Detaching it prevents a second delete.
    page->setParent(nullptr);
}

} // namespace
} // namespace olvo
