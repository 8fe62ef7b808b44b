// A panel change reaches the picture: the project the panel edited, built
// into a composition and rendered by the GPU compositor (Mesa's llvmpipe)
// from tiny generated media, shows the change.
#include "PanelFrameSupport.h"
#include "editor/panels/AdjustPanel.h"
#include "editor/panels/FilterPanel.h"
#include "editor/panels/PanelChoiceRow.h"

namespace olvo {
namespace {

QColor centreOf(const Project& project, double seconds)
{
    return test::centre(test::renderedFrame(project, seconds));
}

class PanelFrameTest : public test::PanelFrameFixture {
protected:
    // A one-second clip of one flat colour, alone in a 64 × 64 project,
    // selected, the playhead in its middle.
    void useClipOf(const QString& colour)
    {
        useClips({{test::coloursVideo({colour}, 1), 1}});
        store->setSelection(Selection::videoClip(store->project().videoClips.first().id));
        store->setPlayhead(0.5);
    }
};

TEST_F(PanelFrameTest, ABrightnessDragBrightensTheRenderedFrame)
{
    useClipOf("gray");
    const QColor before = centreOf(project(), 0.5);
    ASSERT_NEAR(before.red(), 128, 12) << before.name().toStdString();

    auto panel = show<AdjustPanel>();
    test::dragSlider(*panel->sliders()[0], {0, 0.2, 0.4});
    const QColor after = centreOf(project(), 0.5);
    EXPECT_GT(after.red(), before.red() + 40) << after.name().toStdString();
    EXPECT_GT(after.green(), before.green() + 40);

    store->undo();
    EXPECT_NEAR(centreOf(project(), 0.5).red(), before.red(), 2) << "one undo takes the whole drag back";
}

TEST_F(PanelFrameTest, TheBlackAndWhiteFilterDrainsTheColour)
{
    useClipOf("red");
    const QColor before = centreOf(project(), 0.5);
    ASSERT_GT(before.red(), 200);
    ASSERT_LT(before.green(), 60);

    auto panel = show<FilterPanel>();
    test::click(panel->tiles()->buttons()[8]); // B&W
    ASSERT_EQ(panel->currentPresetID(), "mono");
    const QColor grey = centreOf(project(), 0.5);
    EXPECT_LT(std::abs(grey.red() - grey.green()), 12) << grey.name().toStdString();
    EXPECT_LT(std::abs(grey.green() - grey.blue()), 12);

    // Half the intensity: half way back to red.
    test::dragSlider(*panel->intensity(), {1, 0.5});
    const QColor half = centreOf(project(), 0.5);
    EXPECT_GT(half.red() - half.green(), 40) << half.name().toStdString();
    EXPECT_LT(half.red() - half.green(), before.red() - before.green() - 40);
}

} // namespace
} // namespace olvo
