#include "editor/timeline/TimelinePainter.h"

#include "document/EditorStore.h"
#include "document/TimelineBuilders.h"
#include "editor/timeline/FilmStripFrames.h"
#include "editor/timeline/TimelineView.h"
#include "engine/AssetLibrary.h"
#include "engine/ThumbnailCache.h"
#include "platform/media/MediaFixtures.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "ui/StudioStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

using Lane = TimelineLane;

// Colour bars that move, 160 × 90, so every film-strip tile differs.
QString movingPattern(const QString& source, double seconds)
{
    return test::cachedMedia({"-f", "lavfi", "-i", QStringLiteral("%1=size=160x90:rate=30:duration=%2").arg(source).arg(seconds),
                              "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "15"},
                             QStringLiteral("mp4"));
}

void paintInto(QPaintDevice& device, const EditorStore& store, FilmStripFrames& frames, QSize size)
{
    QPainter painter(&device);
    const TimelineGeometry geo(&store, std::nullopt, size.width());
    TimelinePainter::Scene scene;
    scene.store = &store;
    scene.geometry = &geo;
    scene.visible = QRectF(QPointF(0, 0), QSizeF(size));
    scene.boundsHeight = size.height();
    scene.frames = &frames;
    TimelinePainter(painter, scene).paint();
}

QImage paintOnce(const EditorStore& store, FilmStripFrames& frames, QSize size = QSize(1200, 260))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paintInto(image, store, frames, size);
    return image;
}

// Film-strip pictures from a private cache, with failures timed by a clock
// the test moves.
class FilmStripFramesTest : public testing::Test {
protected:
    void SetUp() override
    {
        frames.setCache(&cache);
        frames.setClock([this] { return now; });
    }

    AssetLibrary library;
    ThumbnailCache cache{library};
    FilmStripFrames frames;
    double now = 50;
};

TEST_F(FilmStripFramesTest, AFailedPictureRestsBeforeItIsAskedForAgain)
{
    const ThumbnailCache::Key key{QStringLiteral("file:///nowhere/missing.mp4"), 4};
    frames.request(key, 2.0);
    EXPECT_TRUE(frames.isPending(key));
    frames.request(key, 2.1); // on its way: not asked twice
    QTRY_VERIFY(!frames.isPending(key));
    EXPECT_TRUE(frames.hasFailed(key));
    now += FilmStripFrames::kRetryAfter - 0.5;
    frames.request(key, 2.0);
    EXPECT_FALSE(frames.isPending(key)) << "resting";
    EXPECT_EQ(frames.requestCount(), 1);

    now += 0.5;
    EXPECT_FALSE(frames.hasFailed(key));
    frames.request(key, 2.0);
    EXPECT_TRUE(frames.isPending(key)) << "asked again after the rest";
    QTRY_VERIFY(!frames.isPending(key));
    EXPECT_TRUE(frames.hasFailed(key));
    frames.forgetFailures();
    frames.request(key, 2.0);
    EXPECT_TRUE(frames.isPending(key)) << "asked again once failures are forgotten";
    QTRY_VERIFY(!frames.isPending(key));
    EXPECT_EQ(frames.requestCount(), 3);

    // A readable asset arrives and is kept.
    const QString id = library.registerAsset(test::fileUrl(movingPattern(QStringLiteral("testsrc2"), 2)));
    const ThumbnailCache::Key good{id, 1};
    QSignalSpy arrived(&frames, &FilmStripFrames::frameArrived);
    frames.request(good, 0.6);
    QTRY_COMPARE(arrived.size(), 1);
    EXPECT_FALSE(frames.frame(good).isNull());
    now += 100;
    frames.request(good, 0.6);
    EXPECT_EQ(frames.requestCount(), 4);
}

