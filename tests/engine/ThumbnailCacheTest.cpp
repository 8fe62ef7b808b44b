#include "engine/AssetLibrary.h"
#include "engine/ThumbnailCache.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace olvo {
namespace {

// 128 × 72, 30 frames per second, 4 s: frame N is a flat grey that tells N.
QString countingVideo()
{
    test::CountingVideo video;
    video.size = QSize(128, 72);
    video.seconds = 4;
    return test::countingVideo(video);
}

int frameNumber(const QImage& image)
{
    if (image.isNull())
        return -1;
    const double grey = qGreen(image.pixel(image.width() / 2, image.height() / 2));
    return int(std::lround(grey * 219.0 / 255.0 / 2.0));
}

QImage wait(QFuture<QImage> future)
{
    future.waitForFinished();
    return future.result();
}

class ThumbnailCacheTest : public testing::Test {
protected:
    QString registered(const QString& path) { return library.registerAsset(test::fileUrl(path)); }

    AssetLibrary library;
};

TEST_F(ThumbnailCacheTest, RequestsWithinOneHalfSecondShareThePictureOfTheFirst)
{
    ThumbnailCache cache(library);
    const QString id = registered(countingVideo());

    const QImage at21 = wait(cache.thumbnail(id, 2.1, 72));
    ASSERT_FALSE(at21.isNull());
    EXPECT_EQ(frameNumber(at21), 63); // made at 2.1 s
    EXPECT_EQ(at21.size(), QSize(128, 72)); // within 144 × 144: not enlarged

    const QImage at24 = wait(cache.thumbnail(id, 2.4, 160)); // bucket 4, at another size too
    EXPECT_EQ(at24.cacheKey(), at21.cacheKey());
    EXPECT_EQ(frameNumber(at24), 63);

    const QImage at26 = wait(cache.thumbnail(id, 2.6, 72)); // bucket 5
    EXPECT_EQ(frameNumber(at26), 78);
    EXPECT_EQ(cache.decodeCount(), 2);

    // Before the start: −0.4 s lies in bucket 0 with 0 to 0.49 s.
    const QImage first = wait(cache.thumbnail(id, 0.45, 72));
    EXPECT_EQ(frameNumber(first), 13);
    EXPECT_EQ(wait(cache.thumbnail(id, -0.4, 72)).cacheKey(), first.cacheKey());
    EXPECT_EQ(cache.decodeCount(), 3);
    EXPECT_EQ(cache.cachedCount(), 3);
}

TEST_F(ThumbnailCacheTest, BucketsTruncateTowardsZero)
{
    struct Case {
        double seconds;
        std::optional<int64_t> bucket;
    };
    const Case cases[] = {
        {0.0, 0}, {0.49, 0}, {0.5, 1}, {2.1, 4}, {2.4, 4}, {2.6, 5}, {-0.4, 0}, {-0.5, -1}, {-1.2, -2},
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ThumbnailCache::Key> key = ThumbnailCache::keyFor(QStringLiteral("a"), c.seconds);
        EXPECT_EQ(key.has_value(), c.bucket.has_value()) << c.seconds;
        if (key && c.bucket) {
            EXPECT_EQ(key->bucket, *c.bucket) << c.seconds;
        }
    }
}

TEST_F(ThumbnailCacheTest, SimultaneousRequestsShareOneDecoding)
{
    ThumbnailCache cache(library);
    const QString id = registered(countingVideo());
    std::vector<QFuture<QImage>> futures;
    for (int i = 0; i < 10; ++i)
        futures.push_back(cache.thumbnail(id, 3.0 + i * 0.04, 88));
    std::vector<QImage> images;
    for (QFuture<QImage>& future : futures)
        images.push_back(wait(future));
    EXPECT_EQ(cache.decodeCount(), 1);
    for (const QImage& image : images) {
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.cacheKey(), images.front().cacheKey());
        EXPECT_EQ(frameNumber(image), 90);
    }
}

TEST_F(ThumbnailCacheTest, AnswersNothingForWhatItCannotShow)
{
    ThumbnailCache cache(library);
    const QString video = registered(countingVideo());
    test::Tone tone;
    const QString audioOnly = registered(test::tone(tone));

    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(wait(cache.thumbnail(video, bad, 72)).isNull());
    EXPECT_TRUE(wait(cache.thumbnail(audioOnly, 1, 72)).isNull());
    const QString missing = AssetLibrary::assetID(test::fileUrl(QStringLiteral("/nonexistent/clip.mp4")));
    EXPECT_TRUE(wait(cache.thumbnail(missing, 1, 72)).isNull());
    EXPECT_EQ(cache.cachedCount(), 0);

    // An asset registered later is shown on the next request.
    const QString late = AssetLibrary::assetID(test::fileUrl(countingVideo()));
    AssetLibrary other;
    ThumbnailCache fresh(other);
    EXPECT_TRUE(wait(fresh.thumbnail(late, 1, 72)).isNull());
    other.registerAsset(test::fileUrl(countingVideo()));
    EXPECT_EQ(frameNumber(wait(fresh.thumbnail(late, 1, 72))), 30);
}

