// What the mask, transition and speed panels change reaches the picture: the
// project the panel edited, built into a composition and rendered by the GPU
// compositor (Mesa's llvmpipe) from small media made by ffmpeg.
#include "PanelFrameSupport.h"
#include "editor/panels/MaskPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/SpeedPanel.h"
#include "editor/panels/TransitionPanel.h"

namespace olvo {
namespace {

using test::centre;
using test::click;
using test::coloursVideo;
using test::renderedFrame;

// Checks the panels' edits in the rendered picture instead of in the project's fields. Each test
// puts clips of plain colours on the track, renders a frame before the edit as a reference, clicks
// in the panel and renders the edited project again. The colour of one pixel then tells which
// clip, or which part of its media, is on screen at that time. The colour tests leave room for the
// small shifts that video encoding brings.
class MotionPanelsFrameTest : public test::PanelFrameFixture {
protected:
    static bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
    static bool isBlue(const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
    // The colour named green is (0, 128, 0), so its green channel gets a lower bar than the 200
    // used for red and blue.
    static bool isGreen(const QColor& c) { return c.green() > 90 && c.red() < 60 && c.blue() < 60; }
    static bool isWhite(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }
};

TEST_F(MotionPanelsFrameTest, ACircleMaskCutsTheCornersAway)
{
    useClips({{coloursVideo({"red"}, 1), 1}});
    selectFirstClip();
    const QImage before = renderedFrame(project(), 0.5);
    // The corner has to be red without a mask, or its being dark later would prove nothing.
    ASSERT_TRUE(isRed(before.pixelColor(2, 2))) << before.pixelColor(2, 2).name().toStdString();

    auto panel = show<MaskPanel>();
    click(panel->shapeTiles()->buttons()[3]); // Circle
    const QImage masked = renderedFrame(project(), 0.5);
    EXPECT_TRUE(isRed(centre(masked))) << centre(masked).name().toStdString();
    const QColor corner = masked.pixelColor(2, 2);
    EXPECT_LT(corner.red(), 40) << "outside the circle nothing of the clip is drawn: " << corner.name().toStdString();

    click(panel->invertButton());
    const QImage inverted = renderedFrame(project(), 0.5);
    EXPECT_LT(centre(inverted).red(), 40) << centre(inverted).name().toStdString();
    EXPECT_TRUE(isRed(inverted.pixelColor(2, 2))) << inverted.pixelColor(2, 2).name().toStdString();
}

TEST_F(MotionPanelsFrameTest, ADissolveMixesTheTwoClipsAtTheCut)
{
    useClips({{coloursVideo({"red"}, 1), 1}, {coloursVideo({"blue"}, 1), 1}});
    // 0.95 s lies inside the window the dissolve will cover, 0.8 to 1.2 s, so pure red here shows
    // that the mixing comes from the transition.
    const QColor hardCut = centre(renderedFrame(project(), 0.95));
    ASSERT_TRUE(isRed(hardCut)) << hardCut.name().toStdString();

    store->setSelection(Selection::videoClip(project().videoClips[1].id));
    auto panel = show<TransitionPanel>();
    click(panel->tiles()->buttons()[1]); // Dissolve, 0.4 s around the cut
    // The three times are an eighth, half and seven eighths of the way through the window, so red
    // must fall and blue must rise from one to the next.
    const QColor early = centre(renderedFrame(project(), 0.85));
    const QColor middle = centre(renderedFrame(project(), 1.0));
    const QColor late = centre(renderedFrame(project(), 1.15));
    EXPECT_GT(middle.red(), 70) << middle.name().toStdString();
    EXPECT_GT(middle.blue(), 70) << "half of each clip at the cut";
    EXPECT_GT(early.red(), middle.red()) << early.name().toStdString();
    EXPECT_GT(late.blue(), middle.blue()) << late.name().toStdString();
    EXPECT_TRUE(isBlue(centre(renderedFrame(project(), 1.5))));
}

TEST_F(MotionPanelsFrameTest, ABulletRampSlowsTheMiddleOfTheClip)
{
    // Red, green, blue and white, half a second each.
    useClips({{coloursVideo({"red", "green", "blue", "white"}, 0.5), 2}});
    selectFirstClip();
    ASSERT_TRUE(isGreen(centre(renderedFrame(project(), 0.75))));
    ASSERT_TRUE(isBlue(centre(renderedFrame(project(), 1.25))));

    auto panel = show<SpeedPanel>();
    click(panel->modeChips()->buttons()[1]);
    click(panel->rampTiles()->buttons()[1]); // Bullet: a quarter at 4x, half at 0.25x, a quarter at 4x
    // The ramp splits the clip into one piece per speed. Of its 2 s, 0.5 / 4 + 1 / 0.25 + 0.5 / 4
    // gives 0.125 + 4 + 0.125 = 4.25 s on the track.
    ASSERT_EQ(project().videoClips.size(), 3);
    EXPECT_NEAR(project().mainTrackEnd(), 4.25, 1e-9);

    // The first quarter flies by, the middle half takes 4 s, the last
    // quarter flies by again.
    struct Probe {
        double time;
        // A plain function pointer is enough because the colour tests are static and need no
        // fixture object.
        bool (*colour)(const QColor&);
        const char* name;
    };
    // In the slow piece the media time is 0.5 + (t - 0.125) * 0.25, so 1.8 s gives 0.92 s. The
    // last piece starts at 4.125 s, and 4.2 s gives 1.5 + 0.075 * 4 = 1.8 s.
    const Probe probes[] = {{0.05, &isRed, "red at 0.05 s (media 0.2 s)"},
                            {1.0, &isGreen, "green at 1 s (media 0.72 s)"},
                            {1.8, &isGreen, "still green at 1.8 s (media 0.92 s), where the clip alone showed white"},
                            {3.5, &isBlue, "blue at 3.5 s (media 1.34 s)"},
                            {4.2, &isWhite, "white at 4.2 s (media 1.8 s)"}};
    for (const Probe& probe : probes) {
        const QColor colour = centre(renderedFrame(project(), probe.time));
        EXPECT_TRUE(probe.colour(colour)) << probe.name << ": " << colour.name().toStdString();
    }
}

} // namespace
} // namespace olvo