TEST_F(FilmStripFramesTest, AFileThatAppearsAfterAFailureGetsItsPicture)
{
    // The media of a project opened before its file arrived (a sync
    // folder's download, a drive mounted later, a file put back).
    const test::TempDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("ride.mp4"));
    const ThumbnailCache::Key key{library.registerAsset(test::fileUrl(path)), 1};
    frames.request(key, 0.6);
    QTRY_VERIFY(!frames.isPending(key));
    EXPECT_TRUE(frames.hasFailed(key));
    EXPECT_TRUE(frames.frame(key).isNull());

    const QString source = movingPattern(QStringLiteral("testsrc2"), 2);
    ASSERT_FALSE(source.isEmpty());
    ASSERT_TRUE(QFile::copy(source, path));
    now += FilmStripFrames::kRetryAfter;
    QSignalSpy arrived(&frames, &FilmStripFrames::frameArrived);
    frames.request(key, 0.6);
    EXPECT_TRUE(frames.isPending(key));
    QTRY_COMPARE(arrived.size(), 1);
    EXPECT_FALSE(frames.hasFailed(key));
    const QImage picture = frames.frame(key);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 0);
    EXPECT_EQ(frames.requestCount(), 2);
}

TEST_F(FilmStripFramesTest, RepaintsAskAgainForTilesThatFailedOnlyAfterARest)
{
    EditorStore store(test::mainTrack({3})); // an asset id the library does not know
    paintOnce(store, frames);
    const qsizetype asked = frames.requestCount();
    EXPECT_GT(asked, 0);
    QTRY_COMPARE(frames.pendingCount(), qsizetype(0));
    EXPECT_EQ(frames.frameCount(), 0);
    for (int i = 0; i < 3; ++i) {
        now += 0.5;
        paintOnce(store, frames);
    }
    EXPECT_EQ(frames.requestCount(), asked);

    // The next pass after the rest asks for each tile once more.
    now += FilmStripFrames::kRetryAfter;
    paintOnce(store, frames);
    paintOnce(store, frames);
    EXPECT_EQ(frames.requestCount(), 2 * asked);
    QTRY_COMPARE(frames.pendingCount(), qsizetype(0));
    paintOnce(store, frames);
    EXPECT_EQ(frames.requestCount(), 2 * asked);
}

TEST(TimelinePainterTest, ADamagedDocumentPaintsWithoutFailing)
{
    FilmStripFrames frames;
    AssetLibrary library;
    ThumbnailCache cache(library);
    frames.setCache(&cache);
    Project project = test::mainTrack({3, 2});
    project.videoClips[0].sourceStart = 1e300;
    project.videoClips[0].speed = 1e200;
    project.videoClips[1].timelineRange.start = 1e15;
    project.videoClips[1].timelineRange.duration = 1e300;
    project.overlays = {test::makeOverlay(-1e300, 1e300, std::numeric_limits<qint64>::max())};
    project.audioClips = {test::makeAudio(std::nan(""), std::numeric_limits<double>::infinity(), -4)};
    EditorStore store(project);
    for (double zoom : {0.0, -5.0, 1e-300, 400.0, 1e300}) {
        store.setZoom(zoom);
        const QImage image = paintOnce(store, frames);
        EXPECT_FALSE(image.isNull()) << zoom;
    }
}

TEST(TimelinePainterTest, APileOfItemsAtOnePlaceIsDrawnAsAFewLayers)
{
    // Thousands of texts, overlays and sounds over the same seconds (a
    // document within its limits): past a few layers another one changes no
    // pixel, so a pass draws no more of them than of a small pile, and
    // paints the same picture.
    FilmStripFrames frames;
    const auto pile = [](int count) {
        Project project = test::mainTrack({6});
        for (int i = 0; i < count; ++i) {
            project.textOverlays.append(test::makeTextOnLane(0.5, 4, 0));
            project.overlays.append(test::makeOverlay(0.5, 4, 1));
            project.audioClips.append(test::makeAudio(0.5, 4, 0));
        }
        return project;
    };
    const EditorStore small(pile(40));
    const EditorStore large(pile(2000));
    const auto recorded = [&](const EditorStore& store) {
        QPicture picture;
        paintInto(picture, store, frames, QSize(1200, 260));
        return picture.size();
    };
    EXPECT_EQ(recorded(large), recorded(small));
    EXPECT_EQ(paintOnce(large, frames), paintOnce(small, frames));
}