TEST_F(ThumbnailCacheTest, NoPictureFarFromWhereThePictureLies)
{
    // The picture lies over [1, 3) of the file, its sound over [0, 3).
    test::UnevenMedia media;
    media.soundSeconds = 3;
    media.pictureDelay = 1;
    ThumbnailCache cache(library);
    const QString id = registered(test::unevenMedia(media));
    struct Case {
        double seconds;
        int frame; // -1: no picture
    };
    // Within 0.3 s of the picture its first or last frame stands in.
    const Case cases[] = {{0.2, -1}, {0.6, -1}, {0.8, 0}, {1.5, 15}, {2.99, 59}, {3.2, 59}, {3.6, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(frameNumber(wait(cache.thumbnail(id, c.seconds, 72))), c.frame) << "at " << c.seconds << " s";
}

TEST_F(ThumbnailCacheTest, ScalesDownToTwiceTheSizeAndTurnsPicturesUpright)
{
    // 64 × 32, red on the left and blue on the right, with a display matrix
    // that turns it a quarter (the command's own player shows it 32 × 64
    // with blue on top).
    const QString plain = test::cachedMedia({"-f", "lavfi", "-i",
        "color=c=red:s=64x32:r=30:d=1,drawbox=x=32:y=0:w=32:h=32:color=blue:t=fill,format=yuv420p", "-c:v", "libx264"},
        QStringLiteral("mp4"));
    const QString turned = test::cachedMedia({"-i", plain, "-c", "copy", "-metadata:s:v", "rotate=90"}, QStringLiteral("mp4"));
    ThumbnailCache cache(library);

    const QImage upright = wait(cache.thumbnail(registered(turned), 0.5, 32)); // at most 64 × 64
    ASSERT_FALSE(upright.isNull());
    EXPECT_EQ(upright.size(), QSize(32, 64));
    const QColor top = upright.pixelColor(16, 8);
    const QColor bottom = upright.pixelColor(16, 56);
    EXPECT_GT(top.blue(), 200);
    EXPECT_LT(top.red(), 60);
    EXPECT_GT(bottom.red(), 200);
    EXPECT_LT(bottom.blue(), 60);

    const QImage small = wait(cache.thumbnail(registered(countingVideo()), 1, 16)); // 128 × 72 into 32 × 32
    EXPECT_EQ(small.size(), QSize(32, 18));
}

TEST_F(ThumbnailCacheTest, PicturesOfPixelsThatAreNotSquareHaveTheShapeTheyShow)
{
    // 72 × 128 stored pictures of 4:3 pixels show 96 × 128 (128 × 96 turned
    // a quarter); their middle box shows as a square.
    struct Case {
        int rotateTag;
        QSize expected; // within 64 × 64
    };
    for (const Case& c : {Case{0, {48, 64}}, Case{90, {64, 48}}}) {
        test::AnamorphicVideo video;
        video.rotateTag = c.rotateTag;
        ThumbnailCache cache(library);
        const QImage picture = wait(cache.thumbnail(registered(test::anamorphicVideo(video)), 0.5, 32));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), c.expected) << "turned " << c.rotateTag;
        int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (qGreen(picture.pixel(x, y)) < 128)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        // The picture at half its shown size: a box of 32 on a side, give or
        // take the smoothing.
        const int side = 32;
        EXPECT_NEAR(right - left + 1, side, 2) << "turned " << c.rotateTag;
        EXPECT_NEAR(bottom - top + 1, side, 2) << "turned " << c.rotateTag;
    }
}

TEST_F(ThumbnailCacheTest, KeepsOnlyTheMostRecentlyUsedPicturesWithinItsBound)
{
    ThumbnailCache::Options options;
    // 128 × 72 BGRA pictures of 36,864 bytes: room for two.
    options.maximumBytes = 2 * 128 * 72 * 4;
    ThumbnailCache cache(library, options);
    const QString id = registered(countingVideo());

    wait(cache.thumbnail(id, 0, 72));
    wait(cache.thumbnail(id, 1, 72));
    wait(cache.thumbnail(id, 0, 72)); // 0 s is now the most recent
    wait(cache.thumbnail(id, 2, 72)); // evicts 1 s
    EXPECT_EQ(cache.decodeCount(), 3);
    EXPECT_EQ(cache.cachedCount(), 2);
    EXPECT_EQ(cache.cachedBytes(), options.maximumBytes);

    wait(cache.thumbnail(id, 0, 72)); // still there
    EXPECT_EQ(cache.decodeCount(), 3);
    EXPECT_EQ(frameNumber(wait(cache.thumbnail(id, 1, 72))), 30); // made again
    EXPECT_EQ(cache.decodeCount(), 4);
}

