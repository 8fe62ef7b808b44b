// The player pane over the engine's playback controller: a real frame,
// rendered by the GPU compositor on Mesa's llvmpipe, on screen; and the live
// transform overrides of canvas gestures, which the preview shows and an
// export never reads.
#include "editor/player/PlayerPane.h"

#include "document/ProjectStore.h"
#include "editor/player/CanvasInteractionLayer.h"
#include "editor/player/PlayerView.h"
#include "engine/AssetLibrary.h"
#include "engine/CompositorOutputSize.h"
#include "engine/Exporter.h"
#include "engine/PlaybackController.h"
#include "engine/LiveTransformOverrides.h"
#include "platform/media/MediaFixtures.h"
#include "studio/PlaybackPreviewPlayer.h"
#include "studio/StudioModel.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "ui/StudioStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace olvo {
namespace {

bool isRed(const QColor& c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
bool isBlack(const QColor& c)
{
    return c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

int whitePixels(const VideoFrame& frame)
{
    int count = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < frame.width(); ++x)
            count += row[4 * x] > 200 && row[4 * x + 1] > 200 && row[4 * x + 2] > 200;
    }
    return count;
}

class PlayerFrameTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No keyring answers here: the plug-in host starts without a token.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
    }

    void SetUp() override
    {
        applyStudioStyle(*qApp);
        QDir(ProjectStore::localProjectsFolder()).removeRecursively();
        const QString red = test::cachedMedia(
            {"-f", "lavfi", "-i", "color=c=red:s=64x64:r=30:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"},
            QStringLiteral("mp4"));
        ASSERT_FALSE(red.isEmpty());
        model = std::make_unique<StudioModel>();
        ASSERT_NE(dynamic_cast<PlaybackPreviewPlayer*>(&model->playback()), nullptr);

        project = Project::makeNew();
        project.aspectRatio = AspectRatio::square1x1;
        project.renderSize = {64, 64};
        VideoClip clip;
        clip.assetID = AssetLibrary::shared().registerAsset(QUrl::fromLocalFile(red));
        clip.timelineRange = {0, 1};
        project.videoClips.append(clip);
        clipID = clip.id;

        pane = std::make_unique<PlayerPane>(*model);
        pane->resize(480, 640);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }

    void TearDown() override
    {
        pane.reset();
        model.reset();
        LiveTransformOverrides::shared().removeAll();
    }

    MediaPlayer& player() { return *pane->playerView()->player(); }

    // Waits until the player has shown a frame at `seconds` after a seek.
    bool showsFrameAt(double seconds)
    {
        return QTest::qWaitFor([&] {
            return !player().currentFrame().isNull() && std::abs(player().currentFrameTime().seconds() - seconds) < 0.02;
        }, 15000);
    }

    // The picture as shown, at a fraction of the video rectangle.
    QColor shown(double fx, double fy)
    {
        const QImage image = pane->playerView()->grab().toImage();
        return image.pixelColor(int(fx * image.width()), int(fy * image.height()));
    }

    std::unique_ptr<StudioModel> model;
    std::unique_ptr<PlayerPane> pane;
    Project project;
    QUuid clipID;
};

TEST_F(PlayerFrameTest, ThePaneShowsTheFrameTheCompositorRendered)
{
    QSignalSpy frames(&player(), &MediaPlayer::frameChanged);
    model->store().loadProject(project);
    ASSERT_TRUE(frames.wait(15000) || !frames.isEmpty());
    ASSERT_TRUE(showsFrameAt(0));
    EXPECT_FALSE(pane->emptyHint()->isVisible());
    EXPECT_EQ(pane->playerView()->pictureRect(), QRectF(pane->playerView()->rect()));
    EXPECT_TRUE(isRed(shown(0.5, 0.5))) << shown(0.5, 0.5).name().toStdString();
    EXPECT_TRUE(isRed(shown(0.2, 0.5)));

    // For review: the pane with a selected text over the picture.
    Project titled = model->store().project();
    TextOverlay title;
    title.text = QStringLiteral("Olvo");
    title.timelineRange = {0, 1};
    title.fontSize = 3; // 9 pixels in the 64-pixel frame
    title.shadow = 0;
    title.transform.position.base = {0, 0.25};
    titled.textOverlays.append(title);
    model->store().applyLiveEdit(titled);
    model->store().setSelection(Selection::text(title.id));
    // The rebuilt item draws the text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return whitePixels(player().currentFrame()) > 0; }, 15000));
    EXPECT_TRUE(pane->canvas()->geometry().selectedBox().has_value());
    test::saveScreenshot(*pane, QStringLiteral("player-pane"));
}