TEST(TimelinePainterTest, WithoutAStoreNothingIsPainted)
{
    FilmStripFrames frames;
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const TimelineGeometry geo(nullptr, std::nullopt, 400);
    TimelinePainter::Scene scene;
    scene.geometry = &geo;
    scene.visible = QRectF(0, 0, 400, 200);
    TimelinePainter(painter, scene).paint();
    painter.end();
    EXPECT_EQ(image.pixel(200, 10), qRgba(0, 0, 0, 0));
}

TEST(TimelinePainterTest, ScreenshotOfAFullTimeline)
{
    applyStudioStyle(*qApp);
    const QString bars = AssetLibrary::shared().registerAsset(test::fileUrl(movingPattern(QStringLiteral("testsrc2"), 8)));
    const QString fractal =
        AssetLibrary::shared().registerAsset(test::fileUrl(movingPattern(QStringLiteral("testsrc"), 8)));

    Project project;
    project.videoClips = {test::makeClip(bars, 0, 6), test::makeClip(fractal, 6, 4, 1), test::makeClip(bars, 10, 5, 2)};
    project.videoClips[1].speed = 2;
    project.videoClips[1].isReversed = true;
    project.videoClips[1].transitionIn.kind = TransitionKind::dissolve;
    project.videoClips[2].transitionIn.kind = TransitionKind::dissolve;
    project.rippleMainTrack();
    OverlayClip picture = test::makeOverlay(2, 5, 1);
    picture.video.assetID = fractal;
    project.overlays = {picture, test::makeOverlay(8, 3, 2)};
    TextOverlay title = test::makeTextOnLane(0.5, 4, 0);
    title.text = QStringLiteral("Morning ride");
    TextOverlay caption = test::makeTextOnLane(6, 5, 1);
    caption.text = QStringLiteral("down to the harbour");
    project.textOverlays = {title, caption};
    StickerOverlay star = test::makeSticker(11, 3);
    star.imageName = QStringLiteral("star.fill");
    project.stickers = {star};
    AudioClip music = test::makeAudio(0, 14, 0);
    AudioClip voice = test::makeAudio(3, 6, 1);
    project.audioClips = {music, voice};
    EditorStore store(project);
    store.setZoom(80);
    store.setSelection(Selection::videoClip(project.videoClips[1].id));
    store.setMultiSelection({Selection::text(caption.id)});
    store.setPlayhead(7.4);

    QWidget window;
    window.resize(1440, 330);
    TimelineView view(&window);
    view.setGeometry(0, 0, 1440, 330);
    view.setStore(&store);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Once the film strips are in, drag the voice-over to the right and hold
    // it there: the drop row and the snap line show while the press lasts.
    QTRY_VERIFY_WITH_TIMEOUT(
        view.filmStripFrames().frameCount() > 10 && view.filmStripFrames().pendingCount() == 0, 20000);
    const TimelineGeometry geo = view.timelineGeometry();
    const QPoint grab = view.toViewport(QPointF(geo.xForTime(6), geo.laneRect(Lane::audio(1)).center().y())).toPoint();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, grab);
    const QPoint to = grab + QPoint(int(3.05 * 80), 0); // its start near the clip edge at 6 s
    QTest::mouseMove(view.viewport(), to);
    QTest::qWait(50);
    EXPECT_EQ(view.snapLineTime(), 6.0);
    test::saveScreenshot(window, QStringLiteral("timeline"));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
}

} // namespace
} // namespace olvo
