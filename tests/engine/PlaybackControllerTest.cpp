// The preview player rebuilt from projects, its frames rendered by the GPU
// compositor (Mesa's llvmpipe), its sound on the test services' server.
#include "engine/PlaybackController.h"

#include "CompositorFixtures.h"
#include "ExportFixtures.h"
#include "ProjectFixtures.h"
#include "engine/GpuCompositor.h"
#include "engine/LiveTransformOverrides.h"
#include "platform/media/MediaFixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using test::near;
using test::pixelAt;
using test::Rgba;

// What the preview's compositors rendered.
struct RenderLog {
    // Guards both fields below, so rendering and the making of compositors may happen on other
    // threads than the test's.
    std::mutex mutex;
    std::vector<double> times;
    int compositors = 0;

    // Hands out a copy made under the lock, so a test can inspect it while rendering goes on.
    std::vector<double> snapshot()
    {
        std::lock_guard lock(mutex);
        return times;
    }
};

// The GPU compositor, recording each frame's time and taking `delay` more.
class RecordingCompositor : public VideoCompositor {
public:
    RecordingCompositor(std::shared_ptr<RenderLog> log, std::chrono::milliseconds delay)
        : m_log(std::move(log))
        , m_delay(delay)
    {
    }
    VideoFrame render(const VideoCompositionRequest& request) override
    {
        // Sleeps before taking the lock, so a slow render does not hold up snapshot(). The time is
        // noted after the delay but before the GPU draws, so a request is logged even if drawing
        // it throws.
        std::this_thread::sleep_for(m_delay);
        {
            std::lock_guard lock(m_log->mutex);
            m_log->times.push_back(request.compositionTime().seconds());
        }
        return m_gpu.render(request);
    }

private:
    std::shared_ptr<RenderLog> m_log;
    std::chrono::milliseconds m_delay;
    GpuCompositor m_gpu;
};

class PlaybackControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs without
        // the sound server or its media.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER")) << "needs the test services' sound server";
        media = test::ExportMedia::make(library);
        ASSERT_TRUE(media.isValid());
    }

    // Called by each test itself, since the render delay has to be known before the controller is
    // built. The library and the overrides are passed as pointers to the fixture's own members,
    // while the log is shared.
    void makeController(std::chrono::milliseconds delay = 0ms)
    {
        PlaybackController::Options options;
        options.library = &library;
        options.liveOverrides = &overrides;
        options.player.audio.latency = 0.15;
        // Copies the shared pointer into the factory, so every compositor writes to the same log.
        // The count goes up once per compositor made, which lets a test tell how many were asked
        // for.
        options.compositor = [log = log, delay] {
            {
                std::lock_guard lock(log->mutex);
                ++log->compositors;
            }
            return std::make_unique<RecordingCompositor>(log, delay);
        };
        controller = std::make_unique<PlaybackController>(options);
    }

    MediaPlayer& player() { return controller->player(); }

    // Waits until the player shows the frame at `seconds` of a ready item.
    bool showsFrameAt(double seconds, int timeoutMs = 8000)
    {
        // qWaitFor keeps the event loop running between checks, so queued results and signals can
        // arrive while the test waits.
        return QTest::qWaitFor(
            [&] {
                const MediaPlayerItem* item = player().currentItem();
                // Compares the time of the frame on show, not the player's clock. The two can
                // differ: with the clock at 0.02 the frame shown is still the one at 0.
                return item && item->status() == MediaPlayerItem::Status::readyToPlay
                    && std::abs(player().currentFrameTime().seconds() - seconds) < 1e-6;
            },
            timeoutMs);
    }

    Project singleColour(const QString& assetID) const
    {
        Project project;
        project.renderSize = {128, 224};
        project.videoClips = {test::videoClip({.assetID = assetID, .start = 0, .duration = 2})};
        return project;
    }

    AssetLibrary library;
    test::ExportMedia media;
    LiveTransformOverrides overrides;
    std::shared_ptr<RenderLog> log = std::make_shared<RenderLog>();
    // Declared last and therefore destroyed first, while the library and overrides it points to
    // still exist.
    std::unique_ptr<PlaybackController> controller;
};

