// The live stage against real controllers: the camera state, the phase
// badge, the canvas editors and the dual layout. The preview runs real
// mixers on Mesa's software renderer.
#include "live/workspace/LiveStage.h"

#include "engine/Theme.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "live/sheets/SceneCanvasEditor.h"
#include "live/workspace/LivePreviewView.h"
#include "live/workspace/PreviewCard.h"
#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <qcorotask.h>

namespace olvo {
namespace {

using Phase = LiveController::Phase;

// Puts a LiveStage on a real controller, scene engine and session, changes their state and checks
// that the stage's cards follow. Each test starts with make(), whose argument decides how the
// request for camera access is answered. Some tests run a real preview, while others set phase,
// settings or focus directly and need no camera. The stage refers to the other objects, so they
// are built before it and torn down after it.
class LiveStageTest : public testing::Test {
protected:
    void make(bool accessGranted)
    {
        LiveController::Options options;
        // Answers the access request at once with the given value, so no dialog or system setting
        // takes part.
        options.requestAccess = [accessGranted] { return accessGranted; };
        live = std::make_unique<LiveController>(options);
        scenes = std::make_unique<SceneEngine>();
        session = std::make_unique<SessionMoments>(*live);
        stage = std::make_unique<LiveStage>(*live, *scenes, *session, [this](const QUuid& id) { opened.append(id); });
        stage->resize(900, 600);
        // The stage must be shown, because isVisible() on a card or label is false as long as its
        // window is hidden.
        stage->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // A test may have stopped the preview itself or never started one. A running one is
        // awaited to its end while the stage and the controller still exist.
        if (live && live->isPreviewing())
            QCoro::waitFor(live->stopPreview());
        stage.reset();
        session.reset();
        scenes.reset();
        live.reset();
    }

    PreviewCard& horizontal() const { return stage->card(LiveFormat::horizontal); }
    PreviewCard& vertical() const { return stage->card(LiveFormat::vertical); }

