// The Plugins page over a plug-in host that no keyring answers: the server
// card, the sections that exist only while the server is switched on, the
// port field, the activity list, the notice, the copy buttons and the merge
// into the desktop assistant's file under a private home folder.
#include "app/settings/PluginsPage.h"

#include "app/settings/PillButton.h"
#include "app/settings/SettingsFixture.h"
#include "ui/SettingsSwitch.h"
#include "automation/McpSettings.h"
#include "engine/Theme.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

namespace olvo {
namespace {

using Kind = PluginHost::Status::Kind;

// Checks the page against a host that gets no token, since the suite first points the process at a
// bus where nothing listens. Each test gets cleared settings, a new host and a page on top of it;
// the file panel is replaced by a callback that records the suggested folder and answers with
// chosenFile. Most checks click a widget and then read the page, the host, the settings, the
// clipboard or the written file. Tests that need the assistant sections switch the server on
// first.
class PluginsPageTest : public test::SettingsTest {
protected:
    // Runs once before the first fixture is set up, so the address is in place before any host
    // looks for a keyring.
    static void SetUpTestSuite() { test::makeKeyringUnreachable(); }

    void SetUp() override
    {
        // Clears the settings before the host is built, so that it starts from its defaults.
        test::SettingsTest::SetUp();
        host = std::make_unique<PluginHost>();
        PluginsPageOptions options;
        // Stands in for the file panel. The callback reads chosenFile at the time of the click, so
        // a test can change the answer between clicks; left unset, it acts as a dismissed panel.
        options.chooseDesktopAssistantConfig = [this](const QString& folder) {
            panelFolders << folder;
            return chosenFile;
        };
        page = std::make_unique<PluginsPage>(*host, options);
        page->resize(620, 1400);
        page->show();
    }

    void TearDown() override
    {
        // The page refers to the host, so it is destroyed before it.
        page.reset();
        host.reset();
        test::SettingsTest::TearDown();
    }

    void clickButton(const QString& title) { test::click(page->button(title)); }

    // The folder that the page is expected to suggest, worked out here independently of the page.
    static QString configFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Claude";
    }

    // A file that cannot be opened gives an empty array, the same as an empty file, so callers
    // compare with content that is not empty.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Creates missing parent folders and replaces what the file held. The assertion returns from
    // this helper only, not from the test that called it.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<PluginHost> host;
    std::unique_ptr<PluginsPage> page;
    QString chosenFile;
    QStringList panelFolders;
};

TEST_F(PluginsPageTest, WithTheServerOffOnlyTheServerCardShows)
{
    EXPECT_FALSE(host->isEnabled());
    EXPECT_EQ(page->statusText(), "Off");
    EXPECT_EQ(page->statusColor(), Theme::secondaryText());
    EXPECT_FALSE(page->showsAssistantSections());
    // isVisible() is true only if the parents are shown too; the page was shown in SetUp, so false
    // here means that the field itself is hidden.
    EXPECT_FALSE(page->portField()->isVisible());
    EXPECT_TRUE(page->allowEditsSwitch()->isVisible());
    EXPECT_TRUE(page->allowEditsSwitch()->isChecked());
    EXPECT_FALSE(page->serverSwitch()->isChecked());
    EXPECT_EQ(page->notice(), std::nullopt);
    // With no port in the settings the host uses 52190, the value the other tests here build on.
    EXPECT_EQ(page->portField()->text(), "52190");
}

TEST_F(PluginsPageTest, TheSwitchesWriteTheHostsSettings)
{
    test::click(page->allowEditsSwitch());
    EXPECT_FALSE(host->allowsEdits());
    EXPECT_EQ(QSettings().value(McpSettings::allowEditsKey).toBool(), false);

    test::click(page->serverSwitch());
    EXPECT_TRUE(host->isEnabled());
    EXPECT_EQ(QSettings().value(McpSettings::enabledKey).toBool(), true);
    EXPECT_TRUE(page->showsAssistantSections());
    EXPECT_TRUE(page->portField()->isVisible());

    test::click(page->serverSwitch());
    EXPECT_FALSE(host->isEnabled());
    EXPECT_FALSE(page->showsAssistantSections());
}

// Without a keyring there is no token: the server does not start and says
// why, and nothing that would carry a token can be copied.
TEST_F(PluginsPageTest, WithoutAKeyringTheServerFailsInWordsAndNoTokenCanBeCopied)
{
    ASSERT_TRUE(host->token().isEmpty());
    // The failure is reported through the event loop after the switch is turned on, hence the wait
    // below.
    host->attach(nullptr, {});
    test::click(page->serverSwitch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->status().kind == Kind::failed; }, 20000));
    // Only the start is fixed; the reason after the dash comes from the keyring access and can
    // differ between systems.
    EXPECT_TRUE(page->statusText().startsWith(QStringLiteral("Couldn't read the access token from the keyring — ")))
        << page->statusText().toStdString();
    EXPECT_EQ(page->statusColor(), Theme::amber());
    EXPECT_TRUE(page->serverSwitch()->isChecked());
    EXPECT_TRUE(page->showsAssistantSections());
    for (const char* title : {"Copy command", "Copy token URL", "Copy token"})
        EXPECT_FALSE(page->button(QString::fromUtf8(title))->isEnabled()) << title;
    // These work without a token: the config starts the app itself with an argument, and the plain
    // URL leaves the token out.
    for (const char* title : {"Add to Claude…", "Copy config", "Copy URL", "New token"})
        EXPECT_TRUE(page->button(QString::fromUtf8(title))->isEnabled()) << title;
    EXPECT_TRUE(page->commandBoxText().endsWith(QStringLiteral("Bearer …\"")))
        << page->commandBoxText().toStdString();

    // A known text on the clipboard shows that clicking the disabled button copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    clickButton(QStringLiteral("Copy token"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(page->notice(), std::nullopt);
}