TEST_F(PlaybackControllerTest, ARebuildShowsTheProjectAtItsTargetAndClearsTheLiveTransforms)
{
    makeController();
    const Project project = media.generatedProject();
    const QUuid square = project.overlays.front().video.id;
    // Set before the rebuild so that there is something to clear. Afterwards scale() has to return
    // the fallback passed to it, here -1, instead of 3.0.
    overrides.setScale(3.0, square);
    controller->rebuild(project, 0.5);
    ASSERT_TRUE(showsFrameAt(0.5));
    EXPECT_EQ(overrides.scale(square, -1), -1) << "an override outlived the install";
    const VideoFrame frame = player().currentFrame();
    ASSERT_EQ(frame.size(), QSize(128, 224));
    EXPECT_TRUE(near(pixelAt(frame, 64, 56), Rgba{0, 255, 0}, 6)) << "the overlay's square";
    EXPECT_TRUE(near(pixelAt(frame, 20, 180), Rgba{255, 0, 0}, 6)) << "the first clip";
    EXPECT_EQ(controller->generation(), 1u);
}

TEST_F(PlaybackControllerTest, OfTwoRebuildsBackToBackOnlyTheSecondIsInstalled)
{
    makeController();
    // The event loop does not run between these two calls, so the second request is made before
    // the test gives any queued result a chance to arrive.
    controller->rebuild(singleColour(media.red), 0.5);
    controller->rebuild(singleColour(media.blue), 0.5);
    ASSERT_TRUE(showsFrameAt(0.5));
    QTest::qWait(500); // a stale result would arrive meanwhile
    EXPECT_TRUE(near(pixelAt(player().currentFrame(), 64, 112), Rgba{0, 0, 255}, 6));
    // The counter is read directly rather than through snapshot(), so the lock is taken here.
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->compositors, 1) << "one item was installed";
}

TEST_F(PlaybackControllerTest, OnlyTargetsPastOneHundredthOfASecondSeek)
{
    makeController();
    struct Case {
        double at;
        double time; // the player's time once installed
    };
    // The limit itself does not seek: 0.01 stays at 0, while 0.02 moves the clock. A NaN compares
    // false with every number and has to end at 0 as well.
    for (const Case c : {Case{0, 0}, Case{0.01, 0}, Case{0.02, 0.02}, Case{std::nan(""), 0}}) {
        controller->rebuild(singleColour(media.red), c.at);
        // Frame 0 is expected in all four cases, because 0.02 still lies inside the first
        // thirtieth of a second. Only the clock checked next tells them apart, and its tolerance
        // of 1/600, about 0.0017, is fine enough to notice a seek to 0.01.
        ASSERT_TRUE(showsFrameAt(0));
        EXPECT_NEAR(player().currentTime().seconds(), c.time, 1.0 / 600) << "at " << c.at;
        // Destroys the old controller first. Assigning in makeController() alone would build the
        // new one while the old one was still alive on the same library and overrides.
        controller = nullptr;
        makeController();
    }
}

TEST_F(PlaybackControllerTest, AnEmptyProjectShowsNoPictureOfTheProjectBefore)
{
    makeController();
    controller->rebuild(singleColour(media.red), 1.0);
    ASSERT_TRUE(showsFrameAt(1.0));
    Project empty;
    empty.renderSize = {128, 224};
    controller->rebuild(empty);
    // Both conditions are needed: generation 2 says that the empty project was installed as the
    // second one, and the null frame says that the red picture went with the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->generation() == 2 && player().currentFrame().isNull(); }, 8000));
    // The next project's first picture is its own.
    controller->rebuild(singleColour(media.blue), 0.5);
    ASSERT_TRUE(showsFrameAt(0.5));
    EXPECT_TRUE(near(pixelAt(player().currentFrame(), 64, 112), Rgba{0, 0, 255}, 6));
}

TEST_F(PlaybackControllerTest, AFailedBuildKeepsThePreviousItem)
{
    makeController();
    controller->rebuild(singleColour(media.red), 1.0);
    ASSERT_TRUE(showsFrameAt(1.0));
    const MediaPlayerItem* before = player().currentItem();
    // A clip at a time no clip can have.
    Project broken = singleColour(media.blue);
    // Only the start is broken; the asset is readable, so the build fails because of the time and
    // not because of the media.
    broken.videoClips[0].timelineRange.start = -1;
    testing::internal::CaptureStdout();
    controller->rebuild(broken);
    // A failed build leaves the player unchanged, so there is no new state to wait for and a fixed
    // pause is used.
    QTest::qWait(800);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Olvo: composition build failed: "), std::string::npos) << out;
    EXPECT_EQ(player().currentItem(), before);
    // The position must survive too, although the rebuild was asked for without a target of its
    // own.
    EXPECT_EQ(player().currentTime(), MediaTime::fromSeconds(1.0));
}

