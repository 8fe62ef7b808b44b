/*
 * Checks the layout of the editor workspace: pane order, ideal sizes, limits under dragging, the
 * forwarding of timeline drops, and what survives hiding. Each test gets a fresh view over the
 * fixture's model, still hidden, and picks the window size through showAt before it reads any
 * geometry. Divider tests send real mouse events to the splitter handles, so the limits are
 * checked along the path a user's drag takes.
 */
#include "editor/workspace/EditorWorkspaceView.h"

#include "WorkspaceFixture.h"
#include "editor/player/PlayerPane.h"
#include "editor/timeline/TimelinePane.h"
#include "editor/workspace/PropertiesPane.h"
#include "editor/workspace/LibraryPane.h"
#include "editor/workspace/PaneTabBar.h"

#include <QSignalSpy>
#include <QSplitter>

namespace olvo {
namespace {

using View = EditorWorkspaceView;

class EditorWorkspaceViewTest : public test::WorkspaceFixture {
protected:
    // The view is built on the model, so the base fixture has to be set up first. No size is given
    // here, since the first layout depends on the size each test chooses.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        view = std::make_unique<View>(*model);
    }

    void showAt(QSize size)
    {
        view->resize(size);
        view->show();
        // Lets queued layout and show events run, so that sizes read afterwards are the settled
        // ones.
        QCoreApplication::processEvents();
    }

    // Drags the handle before pane `index` of `splitter` by `delta` pixels.
    static void dragDivider(QSplitter* splitter, int index, int delta)
    {
        QSplitterHandle* handle = splitter->handle(index);
        const QPoint middle = handle->rect().center();
        // The delta counts along the direction in which the panes are laid out: positive is right
        // in the top row and down between the rows.
        const QPoint to = middle + (splitter->orientation() == Qt::Horizontal ? QPoint(delta, 0) : QPoint(0, delta));
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        // Built by hand so that the event carries the left button as held; a splitter handle
        // ignores moves without it.
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<View> view;
};

TEST_F(EditorWorkspaceViewTest, FirstShownAtTheIdealSizesInAFixedOrder)
{
    // The ideal widths add up to 1140 and the two dividers come on top. With no pixel over or
    // short there is nothing to share out, so the sizes below can be compared exactly.
    const int width = 280 + 560 + 300 + 2 * View::dividerWidth;
    const int height = 520 + 260 + View::dividerWidth;
    showAt(QSize(width, height));
    EXPECT_EQ(view->topRow()->widget(0), view->library());
    EXPECT_EQ(view->topRow()->widget(1), view->player());
    EXPECT_EQ(view->topRow()->widget(2), view->inspector());
    EXPECT_EQ(view->rows()->widget(1), view->timeline());
    EXPECT_EQ(view->topRow()->sizes(), QList<int>({280, 560, 300}));
    EXPECT_EQ(view->rows()->sizes(), QList<int>({520, 260}));
    EXPECT_FALSE(view->topRow()->childrenCollapsible());
    EXPECT_FALSE(view->rows()->childrenCollapsible());
    // The pane each one opens on.
    EXPECT_EQ(view->library()->tab(), LibraryPane::Tab::media);
    EXPECT_EQ(view->inspector()->tab(), PropertiesPane::Tab::video);
    EXPECT_FALSE(view->timeline()->isDropTargeted());
}

TEST_F(EditorWorkspaceViewTest, AtTheWindowsMinimumEveryPaneKeepsItsMinimum)
{
    showAt(QSize(1120, 720 - 60));
    const QList<int> widths = view->topRow()->sizes();
    EXPECT_GE(widths[0], 210);
    EXPECT_GE(widths[1], 320);
    EXPECT_GE(widths[2], 240);
    EXPECT_GE(view->timeline()->height(), 190);
    EXPECT_GE(view->topRow()->height(), 320);

    // The smallest arrangement the panes allow.
    EXPECT_EQ(view->topRow()->minimumSizeHint().width() >= 210 + 320 + 240, true);
    // The two minimum heights add up to 510; the divider may add to that, hence "at least".
    EXPECT_GE(view->minimumSizeHint().height(), 320 + 190);
}

TEST_F(EditorWorkspaceViewTest, DividersNeverPushASidePanePastItsMaximumOrUnderItsMinimum)
{
    showAt(QSize(2400, 1000));
    EXPECT_LE(view->library()->width(), 420);
    EXPECT_LE(view->inspector()->width(), 440);

    // Every drag in this test asks for more than the limits allow. Widening the library by 600
    // would pass 420 from any starting width, so the result is the limit itself and not the drag
    // distance.
    dragDivider(view->topRow(), 1, 600);
    EXPECT_EQ(view->library()->width(), 420);
    dragDivider(view->topRow(), 2, -900);
    EXPECT_EQ(view->inspector()->width(), 440);
    dragDivider(view->topRow(), 1, -900);
    EXPECT_EQ(view->library()->width(), 210);

    // The rows share 1000 pixels, so 900 down would leave the timeline far less than 190, and 900
    // back up would leave the top row less than 320.
    dragDivider(view->rows(), 1, 900);
    EXPECT_EQ(view->timeline()->height(), 190);
    dragDivider(view->rows(), 1, -900);
    EXPECT_EQ(view->topRow()->height(), 320);
}

TEST_F(EditorWorkspaceViewTest, MomentDropsOnTheTimelineReachTheWorkspace)
{
    showAt(QSize(1440, 860));
    QSignalSpy dropped(view.get(), &View::momentsDropped);
    const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid()};
    // Emitted straight from the timeline, so this covers the forwarding by the view and not the
    // drop handling itself.
    emit view->timeline()->momentsDropped(ids);
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.first().first().value<QList<QUuid>>(), ids);
}

TEST_F(EditorWorkspaceViewTest, HidingAndShowingKeepsTabsAndDividers)
{
    Project project = projectWithClips("Kept", 2);
    // The view already exists at this point, so it has to pick up the loaded project and the
    // selection from the model.
    editor().loadProject(project);
    editor().setSelection(Selection::videoClip(editor().project().videoClips[0].id));
    showAt(QSize(1440, 860));
    QTest::mouseClick(view->library()->tabBar()->button("Drafts"), Qt::LeftButton);
    QTest::mouseClick(view->inspector()->tabBar()->button("Speed"), Qt::LeftButton);
    dragDivider(view->topRow(), 1, 60);
    // Taken after the drag, so the comparison at the end fails if the panes fall back to their
    // first sizes.
    const QList<int> widths = view->topRow()->sizes();

    // What the window does while the Live workspace is shown.
    view->hide();
    QCoreApplication::processEvents();
    view->show();
    QCoreApplication::processEvents();

    EXPECT_EQ(view->library()->tab(), LibraryPane::Tab::drafts);
    EXPECT_EQ(view->inspector()->tab(), PropertiesPane::Tab::speed);
    EXPECT_EQ(view->topRow()->sizes(), widths);
}

} // namespace
} // namespace olvo
