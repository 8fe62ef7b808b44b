/*
 * Checks the library pane: its header and tabs, the content each tab brings up, the state of an
 * unavailable tab, and reaching tabs that do not fit. The tests choose tabs by clicking the
 * buttons of the tab bar, then look at the pane's current tab and the type of its content widget.
 * The availability of AI Trim is static state shared by all panes, so it is set before a pane is
 * built and cleared after each test.
 */
#include "editor/workspace/LibraryPane.h"

#include "WorkspaceFixture.h"
#include "editor/workspace/DraftsList.h"
#include "editor/workspace/EditorWorkspaceView.h"
#include "editor/workspace/MediaList.h"
#include "editor/workspace/MomentsList.h"
#include "editor/workspace/PaneTabBar.h"
#include "editor/workspace/SidePaneHeader.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "streaming/moments/SessionMoments.h"
#include "support/Screenshot.h"

#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace olvo {
namespace {

class LibraryPaneTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        pane = std::make_unique<LibraryPane>(*model);
        pane->resize(280, 700);
        pane->show();
    }

    // Availability outlives a single pane, so it is reset here to keep one test's answer from
    // reaching the next. The pane goes before the base fixture is torn down, because it was built
    // on the fixture's model.
    void TearDown() override
    {
        LibraryPane::setAITrimAvailability({});
        pane.reset();
        WorkspaceFixture::TearDown();
    }

    void choose(const QString& tab)
    {
        QTest::mouseClick(pane->tabBar()->button(tab), Qt::LeftButton);
        // Handles events queued by the click before the caller looks at the new content.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<LibraryPane> pane;
};

TEST_F(LibraryPaneTest, OpensOnMediaUnderTheLibraryHeaderWithEightTabs)
{
    EXPECT_EQ(pane->header()->title(), "LIBRARY");
    EXPECT_FALSE(pane->header()->detail());
    EXPECT_EQ(pane->header()->accessory(), nullptr);
    QStringList titles;
    for (const PaneTab& tab : pane->tabBar()->tabs())
        titles.append(tab.title);
    EXPECT_EQ(titles, QStringList({"AI Trim", "Media", "Moments", "Audio", "Text", "Effects", "Captions", "Drafts"}));
    EXPECT_EQ(pane->tab(), LibraryPane::Tab::media);
    EXPECT_EQ(pane->tabBar()->selection(), "Media");
    EXPECT_NE(qobject_cast<MediaList*>(pane->content()), nullptr);
    // A tab's raw value is its exact title, capitals included: "media" gives nothing while "AI
    // Trim" gives a tab.
    EXPECT_FALSE(fromRawValue<LibraryPane::Tab>(QString("media")));
    EXPECT_EQ(fromRawValue<LibraryPane::Tab>(QString("AI Trim")), LibraryPane::Tab::aiTrim);
}

TEST_F(LibraryPaneTest, EachTabShowsItsContentMadeAfresh)
{
    choose("Moments");
    EXPECT_NE(qobject_cast<MomentsList*>(pane->content()), nullptr);
    choose("Drafts");
    EXPECT_NE(qobject_cast<DraftsList*>(pane->content()), nullptr);

    // These five tabs share one kind of content, a tool panel slot, and differ in the tool it
    // holds. The slot is searched for among the children because it need not be the content widget
    // itself.
    const QList<std::pair<QString, EditorTool>> tools{{"AI Trim", EditorTool::autoTrim}, {"Audio", EditorTool::sound},
                                                      {"Text", EditorTool::text}, {"Effects", EditorTool::effects},
                                                      {"Captions", EditorTool::captions}};
    for (const auto& [tab, tool] : tools) {
        choose(tab);
        auto* slot = pane->content()->findChild<ToolPanelSlot*>();
        ASSERT_NE(slot, nullptr) << tab.toStdString();
        EXPECT_EQ(slot->tool(), tool);
    }
    choose("Audio");
    auto* sound = pane->content()->findChild<ToolPanelSlot*>();
    // Stops the test if there is no prompt, since the next line reads through it.
    ASSERT_TRUE(sound->shownPrompt());
    EXPECT_EQ(sound->shownPrompt()->message, "Imported music lands on the sound lane\nat the playhead");

    QWidget* before = pane->content();
    choose("Media");
    EXPECT_NE(pane->content(), before);
    EXPECT_NE(qobject_cast<MediaList*>(pane->content()), nullptr);
}

TEST_F(LibraryPaneTest, TheMomentsTabHasNoBadgeWhileTheSessionHasNoMoments)
{
    // States the condition the test rests on: with moments in the session, a missing badge would
    // mean something else.
    ASSERT_TRUE(model->session().moments().isEmpty());
    for (const PaneTab& tab : pane->tabBar()->tabs())
        EXPECT_FALSE(tab.badge) << tab.title.toStdString();
}