TEST_F(PlaybackControllerTest, MediaThatCannotBeReadIsLeftOutAndTheRestPlays)
{
    // Red, a file that is gone, blue; the gone file's sound under all of it.
    const QString gone = library.registerAsset(QUrl::fromLocalFile(QStringLiteral("/nonexistent/clip.mp4")));
    Project project = singleColour(media.red);
    project.videoClips[0].timelineRange = {0, 1};
    project.videoClips.append(test::videoClip({.assetID = gone, .start = 1, .duration = 1}));
    project.videoClips.append(test::videoClip({.assetID = media.blue, .start = 2, .duration = 1}));
    project.audioClips = {test::audioClip(gone, 0, 3)};

    makeController();
    testing::internal::CaptureStdout();
    controller->rebuild(project, 0.5);
    ASSERT_TRUE(showsFrameAt(0.5));
    EXPECT_TRUE(near(pixelAt(player().currentFrame(), 64, 112), Rgba{255, 0, 0}, 6));
    // The unreadable clip keeps its second on the timeline; if the gap were closed, the item would
    // last 2 seconds instead of 3.
    EXPECT_NEAR(player().currentItem()->duration().seconds(), 3, 1.0 / 600);
    controller->seek(1.5);
    ASSERT_TRUE(showsFrameAt(1.5));
    EXPECT_TRUE(near(pixelAt(player().currentFrame(), 64, 112), Rgba{0, 0, 0}, 6)) << "black where the clip was";

    // Played through the gap into the blue clip.
    controller->play();
    // The blue clip runs from 2 to 3. Staying a tenth of a second inside both ends means the frame
    // examined next is not one from a cut.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player().currentFrameTime().seconds() > 2.1 && player().currentFrameTime().seconds() < 2.9; },
        8000));
    EXPECT_TRUE(near(pixelAt(player().currentFrame(), 64, 112), Rgba{0, 0, 255}, 6));
    EXPECT_EQ(player().currentItem()->status(), MediaPlayerItem::Status::readyToPlay);
    controller->pause();
    const std::string out = testing::internal::GetCapturedStdout();
    // Media left out on purpose must not be reported as a failed build or a failed item.
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
}

TEST_F(PlaybackControllerTest, AFileWhoseSoundEndsBeforeItsPictureIsShownToItsEnd)
{
    // 29.97 frames per second with the sound 4 ms short, as phones record,
    // and a sound clip a tenth of a second longer than its file.
    test::UnevenMedia phone;
    phone.frameRate = QStringLiteral("30000/1001");
    // Exactly 60 frames: 60 * 1001 / 30000 = 2.002.
    phone.pictureSeconds = 2.002;
    phone.soundSeconds = 1.998;
    const QString id = library.registerAsset(test::fileUrl(test::unevenMedia(phone)));
    test::Tone tone;
    tone.seconds = 1.9;
    tone.codec = QStringLiteral("pcm_s16le");
    const QString wav = library.registerAsset(test::fileUrl(test::tone(tone, QStringLiteral("wav"))));
    Project project;
    project.renderSize = {128, 224};
    project.videoClips = {test::videoClip({.assetID = id, .start = 0, .duration = 2.002})};
    project.audioClips = {test::audioClip(wav, 0, 2.0)};

    makeController();
    controller->rebuild(project, 1.9);
    // Close to the end, yet before the last source frame: 1.9 * 30000 / 1001 = 56.94, so frame 56
    // is still on show.
    ASSERT_TRUE(showsFrameAt(1.9));
    // Frame 56 of the counting picture: a grey of luma 128.
    EXPECT_TRUE(near(pixelAt(player().currentFrame(), 64, 112), Rgba{130, 130, 130}, 12));
    // The item lasts as long as the picture, not the 1.998 seconds of its sound or the 2.0 seconds
    // of the separate sound clip.
    EXPECT_NEAR(player().currentItem()->duration().seconds(), 2.002, 1.0 / 600);
}