TEST_F(PluginsPageTest, PortSubmissions)
{
    // One submission and what it should leave behind. A refused text puts the host's port back in
    // the field, while an accepted one stays as typed.
    struct Case {
        const char* typed;
        quint16 port;        // the host's port afterwards
        const char* field;   // the field afterwards
        bool notice;
    };
    // The accepted range is 1024 to 65535, so 1023 and 65536 fall just outside it. A leading plus
    // is allowed, but spaces are not trimmed. The twenty-digit number is too large even for 64
    // bits and must be refused, not wrapped into range.
    for (const Case& c : {
             Case{"1023", 52190, "52190", false},
             Case{"1024", 1024, "1024", true},
             Case{"65536", 52190, "52190", false},
             Case{"port", 52190, "52190", false},
             Case{"-5", 52190, "52190", false},
             Case{"", 52190, "52190", false},
             Case{" 8080", 52190, "52190", false},
             Case{"8080 ", 52190, "52190", false},
             Case{"+8080", 8080, "+8080", true},
             Case{"99999999999999999999", 52190, "52190", false},
             Case{"65535", 65535, "65535", true},
         }) {
        // Without this an accepted port would carry over: after "1024" the refused "65536" would
        // fall back to 1024, not to 52190.
        test::useFreshSettings();
        PluginHost fresh;
        PluginsPage portPage(fresh);
        portPage.show();
        // The port field is shown only while the server is switched on.
        fresh.setEnabled(true);
        portPage.portField()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(portPage.portField(), Qt::Key_Return);
        EXPECT_EQ(fresh.port(), c.port) << c.typed;
        EXPECT_EQ(portPage.portField()->text(), c.field) << c.typed;
        EXPECT_EQ(portPage.notice().has_value(), c.notice) << c.typed;
        if (c.notice) {
            EXPECT_EQ(portPage.notice(), QStringLiteral("Port changed — reconnect your assistants."));
        }
    }
}

