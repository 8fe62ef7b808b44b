// The Sync page over the studio model's sync folder commands.
#include "app/settings/SyncPage.h"

#include "app/settings/SettingsFixture.h"
#include "support/TempDir.h"

#include <QPushButton>

namespace olvo {
namespace {

// Clicks the page's buttons while the fixture answers the folder panel with syncFolderChoice and
// counts the panels in folderPanels. The two expect helpers each check a whole state, so text,
// symbol and buttons cannot drift apart.
class SyncPageTest : public test::StudioSettingsTest {
protected:
    static void SetUpTestSuite() { test::makeKeyringUnreachable(); }

    static void expectNotSyncing(const SyncPage& page)
    {
        EXPECT_EQ(page.statusText(), QStringLiteral("Not syncing — projects stay on this computer"));
        EXPECT_EQ(page.statusSymbol(), "icloud.slash");
        EXPECT_EQ(page.folderButton()->text(), QStringLiteral("Choose Folder…"));
        EXPECT_TRUE(page.stopButton()->isHidden());
    }

    static void expectSyncing(const SyncPage& page)
    {
        EXPECT_EQ(page.statusText(), "Syncing");
        EXPECT_EQ(page.statusSymbol(), "checkmark.icloud.fill");
        EXPECT_EQ(page.folderButton()->text(), QStringLiteral("Change Folder…"));
        // isHidden() asks about the button's own state. isVisible() would be false for every
        // button of a page that is never shown, as in the last test.
        EXPECT_FALSE(page.stopButton()->isHidden());
    }

    test::TempDir folders;
};

TEST_F(SyncPageTest, ChoosingAndStoppingTurnThePageAtOnce)
{
    SyncPage page(*model);
    page.show();
    expectNotSyncing(page);

    // The folder must exist first; a missing one is refused, as the next test shows.
    ASSERT_TRUE(QDir().mkpath(folders.filePath("Olvo")));
    syncFolderChoice = folders.filePath("Olvo");
    test::click(page.folderButton());
    EXPECT_EQ(folderPanels, 1);
    expectSyncing(page);

    test::click(page.folderButton()); // "Change Folder…" asks again
    EXPECT_EQ(folderPanels, 2);
    expectSyncing(page);

    test::click(page.stopButton());
    EXPECT_FALSE(SyncFolder::isEnabled());
    expectNotSyncing(page);
    EXPECT_EQ(model->banner(), QStringLiteral("Projects are now kept on this computer only."));
}

TEST_F(SyncPageTest, AFolderThatCannotBeUsedOrADismissedPanelLeavesThePageAsItWas)
{
    SyncPage page(*model);
    page.show();
    // syncFolderChoice is still unset, which stands for a panel closed without a choice. That is
    // no error, so no banner appears.
    test::click(page.folderButton()); // dismissed
    expectNotSyncing(page);
    EXPECT_EQ(model->banner(), std::nullopt);

    syncFolderChoice = folders.filePath("missing");
    test::click(page.folderButton());
    expectNotSyncing(page);
    ASSERT_TRUE(model->banner());
    // Only the start is compared, since the reason after the dash can vary.
    EXPECT_TRUE(model->banner()->startsWith(QStringLiteral("Couldn't use that folder — ")));
}

TEST_F(SyncPageTest, APageMadeWhileSyncingShowsIt)
{
    ASSERT_TRUE(QDir().mkpath(folders.filePath("Shared")));
    // Enabled before the page exists, so the page has to read the state when it is built and
    // cannot rely on a change signal.
    SyncFolder::enable(folders.filePath("Shared"));
    SyncPage page(*model);
    expectSyncing(page);
}

} // namespace
} // namespace olvo
