// The player pane: the fit of the video rectangle, the canvas over it, the
// empty hint, the snapping toggle and the transport bar's exact seeks.
#include "editor/player/PlayerPane.h"

#include "editor/player/CanvasInteractionLayer.h"
#include "editor/player/PlayerView.h"
#include "editor/player/SnapToggleButton.h"
#include "editor/player/TransportBar.h"
#include "studio/StudioModelFixture.h"
#include "ui/StudioStyle.h"

#include "support/Screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

namespace olvo {
namespace {

struct FitCase {
    AspectRatio ratio;
    QSizeF area;
    QRectF expected;
};

class VideoRectTest : public testing::TestWithParam<FitCase> {};

TEST_P(VideoRectTest, FitsInsideTheMarginCentred)
{
    const QRectF rect = PlayerPane::videoRect(GetParam().ratio, GetParam().area);
    EXPECT_NEAR(rect.x(), GetParam().expected.x(), 1e-9);
    EXPECT_NEAR(rect.y(), GetParam().expected.y(), 1e-9);
    EXPECT_NEAR(rect.width(), GetParam().expected.width(), 1e-9);
    EXPECT_NEAR(rect.height(), GetParam().expected.height(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoRectTest,
    testing::Values(
        // Height-limited and width-limited.
        FitCase{AspectRatio::portrait9x16, {1000, 600}, {340.25, 16, 319.5, 568}},
        FitCase{AspectRatio::landscape16x9, {400, 600}, {16, 196.5, 368, 207}},
        // Equal shapes take the height branch; the result is the same.
        FitCase{AspectRatio::square1x1, {232, 232}, {16, 16, 200, 200}},
        FitCase{AspectRatio::portrait4x5, {432, 232}, {136, 16, 160, 200}},
        FitCase{AspectRatio::classic3x4, {432, 232}, {141, 16, 150, 200}},
        // Under 33 pt the available size is 1 pt.
        FitCase{AspectRatio::square1x1, {20, 400}, {9.5, 199.5, 1, 1}}));

class PlayerPaneTest : public StudioModelFixture {
protected:
    void SetUp() override
    {
        StudioModelFixture::SetUp();
        applyStudioStyle(*qApp);
        pane = std::make_unique<PlayerPane>(*model);
        pane->resize(700, 644);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }
    void TearDown() override { pane.reset(); }

    EditorStore& store() { return model->store(); }
    TransportBar& transport() { return *pane->transportBar(); }

    // A project of `duration` seconds at `fps` with one main-track clip.
    void load(double duration, qint64 fps = 30)
    {
        Project project = Project::makeNew();
        project.frameRate = fps;
        VideoClip clip;
        clip.assetID = QStringLiteral("file:///nowhere/clip.mp4");
        clip.timelineRange = {0, duration};
        project.videoClips.append(clip);
        store().loadProject(project);
    }

    std::unique_ptr<PlayerPane> pane;
};

TEST_F(PlayerPaneTest, TheCanvasAndThePictureCoverTheVideoRectangle)
{
    const QRectF expected = PlayerPane::videoRect(AspectRatio::portrait9x16, pane->playerArea()->size());
    EXPECT_EQ(pane->playerView()->geometry(), expected.toAlignedRect());
    EXPECT_EQ(pane->canvas()->frameSize(), expected.size());
    EXPECT_EQ(pane->canvas()->mapTo(pane->playerArea(), pane->canvas()->toWidget({0, 0})), expected.topLeft());
    // The transport bar is 44 pt high: the play button and its padding.
    EXPECT_EQ(transport().height(), 44);

    store().setAspectRatio(AspectRatio::landscape16x9);
    const QRectF wide = PlayerPane::videoRect(AspectRatio::landscape16x9, pane->playerArea()->size());
    EXPECT_EQ(pane->playerView()->geometry(), wide.toAlignedRect());
    EXPECT_EQ(pane->canvas()->frameSize(), wide.size());
}

TEST_F(PlayerPaneTest, TheHintShowsWhileTheMainTrackIsEmpty)
{
    EXPECT_TRUE(pane->emptyHint()->isVisible());
    test::saveScreenshot(*pane, QStringLiteral("player-pane-empty"));
    Project project = store().project();
    TextOverlay text;
    text.timelineRange = {0, 2};
    project.textOverlays.append(text);
    store().applyLiveEdit(project);
    EXPECT_TRUE(pane->emptyHint()->isVisible());

    load(3);
    EXPECT_FALSE(pane->emptyHint()->isVisible());
    store().setSelection(Selection::videoClip(store().project().videoClips.first().id));
    store().deleteSelection();
    EXPECT_TRUE(pane->emptyHint()->isVisible());
}

TEST_F(PlayerPaneTest, TheSnapToggleFlipsOnlyCanvasSnapping)
{
    SnapToggleButton* toggle = pane->snapToggle();
    EXPECT_EQ(toggle->geometry().topRight(),
              QPoint(pane->playerArea()->width() - 1 - PlayerPane::toggleInset, PlayerPane::toggleInset));
    EXPECT_TRUE(store().canvasSnappingEnabled());
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Snap to center and edges: on"));

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(store().canvasSnappingEnabled());
    EXPECT_TRUE(store().snappingEnabled());
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Snap to center and edges: off"));

    // It follows the flag when it changes elsewhere.
    store().setCanvasSnappingEnabled(true);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Snap to center and edges: on"));
    EXPECT_TRUE(toggle->isOn());
}

// ---- Transport ---------------------------------------------------------------------

enum class Button { back, previous, next, forward };

struct SeekCase {
    const char* name;
    double duration;
    qint64 fps;
    double playhead;
    Button button;
    double expected;
};

class TransportSeekTest : public PlayerPaneTest, public testing::WithParamInterface<SeekCase> {};

TEST_P(TransportSeekTest, MovesThePlayheadAndSeeksThePlayerExactlyThere)
{
    const SeekCase& c = GetParam();
    load(c.duration, c.fps);
    store().setPlayhead(c.playhead);
    player->seeks.clear();
    TransportButton* buttons[] = {transport().shuttleBackButton(), transport().previousFrameButton(),
                                  transport().nextFrameButton(), transport().shuttleForwardButton()};
    QTest::mouseClick(buttons[int(c.button)], Qt::LeftButton);
    EXPECT_NEAR(store().playhead(), c.expected, 1e-12);
    ASSERT_EQ(player->seeks.size(), 1);
    EXPECT_NEAR(player->seeks.first(), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportSeekTest,
    testing::Values(SeekCase{"backClampsAtZero", 5, 30, 1.2, Button::back, 0},
                    SeekCase{"back", 5, 30, 3.5, Button::back, 1.5},
                    SeekCase{"forwardStopsAtTheEnd", 5, 30, 3.5, Button::forward, 5},
                    SeekCase{"forward", 5, 30, 1, Button::forward, 3},
                    SeekCase{"nextFrameAt30", 5, 30, 1, Button::next, 1 + 1.0 / 30},
                    SeekCase{"nextFrameAt25", 5, 25, 1, Button::next, 1.04},
                    SeekCase{"previousFrame", 5, 30, 1, Button::previous, 1 - 1.0 / 30},
                    // Unchanged playheads still seek.
                    SeekCase{"previousAtZero", 5, 30, 0, Button::previous, 0},
                    SeekCase{"nextAtTheEnd", 5, 30, 5, Button::next, 5},
                    // A frame rate of 0: an infinite step, clamped.
                    SeekCase{"zeroRateForward", 5, 0, 1, Button::next, 5},
                    SeekCase{"zeroRateBack", 5, 0, 1, Button::previous, 0}),
    [](const testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

TEST_F(PlayerPaneTest, AnEmptyProjectClampsEveryMoveToZero)
{
    transport().jump(1);
    transport().step(1);
    EXPECT_EQ(store().playhead(), 0);
    EXPECT_EQ(player->seeks, (QList<double>{0, 0}));
}

TEST_F(PlayerPaneTest, ThePlayButtonTogglesAndFollowsThePlayingState)
{
    TransportButton* play = transport().playButton();
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play (Space)"));
    EXPECT_EQ(play->glyph(), PlayerGlyph::play);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(player->toggles, 1);

    player->publishPlaying(true);
    EXPECT_EQ(play->toolTip(), QStringLiteral("Pause (Space)"));
    EXPECT_EQ(play->glyph(), PlayerGlyph::pause);
    // A jump while playing leaves the playing state alone.
    transport().jump(1);
    EXPECT_EQ(player->toggles, 1);
    EXPECT_EQ(player->pauses, 0);
}

TEST_F(PlayerPaneTest, TheTimeReadsThePlayheadAndTheDuration)
{
    load(75.4);
    EXPECT_EQ(transport().timeLabel()->text(), QStringLiteral("00:00 / 01:15"));
    store().setPlayhead(62.5);
    EXPECT_EQ(transport().timeLabel()->text(), QStringLiteral("01:03 / 01:15"));
    EXPECT_EQ(transport().shuttleBackButton()->toolTip(), QStringLiteral("Shuttle back (J)"));
    EXPECT_EQ(transport().previousFrameButton()->toolTip(), QStringLiteral("Previous frame (\u2190)"));
    EXPECT_EQ(transport().nextFrameButton()->toolTip(), QStringLiteral("Next frame (\u2192)"));
    EXPECT_EQ(transport().shuttleForwardButton()->toolTip(), QStringLiteral("Shuttle forward (L)"));
}

} // namespace
} // namespace olvo