TEST_F(PlayerFrameTest, ANewProjectShowsNoFrameOfTheOneBefore)
{
    model->store().loadProject(project);
    ASSERT_TRUE(showsFrameAt(0));
    ASSERT_TRUE(isRed(shown(0.5, 0.5)));
    model->store().loadProject(Project::makeNew());
    EXPECT_TRUE(pane->emptyHint()->isVisible());
    const QImage area = pane->grab().toImage();
    int red = 0;
    for (int y = 0; y < area.height(); y += 4)
        for (int x = 0; x < area.width(); x += 4)
            red += isRed(area.pixelColor(x, y));
    EXPECT_EQ(red, 0) << "the last frame of the project before still shows";
}

TEST_F(PlayerFrameTest, ATextAddedAtAPlayheadBetweenFramesIsOnThePausedFrame)
{
    model->store().loadProject(project);
    ASSERT_TRUE(showsFrameAt(0));
    // Between frames 16 and 17 of 30 a second: the paused preview shows 16.
    model->seek(0.5432);
    ASSERT_TRUE(showsFrameAt(16.0 / 30));

    Project titled = model->store().project();
    TextOverlay title;
    title.text = QStringLiteral("Olvo");
    title.timelineRange = titled.placementForNewItem(model->store().playhead());
    title.fontSize = 3;
    title.shadow = 0;
    titled.textOverlays.append(title);
    model->store().applyLiveEdit(titled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return whitePixels(player().currentFrame()) > 0; }, 15000))
        << "the text starts at " << title.timelineRange.start << ", the frame shown at "
        << player().currentFrameTime().seconds();
}

TEST_F(PlayerFrameTest, ThePreviewComposesAtTheViewsSizeAndFollowsItOnceItSettles)
{
    project.renderSize = {480, 480};
    model->store().loadProject(project);
    ASSERT_TRUE(showsFrameAt(0));
    // Let the studio model's rebuild after the load pass.
    QTest::qWait(StudioModel::rebuildDelayMs + 300);
    const QSize renderSize(480, 480);
    const auto composed = [&] { return CompositorOutputSize::fitted(renderSize, pane->playerView()->pixelSize()); };
    const auto framesAre = [&](QSize size) {
        return QTest::qWaitFor([&] { return player().currentFrame().size() == size; }, 15000);
    };
    ASSERT_LT(composed().width(), 480);
    EXPECT_TRUE(framesAre(composed())) << player().currentFrame().width();

    // A window edge dragged: many sizes in a row, one new frame once the
    // last has held still.
    QSignalSpy frames(&player(), &MediaPlayer::frameChanged);
    for (int width = 300; width >= 200; width -= 20) {
        pane->resize(width, width + 200);
        QCoreApplication::processEvents();
    }
    const QSize settled = composed();
    ASSERT_LT(settled.width(), 300);
    ASSERT_TRUE(framesAre(settled)) << player().currentFrame().width() << " for " << settled.width();
    QTest::qWait(PlaybackController::viewSizeSettleMs + 200);
    EXPECT_EQ(frames.count(), 1);
    EXPECT_TRUE(isRed(shown(0.5, 0.5)));

    // A view larger than the frame: the render size, never more.
    pane->resize(1400, 1400);
    EXPECT_TRUE(framesAre(renderSize)) << player().currentFrame().width();
}

TEST_F(PlayerFrameTest, AnOverrideThePreviewShowsIsNeverReadByAnExport)
{
    model->store().loadProject(project);
    ASSERT_TRUE(showsFrameAt(0));
    // Let the studio model's rebuild after the load pass: it empties the table.
    QTest::qWait(StudioModel::rebuildDelayMs + 300);

    // What a move of the clip by half the frame to the right writes while it
    // runs (its document writes would schedule a rebuild that empties the
    // table, so the override is written alone here).
    LiveTransformOverrides::shared().setPosition({0.5, 0}, clipID);
    model->playback().seek(0.5);
    ASSERT_TRUE(showsFrameAt(0.5));
    EXPECT_TRUE(isBlack(shown(0.2, 0.5))) << shown(0.2, 0.5).name().toStdString();
    EXPECT_TRUE(isRed(shown(0.8, 0.5)));

    // The export shows the clip where the document has it: in the middle.
    test::TempDir folder;
    const QUrl destination = QUrl::fromLocalFile(folder.filePath(QStringLiteral("export.mp4")));
    Exporter exporter;
    QFuture<QUrl> done = exporter.exportProject(model->store().project(), destination, Exporter::Quality::standard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60000));
    const QString still = folder.filePath(QStringLiteral("export.png"));
    ASSERT_TRUE(test::runFfmpeg({"-y", "-i", destination.toLocalFile(), "-ss", "0.5", "-frames:v", "1", still}));
    const QImage frame(still);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(isRed(frame.pixelColor(12, 32))) << frame.pixelColor(12, 32).name().toStdString();
    EXPECT_TRUE(isRed(frame.pixelColor(52, 32)));
    EXPECT_EQ(LiveTransformOverrides::shared().position(clipID, {}).x, 0.5);
}

} // namespace
} // namespace olvo
