// The settings window: the page it opens on, the page it stores, the page
// area that scrolls, and a screenshot of each page.
#include "app/settings/SettingsWindow.h"

#include "app/settings/PluginsPage.h"
#include "app/settings/SettingsFixture.h"
#include "app/settings/StreamingPage.h"
#include "app/settings/SyncPage.h"
#include "support/Screenshot.h"

#include "app/settings/PillButton.h"
#include "app/settings/SettingsModule.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

namespace olvo {
namespace {

// Opens the settings window on the fixture's studio model and checks which page it builds, how it
// remembers the choice and how it behaves as a window. The chosen page lives under one settings
// key, which storePage() writes before a window is built and storedPage() reads after a click. The
// fixture clears the settings for each test, so without a stored page the window starts on
// Plugins. The plug-in host belongs to the model and outlives each window, so its state can be
// prepared before a window opens or changed while one is showing.
class SettingsWindowTest : public test::StudioSettingsTest {
protected:
    // The fixture's model brings its own plug-in host, so the bus address has to be changed before
    // the first model is made.
    static void SetUpTestSuite() { test::makeKeyringUnreachable(); }

    // Returns the raw value, so a test compares its type as well as its text.
    static QVariant storedPage() { return QSettings().value(QStringLiteral("olvo.settings.page")); }
    static void storePage(const QVariant& value)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("olvo.settings.page"), value);
        settings.sync();
    }
};

TEST_F(SettingsWindowTest, FirstUseOpensOnPluginsWithItsRowHighlighted)
{
    SettingsWindow window(*model);
    EXPECT_EQ(window.page(), SettingsPage::plugins);
    // The cast checks the widget that was really built, not just the page the window reports.
    EXPECT_NE(dynamic_cast<PluginsPage*>(window.pageWidget()), nullptr);
    EXPECT_TRUE(window.sidebarButton(SettingsPage::plugins)->isChecked());
    EXPECT_FALSE(window.sidebarButton(SettingsPage::sync)->isChecked());
    EXPECT_EQ(window.size(), QSize(720, 560));
    EXPECT_EQ(window.sidebarButton(SettingsPage::streaming)->text(), "Streaming");
}

TEST_F(SettingsWindowTest, AChosenPageIsStoredAtOnceAndOpensNextTime)
{
    {
        // The inner scope destroys this window before the next one is built, so the choice can
        // only reach that one through the settings.
        SettingsWindow window(*model);
        window.show();
        test::click(window.sidebarButton(SettingsPage::sync));
        // Read while the window is still open: the click stores the page, not the closing.
        EXPECT_EQ(storedPage(), QVariant(QStringLiteral("Sync")));
        EXPECT_NE(dynamic_cast<SyncPage*>(window.pageWidget()), nullptr);
        EXPECT_TRUE(window.sidebarButton(SettingsPage::sync)->isChecked());
        EXPECT_FALSE(window.sidebarButton(SettingsPage::plugins)->isChecked());

        test::click(window.sidebarButton(SettingsPage::streaming));
        EXPECT_EQ(storedPage(), QVariant(QStringLiteral("Streaming")));
        EXPECT_NE(dynamic_cast<StreamingPage*>(window.pageWidget()), nullptr);
        // Goes back to Sync, so the next window must follow the last choice and neither the
        // default nor the page before it.
        test::click(window.sidebarButton(SettingsPage::sync));
    }
    SettingsWindow next(*model);
    EXPECT_EQ(next.page(), SettingsPage::sync);
    EXPECT_NE(dynamic_cast<SyncPage*>(next.pageWidget()), nullptr);
}

TEST_F(SettingsWindowTest, AStoredTextThatNamesNoPageOpensPlugins)
{
    // The names are matched exactly: "sync" differs from the stored "Sync" only in its capital.
    // The others are a word that is no page, an empty text and a number instead of a text.
    for (const QVariant& stored : {QVariant(QStringLiteral("sync")), QVariant(QStringLiteral("Settings")),
                                   QVariant(QString()), QVariant(2)}) {
        storePage(stored);
        SettingsWindow window(*model);
        EXPECT_EQ(window.page(), SettingsPage::plugins) << stored.toString().toStdString();
    }
}