    std::unique_ptr<LiveController> live;
    std::unique_ptr<SceneEngine> scenes;
    std::unique_ptr<SessionMoments> session;
    std::unique_ptr<LiveStage> stage;
    QList<QUuid> opened;
};

TEST_F(LiveStageTest, TheCameraStateFollowsTheRequestTheAccessAndThePreview)
{
    make(false);
    EXPECT_EQ(horizontal().cameraStateText(), "Camera starts when you open Live");
    EXPECT_FALSE(horizontal().editor());

    stage->setHasRequestedCamera(true);
    QCoro::waitFor(live->startPreview());
    // A refused request still lets startPreview() finish. It simply leaves no preview running.
    EXPECT_FALSE(live->isPreviewing());
    EXPECT_FALSE(live->isAuthorized());
    EXPECT_EQ(horizontal().cameraStateText(), "Camera or microphone access is off");
    EXPECT_FALSE(horizontal().editor()) << "no canvas editor without a running preview";
    test::saveScreenshot(*stage, QStringLiteral("live-stage-access-off"));
}

TEST_F(LiveStageTest, ARunningPreviewShowsTheMixerWithTheCanvasEditorOverIt)
{
    make(true);
    stage->setHasRequestedCamera(true);
    QCoro::waitFor(live->startPreview());
    ASSERT_TRUE(live->isPreviewing());
    EXPECT_EQ(horizontal().cameraStateText(), "");
    ASSERT_TRUE(horizontal().editor());
    // The editor lies over the whole card, not just a part of it.
    EXPECT_EQ(horizontal().editor()->size(), horizontal().size());
    EXPECT_EQ(horizontal().view().mixer(), live->mixer());
    // The mixer's composited picture reaches the card.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !horizontal().view().picture().isNull(); }, 10000));
    // The settings start out with the single horizontal format, so the vertical card is hidden.
    EXPECT_FALSE(vertical().isVisible());

    // Stopped with access granted: the card waits for the next start.
    QCoro::waitFor(live->stopPreview());
    EXPECT_TRUE(live->isAuthorized());
    EXPECT_FALSE(horizontal().editor());
    // Access is granted and the camera was requested, so neither of the two texts from the refused
    // case fits.
    EXPECT_EQ(horizontal().cameraStateText(), "Starting camera…");
}

TEST_F(LiveStageTest, TheBadgeFollowsThePhase)
{
    make(true);
    struct Case {
        Phase phase;
        const char* badge;
    };
    // The phase is set directly and no stream runs, so no time has passed and the live badge reads
    // 00:00. Stopping clears the badge already, before idle.
    for (const Case c : {Case{Phase::connecting, "CONNECTING…"}, Case{Phase::live, "LIVE 00:00"},
                         Case{Phase::stopping, ""}, Case{Phase::idle, ""}}) {
        SCOPED_TRACE(c.badge);
        live->setPhase(c.phase);
        EXPECT_EQ(horizontal().badgeText(), QString::fromUtf8(c.badge));
        EXPECT_EQ(vertical().badgeText(), "");
    }
}

TEST_F(LiveStageTest, TheDualFormatShowsBothCardsWithLabelsAndTheStateOnTheHorizontalOne)
{
    make(true);
    LiveSettings settings = live->settings();
    settings.orientation = LiveSettings::Orientation::portrait;
    live->setSettings(settings);
    // Single vertical: one card, no label, no border.
    EXPECT_TRUE(vertical().isVisible());
    EXPECT_FALSE(horizontal().isVisible());
    // The only card shown is the primary one, whichever format it has. With both formats that role
    // goes to the horizontal card, and the badge with it.
    EXPECT_TRUE(vertical().isPrimary());
    EXPECT_FALSE(stage->formatLabel(LiveFormat::vertical).isVisible());
    EXPECT_EQ(vertical().borderOpacity(), 0);
    EXPECT_NEAR(double(vertical().width()) / vertical().height(), 9.0 / 16.0, 0.01);

    live->setDualFormat(true);
    live->setPhase(Phase::connecting);
    ASSERT_TRUE(horizontal().isVisible());
    ASSERT_TRUE(vertical().isVisible());
    EXPECT_TRUE(horizontal().isPrimary());
    EXPECT_EQ(horizontal().badgeText(), "CONNECTING…");
    EXPECT_EQ(vertical().badgeText(), "");
    EXPECT_EQ(horizontal().height(), vertical().height());
    // Widths are whole pixels, so one pixel of difference is allowed: a height of 500 gives
    // 281.25, which no card can have exactly.
    EXPECT_NEAR(vertical().width(), vertical().height() * 9.0 / 16.0, 1);
    EXPECT_EQ(stage->formatLabel(LiveFormat::horizontal).text(), "HORIZONTAL · 16:9");
    EXPECT_EQ(stage->formatLabel(LiveFormat::vertical).text(), "VERTICAL · 9:16");
    EXPECT_TRUE(stage->formatLabel(LiveFormat::horizontal).isVisible());

    // The focused format's column is marked.
    EXPECT_EQ(scenes->focusFormat(), LiveFormat::horizontal);
    // The border marks the focused format and shows only while both cards are there. Alone, the
    // vertical card had an opacity of 0.
    EXPECT_EQ(horizontal().borderOpacity(), 0.6);
    EXPECT_EQ(vertical().borderOpacity(), 0);
    // rgb() leaves the alpha out, so the label is compared by its colour alone.
    EXPECT_EQ(stage->formatLabel(LiveFormat::horizontal).palette().color(QPalette::WindowText).rgb(),
              Theme::accent().rgb());
    EXPECT_EQ(stage->formatLabel(LiveFormat::vertical).palette().color(QPalette::WindowText).rgb(),
              Theme::secondaryText().rgb());
    // Focus on the vertical canvas moves the mark.
    scenes->setFocusFormat(LiveFormat::vertical);
    // The mark moves as soon as the focus does, with no events processed in between.
    EXPECT_EQ(vertical().borderOpacity(), 0.6);
    EXPECT_EQ(horizontal().borderOpacity(), 0);
    live->setPhase(Phase::idle);
    test::saveScreenshot(*stage, QStringLiteral("live-stage-dual"));
}

} // namespace
} // namespace olvo
