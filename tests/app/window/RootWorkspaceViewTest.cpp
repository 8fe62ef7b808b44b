/*
 * Checks the main window's root view: the bar above two workspaces that both stay alive while one
 * is shown, and the banner that floats over them. The model drives it all: a click on the bar or a
 * call to setWorkspace changes the model, and the view follows; setBanner shows, replaces or
 * removes the text. Clicks are counted by covering widgets to prove that the hidden workspace gets
 * none. The last test waits in real time for banners to clear, so it takes well over ten seconds.
 */
#include "WindowFixture.h"

#include "app/window/StatusBanner.h"
#include "support/Screenshot.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace olvo {
namespace {

// A widget that counts the mouse presses that reach it.
class ClickCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // Leaves the press accepted, so it ends here and is not passed to the workspace below.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

using RootWorkspaceViewTest = WindowFixture;

TEST_F(RootWorkspaceViewTest, TheWindowOpensOnTheStudioWorkspace)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Olvo Studio"));
    EXPECT_EQ(window->size(), QSize(1440, 900));
    EXPECT_EQ(window->minimumSize(), QSize(1120, 720));
    EXPECT_EQ(root().shownWorkspace(), root().studioWorkspace());
    EXPECT_TRUE(root().studioWorkspace()->isVisible());
    EXPECT_FALSE(root().liveWorkspace()->isVisible());
    // The bar sits on top, the workspaces fill the rest.
    EXPECT_EQ(bar().geometry().top(), 0);
    // The workspace is nested in the view, so its corner is mapped to the root before it is
    // compared with the bar's height.
    EXPECT_EQ(root().studioWorkspace()->mapTo(&root(), QPoint(0, 0)).y(), bar().height());
    EXPECT_EQ(root().studioWorkspace()->width(), root().width());
    EXPECT_EQ(QApplication::focusWidget(), &root());
}

TEST_F(RootWorkspaceViewTest, SwitchingShowsTheOtherWorkspaceWithoutRebuildingEither)
{
    QWidget* studio = root().studioWorkspace();
    QWidget* live = root().liveWorkspace();
    // Each workspace covered by a counter of its own.
    auto* liveClicks = new ClickCounter(live);
    auto* studioClicks = new ClickCounter(studio);
    // Run again after each switch: a workspace may get its final size only once it is shown, and
    // raise() puts the counter above anything else in it.
    auto cover = [&] {
        QCoreApplication::processEvents(); // lets the shown workspace lay itself out
        for (ClickCounter* counter : {liveClicks, studioClicks}) {
            counter->setGeometry(counter->parentWidget()->rect());
            counter->show();
            counter->raise();
        }
    };

    QSignalSpy changes(model.get(), &StudioModel::workspaceChanged);
    QTest::mouseClick(bar().liveButton(), Qt::LeftButton);
    EXPECT_EQ(model->workspace(), Workspace::live);
    EXPECT_EQ(root().shownWorkspace(), live);
    EXPECT_TRUE(live->isVisible());
    EXPECT_FALSE(studio->isVisible());
    QTest::mouseClick(bar().liveButton(), Qt::LeftButton); // already shown: nothing
    EXPECT_EQ(changes.count(), 1);

    // A click in the workspace area reaches the shown workspace only.
    cover();
    const QPoint middle = root().rect().center();
    // childAt() finds the visible child under the point, as a real click would, and skips the
    // hidden workspace. The point is then mapped from the root to that child's own coordinates.
    QWidget* hit = root().childAt(middle);
    ASSERT_NE(hit, nullptr);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&root(), middle));
    EXPECT_EQ(liveClicks->presses, 1);
    EXPECT_EQ(studioClicks->presses, 0);

    model->setWorkspace(Workspace::studio);
    cover();
    // The same pointers as at the start: switching away and back did not make new workspaces.
    EXPECT_EQ(root().studioWorkspace(), studio);
    EXPECT_EQ(root().liveWorkspace(), live);
    EXPECT_TRUE(studio->isVisible());
    EXPECT_FALSE(live->isVisible());
    hit = root().childAt(middle);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit, studioClicks);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&root(), middle));
    EXPECT_EQ(studioClicks->presses, 1);
    EXPECT_EQ(liveClicks->presses, 1);
}

