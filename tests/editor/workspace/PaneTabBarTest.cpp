#include "editor/workspace/PaneTabBar.h"
#include "editor/workspace/SidePaneHeader.h"

#include "ui/StudioStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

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
