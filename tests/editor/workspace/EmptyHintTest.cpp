/*
 * Checks that an empty hint keeps the texts it is given, shows them as plain text, and stays in
 * the middle of whatever container it fills.
 */
#include "editor/workspace/EmptyHint.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

namespace olvo {
namespace {

TEST(EmptyHintTest, ShowsItsTextsVerbatimWithEachDetailLineCentred)
{
    EmptyHint hint("bolt.badge.clock", "No moments yet", "Press Ctrl+M while live to mark one.\nChat spikes mark themselves.");
    EXPECT_EQ(hint.symbol(), "bolt.badge.clock");
    EXPECT_EQ(hint.title(), "No moments yet");
    EXPECT_EQ(hint.detail(), "Press Ctrl+M while live to mark one.\nChat spikes mark themselves.");
    // Tests the one flag with a mask, because the alignment may hold vertical flags as well.
    EXPECT_TRUE(hint.detailLabel()->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(hint.titleLabel()->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(hint.detailLabel()->textFormat(), Qt::PlainText) << "never read as markup";
}

TEST(EmptyHintTest, FillsItsContainerAndStaysCentred)
{
    for (const QSize size : {QSize(240, 300), QSize(600, 900)}) {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout hands the hint to the host, which deletes it at the end of each round.
        auto* hint = new EmptyHint("tray", "No drafts", "Projects you edit are saved here automatically.");
        layout->addWidget(hint);
        host.resize(size);
        host.show();
        EXPECT_EQ(hint->size(), size);
        const QRect title = hint->titleLabel()->geometry();
        // The title shares the height with the detail text, so its own centre may lie off the
        // middle: in a container 300 high, anything from 110 to 190 passes.
        EXPECT_NEAR(title.center().y(), size.height() / 2, 40) << size.height();
        EXPECT_NEAR(title.center().x(), size.width() / 2, 2);
    }
}

} // namespace
} // namespace olvo