// Zero is the answer for text that is no port, and "+0" and "-0" give it too. The lower limit of
// 1024 is not applied here: "00080" parses to 80, whereas submitting 1023 in the field is refused.
TEST_F(PluginsPageTest, ParsingAPort)
{
    EXPECT_EQ(PluginsPage::parsePort("+0"), 0);
    EXPECT_EQ(PluginsPage::parsePort("-0"), 0);
    EXPECT_EQ(PluginsPage::parsePort("+"), 0);
    EXPECT_EQ(PluginsPage::parsePort("00080"), 80);
    EXPECT_EQ(PluginsPage::parsePort("٣٤٥٦"), 0); // digits of another script
    // Would be 1024 if read as hexadecimal; only decimal digits count.
    EXPECT_EQ(PluginsPage::parsePort("0x400"), 0);
    EXPECT_EQ(PluginsPage::parsePort("65535"), 65535);
}

TEST_F(PluginsPageTest, TheActivityCardShowsTheTenNewestCalls)
{
    test::click(page->serverSwitch());
    EXPECT_EQ(page->activityTools(), QStringList());
    EXPECT_EQ(page->activityEmptyText(),
              QStringLiteral("Nothing yet. Ask your assistant something like “cut the silences and fix the captions”."));

    // Two calls more than the card holds. The flag is set for the last one alone, to show that a
    // flagged call is listed like the others.
    for (int i = 1; i <= 12; ++i)
        host->log(QStringLiteral("tool%1").arg(i), QStringLiteral("summary %1").arg(i), i == 12);
    QStringList newest;
    // Newest first: tool12 down to tool3 makes ten, and tool1 and tool2 have dropped out.
    for (int i = 12; i >= 3; --i)
        newest << QStringLiteral("tool%1").arg(i);
    EXPECT_EQ(page->activityTools(), newest);
    EXPECT_EQ(page->activityEmptyText(), QString());
}

TEST_F(PluginsPageTest, CopyButtonsLeaveOnePlainTextAndSayWhatWasCopied)
{
    test::click(page->serverSwitch());
    struct Case {
        QString button;
        QString copied;
        QString notice;
    };
    for (const Case& c : {
             Case{"Copy URL", "http://127.0.0.1:52190/mcp", "URL copied."},
             Case{"Copy config", host->desktopConfigSnippet(),
                  "Config copied — paste it into claude_desktop_config.json."},
         }) {
        // Starts with HTML on the clipboard, so a copy that only replaced the text would leave a
        // second format behind. The clipboard takes ownership of the object, which is why it is
        // not deleted here.
        auto* rich = new QMimeData;
        rich->setHtml(QStringLiteral("<b>old</b>"));
        rich->setText(QStringLiteral("old"));
        QGuiApplication::clipboard()->setMimeData(rich);

        clickButton(c.button);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->formats(), QStringList({"text/plain"})) << c.button.toStdString();
        EXPECT_EQ(data->text(), c.copied);
        EXPECT_EQ(page->notice(), c.notice);
    }
    // Parsed rather than compared as text, so spacing and the order of members do not matter. The
    // command is the running program, here the test binary.
    const auto snippet = nlohmann::json::parse(host->desktopConfigSnippet().toStdString());
    EXPECT_EQ(snippet["mcpServers"]["olvo-studio"]["command"], QCoreApplication::applicationFilePath().toStdString());
    EXPECT_EQ(snippet["mcpServers"]["olvo-studio"]["args"], nlohmann::json::array({"--mcp-stdio"}));
}

TEST_F(PluginsPageTest, AddingToTheDesktopAssistantWritesItsConfigUnderTheHomeFolder)
{
    test::click(page->serverSwitch());
    // Puts up a notice that the dismissed panel must then leave alone.
    clickButton(QStringLiteral("Copy URL"));

    // Dismissed: the notice stays.
    clickButton(QStringLiteral("Add to Claude…"));
    EXPECT_EQ(panelFolders, QStringList({configFolder()}));
    // The steps below write into this folder, so it must lie under the home folder.
    EXPECT_TRUE(configFolder().startsWith(QDir::homePath()));
    EXPECT_EQ(page->notice(), QStringLiteral("URL copied."));

    // A file that is not there yet starts from an empty object.
    chosenFile = configFolder() + "/claude_desktop_config.json";
    // Creates the folder only; the file itself is still missing when the button is clicked.
    QDir().mkpath(configFolder());
    clickButton(QStringLiteral("Add to Claude…"));
    EXPECT_EQ(page->notice(), QStringLiteral("Added. Quit and reopen Claude Desktop to connect."));
    auto written = nlohmann::json::parse(readFile(chosenFile).toStdString());
    EXPECT_EQ(written, nlohmann::json::parse(host->desktopConfigSnippet().toStdString()));

    // Other servers and members stay; our entry is replaced.
    writeFile(chosenFile, R"({"theme":"dark","mcpServers":{"other":{"command":"x"},"olvo-studio":{"command":"old"}}})");
    clickButton(QStringLiteral("Add to Claude…"));
    written = nlohmann::json::parse(readFile(chosenFile).toStdString());
    EXPECT_EQ(written["theme"], "dark");
    EXPECT_EQ(written["mcpServers"]["other"]["command"], "x");
    // The old entry had a command but no args, so finding them shows that the new entry took its
    // place.
    EXPECT_EQ(written["mcpServers"]["olvo-studio"]["args"], nlohmann::json::array({"--mcp-stdio"}));
}

