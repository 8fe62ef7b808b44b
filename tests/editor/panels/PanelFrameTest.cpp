// A panel change reaches the picture: the project the panel edited, built
// into a composition and rendered by the GPU compositor (Mesa's llvmpipe)
// from tiny generated media, shows the change.
#include "PanelTestSupport.h"
#include "editor/panels/AdjustPanel.h"
#include "editor/panels/FilterPanel.h"
#include "editor/panels/PanelChoiceRow.h"
#include "engine/AssetLibrary.h"
#include "engine/CompositionBuilder.h"
#include "engine/GpuCompositor.h"
#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaFixtures.h"

namespace olvo {
namespace {

QColor centreOf(const Project& project, double seconds)
{
    CompositionBuilder::Options options;
    options.compositor = GpuCompositor::factory({});
    const CompositionBuild build = CompositionBuilder::build(project, options);
    CompositionVideoRenderer renderer(build.composition, build.videoComposition);
    const VideoFrame frame = renderer.renderFrame(MediaTime::fromSeconds(seconds));
    const QImage image(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), QImage::Format_ARGB32);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

class PanelFrameTest : public test::PanelFixture {
protected:
    // A one-second clip of one flat colour, alone in a 64 × 64 project.
    void useClipOf(const QString& colour)
    {
        const QString file = test::cachedMedia({"-f", "lavfi", "-i", "color=c=" + colour + ":s=64x64:r=30:d=1", "-c:v",
                                                "libx264", "-pix_fmt", "yuv420p"},
                                               QStringLiteral("mp4"));
        ASSERT_FALSE(file.isEmpty());
        Project project = Project::makeNew();
        project.aspectRatio = AspectRatio::square1x1;
        project.renderSize = {64, 64};
        VideoClip clip;
        clip.assetID = AssetLibrary::shared().registerAsset(QUrl::fromLocalFile(file));
        clip.timelineRange = {0, 1};
        project.videoClips.append(clip);
        store->loadProject(project);
        store->setSelection(Selection::videoClip(clip.id));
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