TEST_F(PlaybackControllerTest, PlayStartsAgainOnlyFromTheVeryEnd)
{
    makeController();
    controller->rebuild(singleColour(media.red));
    ASSERT_TRUE(showsFrameAt(0));
    struct Case {
        double from;
        bool restarts;
    };
    // The clip lasts 2 seconds. From 1.97 only 0.03 is left, less than one frame at 30 per second,
    // so play goes back to the start; from 1.9 a tenth of a second is left and play carries on
    // from there.
    for (const Case c : {Case{1.97, true}, Case{1.9, false}}) {
        controller->seek(c.from);
        // Play is pressed only once the seek has landed; otherwise it would judge the position
        // left by the round before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player().currentTime().seconds() - c.from) < 1e-3; }, 5000));
        // A new spy in each round, so the counts of 1 and 2 below start from zero.
        QSignalSpy playing(controller.get(), &PlaybackController::isPlayingChanged);
        controller->togglePlay();
        EXPECT_TRUE(controller->isPlaying());
        ASSERT_EQ(playing.count(), 1);
        // The clock may already be running, so a restart is recognised by a time below 0.5 rather
        // than by exactly 0.
        if (c.restarts)
            EXPECT_LT(player().currentTime().seconds(), 0.5) << "from " << c.from;
        else
            EXPECT_GE(player().currentTime().seconds(), c.from - 1e-3) << "from " << c.from;
        controller->togglePlay();
        EXPECT_FALSE(controller->isPlaying());
        EXPECT_EQ(playing.count(), 2);
        EXPECT_EQ(player().rate(), 0);
    }
}

TEST_F(PlaybackControllerTest, ScrubbingKeepsOneSeekInFlightAndIssuesOnlyTheNewestTarget)
{
    // The slow render keeps the seek to 1.0 busy while the other three targets come in.
    makeController(120ms);
    controller->rebuild(singleColour(media.red));
    ASSERT_TRUE(showsFrameAt(0));
    // Renders up to here belong to the rebuild and are cut off the log before the comparison.
    const size_t before = log->snapshot().size();
    for (double t : {1.0, 1.2, 1.4, 1.6})
        controller->scrub(t);
    ASSERT_TRUE(showsFrameAt(1.6));
    // Gives seeks that should have been dropped time to show up in the log.
    QTest::qWait(300);
    std::vector<double> rendered = log->snapshot();
    rendered.erase(rendered.begin(), rendered.begin() + std::ptrdiff_t(before));
    // Once the player sits still at 1.6, the frame after it is rendered ahead
    // for playing to start from; nothing else.
    if (!rendered.empty() && std::abs(rendered.back() - (1.6 + 1.0 / 30)) < 1e-3)
        rendered.pop_back();
    // 1.0 is issued at once; 1.2 and 1.4 are each replaced while waiting, and 1.6 is issued when
    // the first seek is done.
    EXPECT_EQ(rendered, (std::vector<double>{1.0, 1.6}));
}

TEST_F(PlaybackControllerTest, NegativeAndNotANumberTargetsSeekToZero)
{
    makeController();
    // Starts away from zero, and returns to 1.0 between the two bad targets, so each of them has
    // to cause a visible move.
    controller->rebuild(singleColour(media.red), 1.0);
    ASSERT_TRUE(showsFrameAt(1.0));
    controller->seek(-3);
    ASSERT_TRUE(showsFrameAt(0));
    controller->seek(1.0);
    ASSERT_TRUE(showsFrameAt(1.0));
    controller->scrub(std::nan(""));
    ASSERT_TRUE(showsFrameAt(0));
    EXPECT_EQ(player().currentTime(), MediaTime::zero());
}

TEST_F(PlaybackControllerTest, ThePublishedTimeFollowsThePlayerAndSmallMovesAreNotPublished)
{
    makeController();
    controller->rebuild(singleColour(media.red), 1.5);
    ASSERT_TRUE(showsFrameAt(1.5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->currentTime() == 1.5; }, 2000));

    // Created after 1.5 has been published, so only later reports are counted.
    QSignalSpy times(controller.get(), &PlaybackController::currentTimeChanged);
    controller->seek(1.505);
    QTest::qWait(300);
    EXPECT_EQ(times.count(), 0) << "a move of 0.005 s is not published";

    QSignalSpy playing(controller.get(), &PlaybackController::isPlayingChanged);
    controller->play();
    // The sound (and the clock with it) may take a moment to set in; the
    // player pauses by itself at the end and the observer says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing.count() == 2; }, 10000));
    EXPECT_FALSE(controller->isPlaying());
    ASSERT_GE(times.count(), 3);
    double last = 0;
    // Reports must strictly rise. Starting from 0 works because playing begins near 1.5, so a jump
    // back or a repeated value fails.
    for (const QList<QVariant>& report : times) {
        EXPECT_GT(report.at(0).toDouble(), last);
        last = report.at(0).toDouble();
    }
    // The published time may trail the player by up to a hundredth of a second; the extra 0.0001
    // absorbs rounding. The player's own clock must be exactly at the end.
    EXPECT_NEAR(controller->currentTime(), 2.0, 0.0101) << "the last move may be too small to publish";
    EXPECT_EQ(player().currentTime(), MediaTime::fromSeconds(2.0));
}

} // namespace
} // namespace olvo