TEST_F(PluginsPageTest, AFileThatIsNoConfigIsLeftAsItWas)
{
    test::click(page->serverSwitch());
    chosenFile = configFolder() + "/claude_desktop_config.json";
    struct Case {
        QByteArray content;
        QString noticeStart;
    };
    // The first content is valid JSON but an array, not an object; the second breaks off and does
    // not parse. Each gets a different notice.
    for (const Case& c : {
             Case{"[1, 2, 3]", "That file isn't a Claude config — nothing was changed."},
             Case{"{\"mcpServers\": ", "Couldn't update the file — "},
         }) {
        writeFile(chosenFile, c.content);
        clickButton(QStringLiteral("Add to Claude…"));
        // Stops here if there is no notice, because the next line reads through the optional.
        ASSERT_TRUE(page->notice());
        EXPECT_TRUE(page->notice()->startsWith(c.noticeStart)) << page->notice()->toStdString();
        // Compared byte for byte, so even rewriting the same JSON with other spacing would fail.
        EXPECT_EQ(readFile(chosenFile), c.content);
    }
}

// A file that exists but cannot be read is not replaced by a new one.
TEST_F(PluginsPageTest, AFileThatCannotBeReadIsNotReplaced)
{
    test::click(page->serverSwitch());
    chosenFile = configFolder() + "/claude_desktop_config.json";
    writeFile(chosenFile, R"({"mcpServers":{"other":{}}})");
    // An empty set of permissions takes reading and writing away from the owner too.
    QFile::setPermissions(chosenFile, QFileDevice::Permissions());
    // The superuser can open the file regardless, and then there is no read failure to test.
    if (QFile probe(chosenFile); probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads files whatever their permissions";
    clickButton(QStringLiteral("Add to Claude…"));
    // Restored before the assertions, so the file can be read back below and an early return does
    // not leave it locked.
    QFile::setPermissions(chosenFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(page->notice());
    EXPECT_TRUE(page->notice()->startsWith(QStringLiteral("Couldn't update the file — ")))
        << page->notice()->toStdString();
    EXPECT_EQ(readFile(chosenFile), R"({"mcpServers":{"other":{}}})");
}

TEST_F(PluginsPageTest, TheCommandBoxMasksTheToken)
{
    const QString token(48, u'a');
    const QString command = QStringLiteral("claude mcp add --scope user --transport http olvo-studio "
                                           "http://127.0.0.1:52190/mcp --header \"Authorization: Bearer ") + token + u'"';
    const QString masked = PluginsPage::maskedCommand(command, token);
    EXPECT_FALSE(masked.contains(token));
    // Eight dots stand for 48 characters, so the mask does not give away the token's length.
    EXPECT_TRUE(masked.endsWith(QStringLiteral("Bearer ••••••••\"")));

    // A command made without a token has the mask where the token goes.
    const QString tokenless = command.chopped(token.size() + 1) + u'"';
    // With an empty token there is nothing to search for, so the mask has to be put in before the
    // closing quote. The third argument replaces the default dots.
    EXPECT_TRUE(PluginsPage::maskedCommand(tokenless, QString(), QStringLiteral("…")).endsWith(u"Bearer …\""));
}

} // namespace
} // namespace olvo