TEST_F(ThumbnailCacheTest, KeepsTheDecodersOfAtMostItsBoundOfAssets)
{
    // Film strips of more clips than the bound: the least recently used
    // asset's decoder goes, and comes back when it is asked for again.
    ThumbnailCache::Options options;
    options.maximumGenerators = 2;
    ThumbnailCache cache(library, options);
    std::vector<QString> ids;
    for (double seconds : {3.0, 2.0, 1.5}) {
        test::CountingVideo video;
        video.seconds = seconds;
        ids.push_back(registered(test::countingVideo(video)));
    }
    for (const QString& id : ids) {
        EXPECT_EQ(frameNumber(wait(cache.thumbnail(id, 0.5, 72))), 15);
        EXPECT_LE(cache.generatorCount(), 2);
    }
    EXPECT_EQ(frameNumber(wait(cache.thumbnail(ids.front(), 1.6, 72))), 48); // its decoder opened again
    EXPECT_EQ(cache.generatorCount(), 2);
}

// A decoder of pictures larger than 4K UHD holds hundreds of megabytes of
// reference pictures: once nothing of its asset is left to make it goes, and
// opens again for the next picture. A smaller source's stays ready.
TEST_F(ThumbnailCacheTest, ALargeSourcesDecoderGoesOnceNothingOfItIsLeftToMake)
{
    ThumbnailCache cache(library);
    test::CountingVideo large;
    large.size = QSize(4096, 2304);
    large.seconds = 0.5;
    const QString big = registered(test::countingVideo(large));
    const QString small = registered(countingVideo());
    EXPECT_FALSE(wait(cache.thumbnail(big, 0.2, 72)).isNull());
    EXPECT_EQ(frameNumber(wait(cache.thumbnail(small, 0.2, 72))), 6);
    QElapsedTimer waited;
    waited.start();
    while (cache.openDecoderCount() > 1 && waited.elapsed() < 60000)
        QThread::msleep(10);
    EXPECT_EQ(cache.openDecoderCount(), 1); // the small source's
    EXPECT_EQ(cache.generatorCount(), 2);
    EXPECT_FALSE(wait(cache.thumbnail(big, 0.6, 72)).isNull()); // another half second: opened again
    EXPECT_EQ(cache.decodeCount(), 3);
}

TEST_F(ThumbnailCacheTest, GoingAwayAnswersEveryWaitingRequest)
{
    const QString id = registered(countingVideo());
    std::vector<QFuture<QImage>> futures;
    {
        ThumbnailCache cache(library);
        for (int i = 0; i < 8; ++i)
            futures.push_back(cache.thumbnail(id, i * 0.5, 72));
    }
    for (QFuture<QImage>& future : futures) {
        EXPECT_TRUE(future.isFinished());
        EXPECT_FALSE(future.isCanceled());
        EXPECT_EQ(future.resultCount(), 1);
    }
}

TEST_F(ThumbnailCacheTest, TheSharedCacheServesTheSharedLibrary)
{
    const QString id = AssetLibrary::shared().registerAsset(test::fileUrl(countingVideo()));
    ThumbnailCache& shared = ThumbnailCache::shared();
    EXPECT_EQ(&shared, &ThumbnailCache::shared());
    EXPECT_EQ(frameNumber(wait(shared.thumbnail(id, 2, 72))), 60);
    // Still running when the process ends: its threads stop with it.
}

// A camcorder's transport stream (no index, its clock from 1.4 s, the
// picture interlaced): the thumbnail shows the frame at its time.
TEST_F(ThumbnailCacheTest, TransportStreamsGiveTheFrameAtTheirTime)
{
    test::TransportStreamVideo camcorder;
    camcorder.interlaced = true;
    camcorder.ac3 = true;
    ThumbnailCache cache(library);
    const QString id = registered(test::transportStreamVideo(camcorder));
    // The picture starts a little after the sound, which starts the timeline.
    const double pictureStart = library.asset(id)->tracks(MediaType::video).front().timeRange.start.seconds();
    for (double seconds : {1.0, 2.5, 0.2}) {
        const QImage picture = wait(cache.thumbnail(id, seconds, 48));
        ASSERT_FALSE(picture.isNull()) << seconds;
        EXPECT_EQ(frameNumber(picture), int(std::floor((seconds - pictureStart) * 25 + 1e-6))) << seconds;
        EXPECT_EQ(picture.size(), QSize(96, 64)) << seconds; // within 96 × 96: not enlarged
    }
}

} // namespace
} // namespace olvo