TEST_F(LibraryPaneTest, AnUnavailableAITrimIsDimmedCannotBeChosenAndSaysWhy)
{
    const QString reason = "The language model needs a local model server.";
    // Set before the pane below is built. The pane from SetUp was made without this answer, so the
    // test uses new ones. The reason is captured by value, so the callback does not depend on a
    // local variable.
    LibraryPane::setAITrimAvailability([reason] { return LibraryPane::AITrimAvailability{false, reason}; });
    LibraryPane dimmed(*model);
    dimmed.show();
    PaneTabButton* aiTrim = dimmed.tabBar()->button("AI Trim");
    EXPECT_DOUBLE_EQ(aiTrim->drawnOpacity(), 0.35);
    EXPECT_EQ(aiTrim->toolTip(), reason);
    QTest::mouseClick(aiTrim, Qt::LeftButton);
    // The click changes nothing: the pane stays on the tab it opened with.
    EXPECT_EQ(dimmed.tab(), LibraryPane::Tab::media);

    // Available (or unavailable for a passing reason): chosen like any tab.
    LibraryPane::setAITrimAvailability([] { return LibraryPane::AITrimAvailability{true, std::nullopt}; });
    LibraryPane open(*model);
    open.show();
    EXPECT_TRUE(open.tabBar()->button("AI Trim")->toolTip().isEmpty());
    QTest::mouseClick(open.tabBar()->button("AI Trim"), Qt::LeftButton);
    EXPECT_EQ(open.tab(), LibraryPane::Tab::aiTrim);
}

// At the width the editor gives it, the pane's eight tabs do not fit: the
// strip shows that more lie to the right, and a mouse with no sideways wheel
// reaches the last tab by choosing, each time, the one half under the fade.
TEST_F(LibraryPaneTest, AtItsDefaultWidthEveryTabCanBeReached)
{
    pane->resize(EditorWorkspaceView::libraryWidth.ideal, 700);
    QCoreApplication::processEvents();
    PaneTabBar* bar = pane->tabBar();
    EXPECT_FALSE(bar->showsMoreBefore());
    ASSERT_TRUE(bar->showsMoreAfter()) << "the tabs are wider than the pane";
    test::saveScreenshot(*pane, QStringLiteral("library-pane"));

    // Eight tabs need at most eight steps, so the bound ends the loop even if a click fails to
    // move the strip; the check after the loop then reports it.
    for (int step = 0; step < 8 && pane->tab() != LibraryPane::Tab::drafts; ++step) {
        // The middle of the fade at the right edge. With a fade 20 wide on a bar 280 wide, this
        // would be x = 270.
        const QPoint underFade(bar->width() - PaneTabBar::kFadeWidth / 2, PaneTabBar::kHeight / 2);
        auto* under = qobject_cast<PaneTabButton*>(bar->childAt(underFade));
        ASSERT_NE(under, nullptr);
        // The click position has to be in the button's own coordinates, so the point is converted
        // from the bar's.
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(bar, underFade));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(pane->tab(), LibraryPane::Tab::drafts);
    const PaneTabButton* drafts = bar->button("Drafts");
    // The last pixel column of the Drafts button must lie within the bar, so the tab is fully in
    // view and not just selected.
    EXPECT_LE(drafts->mapTo(bar, QPoint(drafts->width() - 1, 0)).x(), bar->width() - 1);
    EXPECT_TRUE(bar->showsMoreBefore());
    EXPECT_FALSE(bar->showsMoreAfter());
    test::saveScreenshot(*pane, QStringLiteral("library-pane-drafts"));

    // An upright wheel brings the first tabs back.
    for (int turn = 0; turn < 50 && bar->showsMoreBefore(); ++turn) {
        // An angle of 120 is one notch of an ordinary wheel, and positive means turned away from
        // the user. The horizontal part stays zero, so the strip has to turn upright movement into
        // sideways scrolling.
        QWheelEvent wheel(QPointF(20, 15), bar->mapToGlobal(QPointF(20, 15)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel); // as from the window system: it reaches the strip
        QApplication::sendEvent(bar->button("Drafts"), &wheel);
    }
    EXPECT_FALSE(bar->showsMoreBefore());
    // Back at the start, the first tab sits 4 pixels in from the left edge.
    EXPECT_EQ(bar->button("AI Trim")->mapTo(bar, QPoint(0, 0)).x(), 4);
}

} // namespace
} // namespace olvo