TEST_F(SettingsWindowTest, ClosingDropsThePageAndShowingBuildsTheStoredOneAfresh)
{
    SettingsWindow window(*model);
    window.show();
    auto* plugins = dynamic_cast<PluginsPage*>(window.pageWidget());
    ASSERT_NE(plugins, nullptr);
    // The notice belongs to this page widget alone, so its absence after reopening shows that a
    // new one was built.
    test::click(plugins->button(QStringLiteral("Copy URL")));
    ASSERT_TRUE(plugins->notice());

    // Closing deletes the page, so the plugins pointer must not be used again until it is fetched
    // anew below.
    window.close();
    EXPECT_EQ(window.pageWidget(), nullptr);
    window.show();
    plugins = dynamic_cast<PluginsPage*>(window.pageWidget());
    ASSERT_NE(plugins, nullptr);
    EXPECT_EQ(plugins->notice(), std::nullopt);
    // The new page takes its port from the host, which has lived on in the model.
    EXPECT_EQ(plugins->portField()->text(), QString::number(PluginHost::of(*model)->port()));
}

TEST_F(SettingsWindowTest, TheSharedWindowIsOneWindowRaisedAgain)
{
    QWidget owner;
    SettingsWindow* first = SettingsWindow::showSettings(*model, {}, &owner);
    SettingsWindow* again = SettingsWindow::showSettings(*model, {}, &owner);
    EXPECT_EQ(first, again);
    EXPECT_EQ(SettingsWindow::shared(), first);
    EXPECT_TRUE(first->isVisible());
    // Still a top-level window of its own, although it was given an owner.
    EXPECT_TRUE(first->isWindow());
    EXPECT_FALSE(first->isModal());
}

TEST_F(SettingsWindowTest, EscapeAndTheCloseKeysCloseTheWindow)
{
    QWidget owner;
    // QKeySequence::Close is the platform's standard key for closing a window. The window is asked
    // for again on each pass, because the pass before has closed it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        SettingsWindow* window = SettingsWindow::showSettings(*model, {}, &owner);
        // Keys sent before the window is exposed and active might not trigger its shortcuts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        QTest::keySequence(window, keys);
        // Polls for up to two seconds, so closing may also happen a little after the key press.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000)) << keys.toString().toStdString();
    }
}

