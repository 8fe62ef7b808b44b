#include "editor/workspace/PaneTabBar.h"
#include "editor/workspace/SidePaneHeader.h"

#include "ui/StudioStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

namespace olvo {
namespace {

QList<PaneTab> threeTabs()
{
    return {PaneTab{.id = "a", .title = "Alpha"}, PaneTab{.id = "b", .title = "Beta", .badge = true},
            PaneTab{.id = "c", .title = "Gamma", .enabled = false, .help = QString("Not here")}};
}

TEST(PaneTabBarTest, ClickingAnEnabledTabSelectsItAndADisabledOneDoesNothing)
{
    PaneTabBar bar;
    bar.resize(400, 30);
    bar.setTabs(threeTabs());
    bar.setSelection("a");
    bar.show();
    QSignalSpy changes(&bar, &PaneTabBar::selectionChanged);

    QTest::mouseClick(bar.button("b"), Qt::LeftButton);
    EXPECT_EQ(bar.selection(), "b");
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().first().toString(), "b");
    EXPECT_TRUE(bar.button("b")->isSelectedTab());
    EXPECT_FALSE(bar.button("a")->isSelectedTab());

    PaneTabButton* disabled = bar.button("c");
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(bar.selection(), "b");
    EXPECT_EQ(changes.size(), 1);
    EXPECT_DOUBLE_EQ(disabled->drawnOpacity(), 0.35);
    EXPECT_DOUBLE_EQ(bar.button("a")->drawnOpacity(), 1.0);
    EXPECT_EQ(disabled->toolTip(), "Not here");
    EXPECT_TRUE(bar.button("a")->toolTip().isEmpty());
}

TEST(PaneTabBarTest, ADisabledTabCanStillBeTheSelectedOne)
{
    PaneTabBar bar;
    bar.setTabs(threeTabs());
    bar.setSelection("c");
    EXPECT_TRUE(bar.button("c")->isSelectedTab());
}

TEST(PaneTabBarTest, ASelectionOutsideTheItemsLeavesEveryTabUnselected)
{
    PaneTabBar bar;
    bar.setTabs(threeTabs());
    bar.setSelection("zzz");
    for (const QString id : {"a", "b", "c"})
        EXPECT_FALSE(bar.button(id)->isSelectedTab()) << id.toStdString();
}

TEST(PaneTabBarTest, AnEmptyStripKeepsItsHeight)
{
    QWidget host;
    auto* bar = new PaneTabBar(&host);
    bar->setTabs({});
    host.resize(300, 100);
    host.show();
    EXPECT_EQ(bar->height(), 30);
    EXPECT_EQ(bar->sizeHint().height(), 30);
    EXPECT_EQ(bar->button("a"), nullptr);
}

TEST(PaneTabBarTest, WideTitlesScrollSidewaysOnOneLine)
{
    PaneTabBar bar;
    QList<PaneTab> tabs;
    for (int i = 0; i < 12; ++i)
        tabs.append(PaneTab{.id = QString::number(i), .title = "A rather long title " + QString::number(i)});
    bar.setTabs(tabs);
    bar.resize(200, 30);
    bar.show();
    QCoreApplication::processEvents();

    PaneTabButton* first = bar.button("0");
    EXPECT_EQ(first->height(), 30) << "one line of text, never wrapped";
    EXPECT_GT(bar.widget()->width(), bar.viewport()->width());
    EXPECT_GT(bar.horizontalScrollBar()->maximum(), 0);
    // Every title keeps its full width: nothing is squeezed or cut.
    EXPECT_GE(first->width(), QFontMetrics(studioFont(10.5, QFont::DemiBold)).horizontalAdvance(first->tab().title));

    QWheelEvent wheel(QPointF(50, 15), bar.mapToGlobal(QPointF(50, 15)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar.viewport(), &wheel);
    EXPECT_GT(bar.horizontalScrollBar()->value(), 0);
}

QList<PaneTab> manyTabs()
{
    QList<PaneTab> tabs;
    for (int i = 0; i < 12; ++i)
        tabs.append(PaneTab{.id = QString::number(i), .title = "Tab number " + QString::number(i)});
    return tabs;
}

// Turns the wheel over `target` as the window system would (the turn goes
// on to the parents while nobody takes it); true when someone took it.
bool turnWheel(QWidget* target, QPoint angle, QPoint pixels = {})
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(target, &wheel);
    return wheel.isAccepted();
}

// Where the tab lies in the strip's own coordinates.
QRect shownRect(const PaneTabBar& bar, const QString& id)
{
    PaneTabButton* button = bar.button(id);
    return {button->mapTo(&bar, QPoint(0, 0)), button->size()};
}

// The whole tab is in the strip and, where more lies beyond, clear of the
// fade; in a strip too narrow for that, it stands in the middle.
void expectInView(const PaneTabBar& bar, const QString& id)
{
    const QRect shown = shownRect(bar, id);
    if (shown.width() + 2 * PaneTabBar::kFadeWidth > bar.width()) {
        EXPECT_NEAR(shown.center().x(), bar.width() / 2, 1) << id.toStdString();
        return;
    }
    const int before = bar.showsMoreBefore() ? PaneTabBar::kFadeWidth : 0;
    const int after = bar.showsMoreAfter() ? PaneTabBar::kFadeWidth : 0;
    EXPECT_GE(shown.left(), before) << id.toStdString();
    EXPECT_LE(shown.right(), bar.width() - 1 - after) << id.toStdString();
}

// Twelve tabs in a strip 200 px wide, the first one selected.
class NarrowPaneTabBarTest : public testing::Test {
protected:
    void SetUp() override
    {
        bar.setTabs(manyTabs());
        bar.setSelection("0");
        bar.resize(200, 30);
        bar.show();
        QCoreApplication::processEvents();
    }