TEST_F(RootWorkspaceViewTest, TheBannerFloatsAtTheBottomCentreAndLeavesWhenCleared)
{
    StatusBanner& banner = *root().banner();
    EXPECT_FALSE(banner.isVisible());
    model->setBanner(QStringLiteral("Saved."));
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.text(), QStringLiteral("Saved."));
    const QRect capsule = banner.capsuleGeometry();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1.
    EXPECT_EQ(capsule.bottom() + 1, root().height() - StatusBanner::bottomGap);
    // One pixel is allowed, because an odd difference in width cannot be split evenly.
    EXPECT_LE(std::abs(capsule.center().x() - root().rect().center().x()), 1);

    model->setBanner(QStringLiteral("Nothing to export — add a clip first."));
    EXPECT_EQ(banner.text(), QStringLiteral("Nothing to export — add a clip first."));
    EXPECT_FALSE(banner.isLeaving());

    test::saveScreenshot(*window, QStringLiteral("main-window"));

    // A sentence wider than the window wraps inside it.
    const QRect oneLine = banner.capsuleGeometry();
    // Forty repeated phrases, then a hundred letters without a space: the text must wrap between
    // words and also cope with a run that offers no break.
    model->setBanner(QStringLiteral("Couldn't save — ") + QString(40, QLatin1Char(' ')).replace(' ', "no room left ")
                     + QString(100, QLatin1Char('x')));
    EXPECT_LE(banner.capsuleGeometry().width(), root().width() - 2 * 24);
    EXPECT_GT(banner.capsuleGeometry().height(), oneLine.height());
    // A taller capsule grows upwards; its lower edge keeps the same gap.
    EXPECT_EQ(banner.capsuleGeometry().bottom() + 1, root().height() - StatusBanner::bottomGap);

    model->setBanner(std::nullopt);
    // Clearing starts the leaving but does not end it at once, so the banner is waited for.
    EXPECT_TRUE(banner.isLeaving());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner.isVisible(); }, 2000));
    // A new text during the leaving shows at once.
    model->setBanner(QStringLiteral("Saved."));
    model->setBanner(std::nullopt);
    model->setBanner(QStringLiteral("Snapping on"));
    EXPECT_TRUE(banner.isVisible());
    EXPECT_FALSE(banner.isLeaving());
    EXPECT_EQ(banner.capsuleGeometry().bottom() + 1, root().height() - StatusBanner::bottomGap);
}

TEST_F(RootWorkspaceViewTest, ABannerStaysFourSecondsUpToSixtyCharactersElseNine)
{
    StatusBanner& banner = *root().banner();
    QElapsedTimer clock;
    const QString sixty(60, QLatin1Char('a'));
    const QString sixtyOne(61, QLatin1Char('b'));

    clock.start();
    model->setBanner(sixty);
    // A second, different text one second later stays its own full nine
    // seconds; the first text's wait does not clear it.
    QTest::qWait(1000);
    model->setBanner(sixtyOne);
    clock.restart();
    // This reaches 4.5 s after the first text was set, past its own four seconds. If that wait
    // were still running, it would have cleared the second text by now.
    QTest::qWait(3500);
    EXPECT_EQ(banner.text(), sixtyOne);
    EXPECT_TRUE(QTest::qWaitFor([&] { return banner.text().isEmpty(); }, 7000));
    // The nine seconds are measured from the second text, with 100 ms of slack below and more
    // above for a slow machine.
    EXPECT_GE(clock.elapsed(), 8900);
    EXPECT_LE(clock.elapsed(), 11000);

    clock.restart();
    model->setBanner(sixty);
    EXPECT_TRUE(QTest::qWaitFor([&] { return banner.text().isEmpty(); }, 6000));
    EXPECT_GE(clock.elapsed(), 3900);
    EXPECT_LE(clock.elapsed(), 6500); // well short of nine
}

} // namespace
} // namespace olvo