TEST_F(SettingsWindowTest, TheWindowOpensCentredOverTheWindowItWasAskedFrom)
{
    QWidget owner;
    owner.setGeometry(300, 200, 1200, 800);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    SettingsWindow* window = SettingsWindow::showSettings(*model, {}, &owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Both sides use the frame, so title bars count alike. The tolerance adds the two distances: 2
    // across and 2 down passes, 3 and 2 does not.
    const QPoint offset = window->frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << ", " << offset.y();
}

TEST_F(SettingsWindowTest, ATallPageScrollsInsideThePageArea)
{
    plugins().setEnabled(true); // shows the lower sections
    SettingsWindow window(*model);
    window.show();
    QTest::qWait(50);
    // A maximum above zero means that the content is taller than the area; zero across means that
    // it fits the width, so nothing is cut off at the side.
    EXPECT_GT(window.pageArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window.pageArea()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(SettingsWindowTest, ModulesSideBySideShareTheirHeightAndAMissingFootnoteTakesNoRoom)
{
    storePage(QStringLiteral("Streaming"));
    SettingsWindow window(*model);
    window.show();
    QTest::qWait(30);
    auto* page = dynamic_cast<StreamingPage*>(window.pageWidget());
    ASSERT_NE(page, nullptr);
    QList<SettingsModule*> modules = page->findChildren<SettingsModule*>();
    SettingsModule* frameRate = nullptr;
    // Found by its title among all modules on the page; the assertion after the loop catches a
    // renamed one.
    for (SettingsModule* module : modules)
        if (module->title() == "Frame rate")
            frameRate = module;
    ASSERT_NE(frameRate, nullptr);
    // Equal height and equal top edge together mean that the two stand in one row and line up.
    EXPECT_EQ(frameRate->height(), page->formatModule()->height());
    EXPECT_EQ(frameRate->y(), page->formatModule()->y());

    // These two differ only in title and footnote and are never shown; comparing size hints is
    // enough. The margin of 10 pixels requires room for a line of text, not just a small gap.
    SettingsModule bare(QStringLiteral("Bare"), QStringLiteral("speedometer"), std::nullopt);
    bare.setContent(new QLabel(QStringLiteral("content")));
    SettingsModule noted(QStringLiteral("Noted"), QStringLiteral("speedometer"), QStringLiteral("A footnote."));
    noted.setContent(new QLabel(QStringLiteral("content")));
    EXPECT_EQ(bare.footnote(), std::nullopt);
    EXPECT_EQ(noted.footnote(), QStringLiteral("A footnote."));
    EXPECT_GT(noted.sizeHint().height(), bare.sizeHint().height() + 10);
    // Adding the footnote later must give the same height as passing it to the constructor.
    bare.setFootnote(QStringLiteral("Now with one."));
    EXPECT_EQ(bare.sizeHint().height(), noted.sizeHint().height());
}

TEST_F(SettingsWindowTest, PressingTheSidebarsEmptyAreaChangesNoPage)
{
    SettingsWindow window(*model);
    window.show();
    QWidget* sidebar = window.sidebarButton(SettingsPage::plugins)->parentWidget();
    // A point 40 pixels above the sidebar's bottom edge, below its rows.
    QTest::mousePress(sidebar, Qt::LeftButton, {}, QPoint(80, sidebar->height() - 40));
    QTest::mouseRelease(sidebar, Qt::LeftButton, {}, QPoint(80, sidebar->height() - 40));
    EXPECT_EQ(window.page(), SettingsPage::plugins);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(SettingsWindowTest, ScreenshotsOfThePages)
{
    // Logged before the window exists; the calls are kept by the host, and the page reads them
    // from there.
    plugins().log(QStringLiteral("get_timeline"), QStringLiteral("3 clips, 42.0 s"), false);
    plugins().log(QStringLiteral("split_clip"), QStringLiteral("Edits are turned off in Olvo Studio."), true);
    SettingsWindow window(*model);
    window.show();
    for (const SettingsPage page : {SettingsPage::streaming, SettingsPage::sync, SettingsPage::plugins}) {
        window.choosePage(page);
        QTest::qWait(30);
        test::saveScreenshot(window, QStringLiteral("settings-") + rawValue(page).toLower());
    }
    test::click(window.sidebarButton(SettingsPage::plugins));
    // Switched on while the page is open, so the second picture also depends on the page following
    // the host.
    plugins().setEnabled(true);
    QTest::qWait(30);
    test::saveScreenshot(window, QStringLiteral("settings-plugins-on"));
}

// The Linux build has no Apple devices or services to speak of: no page
// names one in a text, a button or a tooltip.
TEST_F(SettingsWindowTest, NoPageNamesAnAppleDevice)
{
    // The word boundaries keep "Mac" from matching inside "Machine". The two symbols, the Command
    // and Option key signs, stand outside them because they are not word characters.
    const QRegularExpression apple(
        QStringLiteral("\\b(iPhone|iPad|Mac|macOS|iCloud|Keychain|Finder|Apple)\\b|\u2318|\u2325"));
    SettingsWindow window(*model);
    window.show();
    for (const SettingsPage page : allCases<SettingsPage>()) {
        window.choosePage(page);
        QStringList texts;
        // findChildren() goes through all levels and includes hidden widgets, so sections that are
        // built but not showing are checked too.
        for (const QLabel* label : window.pageWidget()->findChildren<QLabel*>())
            texts << label->text() << label->toolTip();
        for (const QAbstractButton* button : window.pageWidget()->findChildren<QAbstractButton*>())
            texts << button->text() << button->toolTip();
        // Guards against a pass on an empty page. Each widget adds two strings, its text and its
        // tooltip, so more than four means at least three widgets.
        EXPECT_GT(texts.size(), 4) << rawValue(page).toStdString();
        for (const QString& text : texts)
            EXPECT_FALSE(apple.match(text).hasMatch()) << rawValue(page).toStdString() << ": " << text.toStdString();
    }
}

} // namespace
} // namespace olvo