    PaneTabBar bar;
};

TEST_F(NarrowPaneTabBarTest, AnUprightWheelOverATabScrollsTheStripAndTheFadesFollow)
{
    QScrollBar* scroll = bar.horizontalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_FALSE(bar.showsMoreBefore());
    EXPECT_TRUE(bar.showsMoreAfter());

    // The wheel turned over a tab reaches the strip.
    EXPECT_TRUE(turnWheel(bar.button("0"), QPoint(0, -120)));
    const int once = scroll->value();
    EXPECT_GT(once, 0);
    EXPECT_TRUE(bar.showsMoreBefore());
    EXPECT_TRUE(bar.showsMoreAfter());

    // A touchpad's pixels move the strip by as many pixels; a sideways wheel moves it too.
    turnWheel(bar.viewport(), QPoint(0, -24), QPoint(0, -10));
    EXPECT_EQ(scroll->value(), once + 10);
    turnWheel(bar.viewport(), QPoint(120, 0));
    EXPECT_EQ(scroll->value(), once + 10 - 30);
    // Over the padding beside the tabs too.
    EXPECT_TRUE(turnWheel(bar.widget(), QPoint(0, -120)));
    EXPECT_EQ(scroll->value(), once + 10);

    for (int turn = 0; turn < 100 && scroll->value() < scroll->maximum(); ++turn)
        turnWheel(bar.viewport(), QPoint(0, -120));
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(bar.showsMoreBefore());
    EXPECT_FALSE(bar.showsMoreAfter());

    // The same selection given again leaves the strip where the wheel put it.
    bar.setSelection("0");
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(NarrowPaneTabBarTest, TheSelectedTabIsBroughtIntoViewClearOfTheFades)
{
    for (const QString id : {"11", "5", "6", "0", "7"}) {
        bar.setSelection(id);
        expectInView(bar, id);
    }
    bar.setSelection("11");
    EXPECT_EQ(bar.horizontalScrollBar()->value(), bar.horizontalScrollBar()->maximum());
    EXPECT_FALSE(bar.showsMoreAfter());
    bar.setSelection("0");
    EXPECT_EQ(bar.horizontalScrollBar()->value(), 0);

    // A narrower strip keeps the selected tab in view, also one too narrow
    // for the tab and both fades.
    bar.setSelection("9");
    for (const int width : {150, 110}) {
        bar.resize(width, 30);
        QCoreApplication::processEvents();
        expectInView(bar, "9");
    }
    bar.resize(200, 30);

    // New tabs, wider ones among them, keep it in view too.
    QList<PaneTab> wider = manyTabs();
    wider[2].badge = true;
    wider[3].title = "A much, much longer title";
    bar.setTabs(wider);
    QCoreApplication::processEvents();
    expectInView(bar, "9");
}

TEST_F(NarrowPaneTabBarTest, ATabHalfUnderTheFadeTakesAClickAndComesIntoView)
{
    // Clicking, each time, the tab under the right-hand fade reaches the last one.
    QStringList chosen;
    for (int step = 0; step < 20 && bar.selection() != "11"; ++step) {
        const QPoint underFade(bar.width() - PaneTabBar::kFadeWidth / 2, PaneTabBar::kHeight / 2);
        auto* under = qobject_cast<PaneTabButton*>(bar.childAt(underFade));
        ASSERT_NE(under, nullptr) << "the fade lets the click through to a tab";
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(&bar, underFade));
        ASSERT_EQ(bar.selection(), under->tab().id);
        expectInView(bar, under->tab().id);
        chosen.append(under->tab().id);
    }
    EXPECT_EQ(bar.selection(), "11");
    EXPECT_FALSE(bar.showsMoreAfter());
    EXPECT_TRUE(bar.showsMoreBefore());
    EXPECT_GT(chosen.size(), 1) << "each click shows the start of the next tab";
}

TEST(PaneTabBarTest, AStripThatFitsShowsNoFadeAndLeavesTheWheelToThePane)
{
    PaneTabBar bar;
    bar.setTabs(threeTabs());
    bar.setSelection("c");
    bar.resize(400, 30);
    bar.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(bar.showsMoreBefore());
    EXPECT_FALSE(bar.showsMoreAfter());
    EXPECT_FALSE(turnWheel(bar.viewport(), QPoint(0, -120)));
    EXPECT_EQ(bar.horizontalScrollBar()->value(), 0);
}

TEST(PaneTabBarTest, ABadgeWidensItsTab)
{
    PaneTabButton plain(PaneTab{.id = "a", .title = "Moments"}, false);
    PaneTabButton badged(PaneTab{.id = "a", .title = "Moments", .badge = true}, false);
    EXPECT_EQ(badged.sizeHint().width() - plain.sizeHint().width(), 4 + 5);
}

TEST(SidePaneHeaderTest, TitleAsGivenDetailOnlyWhenPresentAndAFixedHeight)
{
    QWidget host;
    auto* header = new SidePaneHeader("Library", &host);
    auto* tall = new QWidget;
    tall->setMinimumHeight(80);
    header->setAccessory(tall);
    host.resize(300, 200);
    host.show();

    EXPECT_EQ(header->title(), "Library") << "no change of letter case";
    EXPECT_FALSE(header->detail());
    EXPECT_TRUE(header->detailLabel()->isHidden());
    EXPECT_EQ(header->height(), 36);

    header->setDetail(QString("01:15"));
    EXPECT_EQ(header->detail(), QString("01:15"));
    EXPECT_FALSE(header->detailLabel()->isHidden());
    QCoreApplication::processEvents();
    EXPECT_LT(header->titleLabel()->geometry().right(), header->detailLabel()->geometry().left());
    // The accessory stands at the trailing edge, 12 px in.
    EXPECT_EQ(tall->geometry().right(), header->width() - 12 - 1);

    header->setAccessory(nullptr);
    EXPECT_EQ(header->accessory(), nullptr);
    EXPECT_EQ(header->height(), 36);
}

} // namespace
} // namespace olvo
