#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"

#include "platform/media/MediaTimes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace olvo {
namespace {

using test::frameTime;

// 64 × 64, 30 frames per second, 3 s: frames 0 to 89, a key frame every 12,
// two B-frames between references.
std::shared_ptr<const MediaAsset> countingAsset(int gop = 12)
{
    test::CountingVideo video;
    video.gop = gop;
    return std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video)));
}

TEST(AssetFrameReaderTest, ReadsTheFrameShownAtEachTime)
{
    AssetFrameReader reader(countingAsset(), 1);
    struct Case {
        MediaTime time;
        int expected;
    };
    // In an order that seeks forwards and backwards.
    const Case cases[] = {
        {MediaTime::zero(), 0},
        {MediaTime(1, 2), 15},
        {MediaTime(599, 600), 29},  // just before frame 30
        {MediaTime(2, 1), 60},
        {MediaTime(1001, 1000), 30},
        {MediaTime(89, 30), 89},
        {MediaTime(5, 1), 89},      // after the end: the last frame holds
        {MediaTime(-1, 1), 0},      // before the start: the first frame
        {MediaTime(3, 2), 45},
        {MediaTime(1, 30), 1},
        {MediaTime(27, 10), 81},
    };
    for (const Case& c : cases) {
        const VideoFrame frame = reader.frameAt(c.time);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(test::frameNumber(frame), c.expected) << c.time.toString().toStdString();
    }
    const VideoFrame frame = reader.frameAt(MediaTime(1, 2));
    EXPECT_EQ(frame.size(), QSize(64, 64));
    EXPECT_EQ(frame.scanLine(10)[3], 255); // opaque
    EXPECT_EQ(frame.presentationTime(), MediaTime(1, 2));
}

TEST(AssetFrameReaderTest, TimesOfAnotherRateLandOnTheFrameTheyMean)
{
    // 600ths that round 23.976 fps frame times down by up to half a tick.
    test::CountingVideo video;
    video.fps = 24;
    video.seconds = 1;
    AssetFrameReader reader(std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video))), 1);
    for (int frame = 0; frame < 24; ++frame) {
        const MediaTime rounded = MediaTime::fromSeconds(frame / 24.0 - 1.0 / 1300.0);
        EXPECT_EQ(test::frameNumber(reader.frameAt(rounded)), frame) << frame;
    }
}

TEST(AssetFrameReaderTest, SequentialReadingDecodesEachFrameOnce)
{
    AssetFrameReader reader(countingAsset(), 1);
    for (int frame = 0; frame < 90; ++frame)
        ASSERT_EQ(test::frameNumber(reader.frameAt(frameTime(frame))), frame);
    EXPECT_LE(reader.statistics().seeks, 1);
    EXPECT_LE(reader.statistics().framesDecoded, 90);
    EXPECT_EQ(reader.statistics().conversions, 90);
    // Asking again for the frame at hand converts nothing.
    reader.frameAt(MediaTime(2995, 1000));
    EXPECT_EQ(reader.statistics().conversions, 90);
}

TEST(AssetFrameReaderTest, ReadingForwardSkipsWholeGroupsBySeeking)
{
    AssetFrameReader reader(countingAsset(), 1);
    EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(2))), 2);
    EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(80))), 80);
    // Seeking to the key frame at 72 decodes far fewer than the 80 between.
    EXPECT_LT(reader.statistics().framesDecoded, 40);
}

TEST(AssetFrameReaderTest, AFrameJustAfterAKeyFrameIsDecodedFromThatKeyFrame)
{
    // What a decoder opened at a cut reads first: the frames within the
    // reorder delay after the key frame at 72 (two B-frames between
    // references) come from that key frame, not from the one a group
    // before it.
    for (const int target : {72, 73, 74}) {
        AssetFrameReader reader(countingAsset(), 1);
        EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(target))), target);
        EXPECT_LE(reader.statistics().framesDecoded, 6) << target;
        EXPECT_EQ(reader.statistics().seeks, 1) << target;
    }
}

TEST(AssetFrameReaderTest, ReadingBackwardsIsNotQuadratic)
{
    struct Case {
        const char* name;
        std::size_t cacheBytes;
        int64_t maxDecoded;
    };
    const Case cases[] = {
        // A whole group fits: each frame is decoded about once.
        {"whole groups kept", std::size_t(64) << 20, 2 * 90},
        // Only 4 frames of 64 × 64 fit: each group is decoded in stretches
        // (decoding from the key frame for every step would take about 580).
        {"small cache", 4 * 64 * 64 * 3 / 2, 4 * 90},
    };
    for (const Case& c : cases) {
        AssetFrameReader::Options options;
        options.backwardCacheBytes = c.cacheBytes;
        AssetFrameReader reader(countingAsset(), 1, options);
        for (int frame = 89; frame >= 0; --frame)
            ASSERT_EQ(test::frameNumber(reader.frameAt(frameTime(frame))), frame) << c.name;
        EXPECT_LE(reader.statistics().framesDecoded, c.maxDecoded) << c.name;
    }
}

TEST(AssetFrameReaderTest, PicturesNoReadNeedsAreLeftOutOnTheWayToATarget)
{
    AssetFrameReader reader(countingAsset(), 1);
    // Frames 0 to 12 lie between the key frame and the frame after the
    // target; the B-frames before the target that nothing references are
    // not decoded.
    EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(11))), 11);
    EXPECT_LT(reader.statistics().framesDecoded, 12);
    EXPECT_EQ(reader.statistics().conversions, 1);

    // Whatever was left out, every frame is the one shown at its time, read
    // in an order that jumps forwards and back.
    std::vector<int> order(90);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (int frame : order)
        ASSERT_EQ(test::frameNumber(reader.frameAt(frameTime(frame))), frame);
    for (int frame : order)
        ASSERT_EQ(test::frameNumber(reader.frameBefore(frameTime(frame) + MediaTime(1, 600))), frame);
}

TEST(AssetFrameReaderTest, ReadsBetweenPicturesLeftOutOnTheWayToAHeldStretchDecodeThem)
{
    // Filling a stretch from frame 30 on decodes onwards from frame 14 and
    // leaves out the pictures before 30 that nothing references. A read that
    // then lands among them (outside the stretch) must not take the frame
    // decoded before such a gap for the frame at its time: for every number
    // of filling steps, each frame in between.
    //
    // Which steps meet a gap depends on how many pictures the decoder still
    // holds, so the decoder has three frame threads (the automatic choice on
    // two processors) on every machine: one thread per processor of a large
    // machine, started for each of the 400 readers, took most of the time.
    const auto asset = countingAsset();
    AssetFrameReader::Options options;
    options.decoderThreads = 3;
    for (int steps = 0; steps <= 24; ++steps) {
        for (int frame = 14; frame <= 29; ++frame) {
            AssetFrameReader reader(asset, 1, options);
            ASSERT_EQ(test::frameNumber(reader.frameAt(frameTime(13))), 13);
            reader.holdFrames({{MediaTimeRange::fromSeconds(1, 1), MediaTime(3, 2)}}, std::size_t(64) << 20);
            for (int step = 0; step < steps; ++step)
                reader.holdNextFrame();
            EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(frame) + MediaTime(1, 100))), frame)
                << "after " << steps << " steps";
        }
    }
}

TEST(AssetFrameReaderTest, HeldFramesAnswerReadsAroundATimeWithoutDecoding)
{
    using Held = AssetFrameReader::HeldRange;
    struct Case {
        const char* name;
        std::vector<Held> ranges;
        std::vector<std::pair<int, int>> shown; // the frames shown in them, first to last
        int elsewhere;                          // a frame outside them
    };
    const Case cases[] = {
        {"middle", {{MediaTimeRange::fromSeconds(1, 1), MediaTime(3, 2)}}, {{30, 60}}, 5},
        {"starting before the media", {{MediaTimeRange::fromSeconds(-0.5, 1), MediaTime::zero()}}, {{0, 15}}, 60},
        {"ending after the media", {{MediaTimeRange::fromSeconds(2.5, 1), MediaTime(3, 1)}}, {{75, 89}}, 20},
        {"a single frame", {{MediaTimeRange(frameTime(40), MediaTime::zero()), frameTime(40)}}, {{40, 40}}, 41},
        // A source cut in two: the end of one stretch, the start of another.
        {"two stretches",
            {{MediaTimeRange::fromSeconds(0.5, 0.5), MediaTime(1, 1)}, {MediaTimeRange::fromSeconds(2, 0.5), MediaTime(2, 1)}},
            {{15, 30}, {60, 75}}, 89},
    };
    for (const Case& c : cases) {
        AssetFrameReader reader(countingAsset(), 1);
        reader.frameAt(c.ranges.front().focus); // the seek that paused there
        reader.holdFrames(c.ranges, std::size_t(64) << 20);
        int steps = 0;
        while (reader.holdNextFrame())
            ASSERT_LT(++steps, 1000) << c.name;
        EXPECT_TRUE(reader.isHoldingFrames()) << c.name;

        const int64_t decoded = reader.statistics().framesDecoded;
        std::vector<int> order;
        for (const auto& [first, last] : c.shown) {
            for (int frame = first; frame <= last; ++frame)
                order.push_back(frame);
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(11));
        for (int frame : order)
            EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(frame) + MediaTime(1, 100))), frame) << c.name;
        EXPECT_EQ(reader.statistics().framesDecoded, decoded) << c.name;
        EXPECT_EQ(reader.statistics().heldAnswers, int64_t(order.size())) << c.name;

        // A read elsewhere decodes, and the frames are let go.
        EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(c.elsewhere))), c.elsewhere) << c.name;
        EXPECT_FALSE(reader.isHoldingFrames()) << c.name;
        EXPECT_EQ(reader.heldBytes(), 0u) << c.name;
    }
}

TEST(AssetFrameReaderTest, HoldingDistantStretchesSeeksFromOneToTheOther)
{
    AssetFrameReader reader(countingAsset(), 1);
    // Frames 6 to 12 and 75 to 84, 2 s apart: nothing read yet.
    reader.holdFrames({{MediaTimeRange::fromSeconds(0.2, 0.2), MediaTime(2, 5)}, {MediaTimeRange::fromSeconds(2.5, 0.3), MediaTime(5, 2)}},
        std::size_t(64) << 20);
    int steps = 0;
    while (reader.holdNextFrame())
        ASSERT_LT(++steps, 1000);
    // Each stretch from the key frame before it, not the 60 frames between.
    EXPECT_LT(reader.statistics().framesDecoded, 40);
    EXPECT_LE(reader.statistics().seeks, 3);

    const int64_t decoded = reader.statistics().framesDecoded;
    for (int frame : {84, 6, 80, 12, 75, 9})
        EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(frame))), frame);
    EXPECT_EQ(reader.statistics().framesDecoded, decoded);
}

TEST(AssetFrameReaderTest, HeldFramesStayWithinTheirMemoryNearestTheFocus)
{
    const std::size_t picture = 64 * 64 * 3 / 2;
    AssetFrameReader reader(countingAsset(), 1);
    reader.frameAt(frameTime(45));
    // ±1 s would take 61 pictures; 11 fit.
    reader.holdFrames({{MediaTimeRange::fromSeconds(0.5, 2), frameTime(45)}}, 11 * picture);
    int steps = 0;
    while (reader.holdNextFrame())
        ASSERT_LT(++steps, 1000);
    EXPECT_LE(reader.heldBytes(), 11 * picture);
    EXPECT_GE(reader.heldBytes(), 7 * picture);

    const int64_t decoded = reader.statistics().framesDecoded;
    for (int frame : {45, 42, 48, 43, 47, 44, 46})
        EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(frame))), frame);
    EXPECT_EQ(reader.statistics().framesDecoded, decoded);
    // Further out within the range, reading decodes again.
    EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(20))), 20);
    EXPECT_GT(reader.statistics().framesDecoded, decoded);
}

TEST(AssetFrameReaderTest, FrameBeforeIsStrict)
{
    AssetFrameReader reader(countingAsset(), 1);
    EXPECT_EQ(test::frameNumber(reader.frameBefore(MediaTime(1, 1))), 29);
    EXPECT_EQ(test::frameNumber(reader.frameBefore(MediaTime(3, 1))), 89);
    EXPECT_EQ(test::frameNumber(reader.frameBefore(MediaTime(61, 60))), 30);
    EXPECT_EQ(test::frameNumber(reader.frameBefore(MediaTime::zero())), 0);
}

TEST(AssetFrameReaderTest, OrientationIsLeftToTheCompositor)
{
    test::CountingVideo video;
    video.size = QSize(128, 96);
    video.seconds = 0.5;
    video.rotateTag = 90;
    AssetFrameReader reader(std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video))), 1);
    EXPECT_EQ(reader.frameAt(MediaTime::zero()).size(), QSize(128, 96));
}

TEST(AssetFrameReaderTest, PixelsThatAreNotSquareAreDecodedToTheShapeTheyShow)
{
    // The white box in the middle of each picture shows as a square of half
    // the picture's height; stretched to the natural size it is square
    // again.
    const test::AnamorphicVideo videos[] = {
        {.storedSize = {72, 128}, .pixelWidth = 4, .pixelHeight = 3},                        // wider
        {.storedSize = {72, 128}, .pixelWidth = 4, .pixelHeight = 3, .containerOnly = true}, // the container says so
        {.storedSize = {72, 64}, .pixelWidth = 8, .pixelHeight = 9},                         // narrower
    };
    for (const test::AnamorphicVideo& video : videos) {
        const QString file = test::anamorphicVideo(video);
        ASSERT_FALSE(file.isEmpty());
        auto asset = std::make_shared<MediaAsset>(test::fileUrl(file));
        AssetFrameReader reader(asset, 1);
        const VideoFrame frame = reader.frameAt(MediaTime(1, 2));
        ASSERT_FALSE(frame.isNull());
        const std::string name = file.toStdString();
        EXPECT_EQ(frame.size(), asset->tracks(MediaType::video).at(0).naturalSize) << name;

        // The white area's columns and rows (the green byte above the middle grey).
        int left = frame.width(), right = -1, top = frame.height(), bottom = -1;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                if (frame.scanLine(y)[4 * x + 1] < 128)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        const int side = video.storedSize.height() / 2;
        EXPECT_EQ(bottom - top + 1, side) << name;
        EXPECT_NEAR(right - left + 1, side, 1) << name; // the scaler's blend at the box's edges
        EXPECT_NEAR((left + right + 1) / 2.0, frame.width() / 2.0, 1) << name;
    }
}

TEST(AssetFrameReaderTest, PicturesAreReadSmallerAtTheScaleOfTheMoment)
{
    auto scale = std::make_shared<std::atomic<double>>(0.5);
    AssetFrameReader::Options options;
    options.pictureScale = scale;
    test::CountingVideo video;
    video.size = QSize(128, 96);
    video.seconds = 0.5;
    AssetFrameReader reader(std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video))), 1, options);
    struct Case {
        double scale;
        QSize expected;
    };
    // The same frame each time: a new scale converts it again.
    const Case cases[] = {{0.5, {64, 48}}, {1, {128, 96}}, {0.25, {32, 24}}, {0.001, {1, 1}}, {0, {128, 96}}};
    for (const Case& c : cases) {
        scale->store(c.scale);
        const VideoFrame frame = reader.frameAt(frameTime(3));
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.size(), c.expected) << c.scale;
        EXPECT_EQ(frame.presentationTime(), frameTime(3));
    }
    const auto conversions = reader.statistics().conversions;
    EXPECT_EQ(reader.frameAt(frameTime(3)).size(), QSize(128, 96));
    EXPECT_EQ(reader.statistics().conversions, conversions); // nothing changed: the picture converted last
}

TEST(AssetFrameReaderTest, PicturesAreReadNoLargerThanNeededToCoverTheSizeAsked)
{
    test::CountingVideo video;
    video.size = QSize(128, 96);
    video.seconds = 0.5;
    const auto asset = std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video)));
    struct Case {
        QSize pictureSize;
        double pictureScale;
        QSize expected;
    };
    const Case cases[] = {
        {{32, 32}, 1, {43, 32}},     // the height covers it
        {{64, 16}, 1, {64, 48}},     // the width does
        {{256, 256}, 1, {128, 96}},  // never enlarged
        {{64, 16}, 0.5, {32, 24}},   // a preview's scale on top
        {{}, 1, {128, 96}},          // nothing asked: the display size
    };
    for (const Case& c : cases) {
        AssetFrameReader::Options options;
        options.pictureSize = c.pictureSize;
        options.pictureScale = std::make_shared<std::atomic<double>>(c.pictureScale);
        AssetFrameReader reader(asset, 1, options);
        const VideoFrame frame = reader.frameAt(frameTime(3));
        EXPECT_EQ(frame.size(), c.expected) << c.pictureSize.width() << "x" << c.pictureSize.height() << " at " << c.pictureScale;
        EXPECT_EQ(frame.presentationTime(), frameTime(3));
    }
}

// A clip stored landscape and shown a quarter turned covers the size asked
// as it shows: the render size is compared with the picture turned, so a
// portrait phone clip in a landscape project keeps twice the pixels it shows.
TEST(AssetFrameReaderTest, AQuarterTurnedPictureCoversTheSizeAskedAsItShows)
{
    struct Case {
        int rotateTag;
        QSize pictureSize;
        QSize expected; // as decoded, before the turn
    };
    const Case cases[] = {
        {90, {64, 16}, {85, 64}},   // shows 96×128: 64 wide needs two thirds of it
        {270, {64, 16}, {85, 64}},  // the other way round alike
        {180, {64, 16}, {64, 48}},  // a half turn keeps the sides
        {90, {16, 64}, {64, 48}},   // asked as it shows already
        {90, {256, 256}, {128, 96}}, // never enlarged
    };
    for (const Case& c : cases) {
        test::CountingVideo video;
        video.size = QSize(128, 96);
        video.seconds = 0.5;
        video.rotateTag = c.rotateTag;
        AssetFrameReader::Options options;
        options.pictureSize = c.pictureSize;
        AssetFrameReader reader(std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video))), 1, options);
        EXPECT_EQ(reader.frameAt(frameTime(3)).size(), c.expected) << c.rotateTag << " " << c.pictureSize.width() << "x" << c.pictureSize.height();
    }
}

// An 8K picture read for a 1080p composition: converted straight to the
// size used, and decoded by threads sharing one picture instead of each
// holding a picture of its own.
TEST(AssetFrameReaderTest, GiantPicturesAreDecodedByThreadsSharingOnePicture)
{
    struct Case {
        QString file;
        bool frameThreading;
        QSize expected;
    };
    const Case cases[] = {
        {test::flatVideo(QSize(7680, 4320)), false, {1920, 1080}},
        {test::flatVideo(QSize(640, 360)), true, {640, 360}},
    };
    for (const Case& c : cases) {
        AssetFrameReader::Options options;
        options.decoderThreads = 16; // a picture per thread: 800 MB for 8K
        options.pictureSize = QSize(1920, 1080);
        AssetFrameReader reader(std::make_shared<MediaAsset>(test::fileUrl(c.file)), 1, options);
        const VideoFrame frame = reader.frameAt(MediaTime::zero());
        EXPECT_EQ(frame.size(), c.expected);
        EXPECT_EQ(reader.statistics().frameThreading, c.frameThreading) << c.expected.width();
    }
}

TEST(AssetFrameReaderTest, ClosesAndReopens)
{
    AssetFrameReader reader(countingAsset(), 1);
    EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(40))), 40);
    EXPECT_TRUE(reader.isOpen());
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(test::frameNumber(reader.frameAt(frameTime(41))), 41);
}

// Options under which every picture counts as large (the small counting
// clip stands for an 8K one), for a consumer.
AssetFrameReader::Options largeFor(std::shared_ptr<const DecoderConsumer> consumer)
{
    AssetFrameReader::Options options;
    options.largePictures = 0;
    options.consumer = std::move(consumer);
    return options;
}

TEST(AssetFrameReaderTest, DecodersOfLargePicturesAreOpenForOneConsumerAtATime)
{
    const auto asset = countingAsset();
    const auto player = std::make_shared<DecoderConsumer>();
    const auto grab = std::make_shared<DecoderConsumer>();
    // The player shows two sources at once (a transition): both stay open.
    AssetFrameReader first(asset, 1, largeFor(player));
    AssetFrameReader second(asset, 1, largeFor(player));
    AssetFrameReader grabbed(asset, 1, largeFor(grab));
    AssetFrameReader small(asset, 1); // 64 × 64 under the usual limit
    EXPECT_EQ(test::frameNumber(small.frameAt(frameTime(5))), 5);
    EXPECT_EQ(test::frameNumber(first.frameAt(frameTime(40))), 40);
    EXPECT_EQ(test::frameNumber(second.frameAt(frameTime(10))), 10);
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(second.isOpen());

    // The paused player holds frames around its playhead.
    first.holdFrames({{MediaTimeRange(frameTime(38), frameTime(5)), frameTime(40)}}, std::size_t(64) << 20);
    while (first.holdNextFrame()) {
    }
    EXPECT_GT(first.heldBytes(), 0u);

    // A frame grab closes both (the player is between reads), and reads.
    EXPECT_EQ(test::frameNumber(grabbed.frameAt(frameTime(70))), 70);
    EXPECT_TRUE(grabbed.isOpen());
    EXPECT_FALSE(first.isOpen());
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(first.heldBytes(), 0u);
    EXPECT_TRUE(small.isOpen());
    // Holding frames is no reason to take the decoder back, nor is the
    // picture read last (the paused player's frame drawn again).
    EXPECT_TRUE(first.yieldsToAnother());
    EXPECT_FALSE(first.holdNextFrame());
    EXPECT_EQ(test::frameNumber(first.frameAt(frameTime(40))), 40);
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(grabbed.isOpen());

    // The player reads again where it stood: its decoder opens (the grab's
    // closes), still asked to hold the frames around the playhead.
    const int64_t seeks = first.statistics().seeks;
    EXPECT_TRUE(first.isHoldingFrames());
    EXPECT_EQ(test::frameNumber(first.frameAt(frameTime(41))), 41);
    EXPECT_GT(first.statistics().seeks, seeks);
    EXPECT_FALSE(grabbed.isOpen());
    EXPECT_FALSE(second.isOpen());
    while (first.holdNextFrame()) {
    }
    const int64_t decoded = first.statistics().framesDecoded;
    for (int frame : {42, 38, 39})
        EXPECT_EQ(test::frameNumber(first.frameAt(frameTime(frame))), frame);
    EXPECT_EQ(first.statistics().framesDecoded, decoded);
    EXPECT_EQ(test::frameNumber(second.frameAt(frameTime(11))), 11);
    EXPECT_TRUE(first.isOpen());

    // Closed or gone, the player's readers let the grab open at once.
    first.close();
    second.close();
    EXPECT_EQ(test::frameNumber(grabbed.frameAt(frameTime(80))), 80);
    EXPECT_EQ(test::frameNumber(small.frameAt(frameTime(6))), 6);
}

TEST(AssetFrameReaderTest, ThumbnailsTakeALargeDecoderOnlyFromAConsumerThatHasStoppedReading)
{
    // A preview that reads on keeps its decoder while a thumbnail of the
    // same source waits; the thumbnail takes it once the preview has read
    // nothing for a while, and the preview takes it back at its next read.
    using Clock = std::chrono::steady_clock;
    const auto asset = countingAsset();
    const auto player = std::make_shared<DecoderConsumer>();
    const auto thumbnails = std::make_shared<DecoderConsumer>();
    AssetFrameReader shown(asset, 1, largeFor(player));
    AssetFrameReader::Options background = largeFor(thumbnails);
    background.inBackground = true;
    AssetFrameReader strip(asset, 1, background);
    EXPECT_EQ(test::frameNumber(shown.frameAt(frameTime(10))), 10);

    std::atomic<bool> made{false};
    int madeFrame = -1;
    Clock::time_point madeAt;
    std::thread making([&] {
        madeFrame = test::frameNumber(strip.frameAt(frameTime(60)));
        madeAt = Clock::now();
        made = true;
    });
    for (int frame = 11; frame < 40; ++frame) {
        EXPECT_EQ(test::frameNumber(shown.frameAt(frameTime(frame))), frame);
        EXPECT_TRUE(shown.isOpen());
        EXPECT_FALSE(shown.yieldsToAnother());
        EXPECT_FALSE(made.load()) << "the thumbnail closed the decoder of a preview that reads on";
    }
    const Clock::time_point lastRead = Clock::now();
    making.join();
    EXPECT_EQ(madeFrame, 60);
    EXPECT_GE(madeAt - lastRead, std::chrono::milliseconds(900));
    EXPECT_FALSE(shown.isOpen());
    EXPECT_TRUE(strip.isOpen());

    EXPECT_EQ(test::frameNumber(shown.frameAt(frameTime(41))), 41);
    EXPECT_TRUE(shown.isOpen());
    EXPECT_FALSE(strip.isOpen());
}

TEST(AssetFrameReaderTest, ConsumersReadingLargePicturesOnSeveralThreadsTakeTurns)
{
    // A player reading on two threads (its frames, and the sources it opens
    // ahead) and a frame grab on a third, each on a reader of its own, at
    // random frames: every read gives its frame, and none waits for ever.
    const auto asset = countingAsset();
    const auto player = std::make_shared<DecoderConsumer>();
    const auto grab = std::make_shared<DecoderConsumer>();
    struct Reading {
        std::shared_ptr<const DecoderConsumer> consumer;
        unsigned seed;
        int wrong = 0;
        int reads = 0;
    };
    std::vector<Reading> readings{{player, 1}, {player, 2}, {grab, 3}};
    std::vector<std::thread> threads;
    for (Reading& reading : readings) {
        threads.emplace_back([&asset, &reading] {
            AssetFrameReader reader(asset, 1, largeFor(reading.consumer));
            std::mt19937 random(reading.seed);
            for (int i = 0; i < 60; ++i) {
                const int frame = int(random() % 90);
                ++reading.reads;
                if (test::frameNumber(reader.frameAt(frameTime(frame))) != frame)
                    ++reading.wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Reading& reading : readings) {
        EXPECT_EQ(reading.reads, 60);
        EXPECT_EQ(reading.wrong, 0) << reading.seed;
    }
}

// Holds the frames of a range (filled a step at a time, as an idle player
// does), then reads frames in it: each is the one shown at its time, and
// none is decoded again.
void expectScrubFromHeldFrames(AssetFrameReader& reader, const AssetFrameReader::HeldRange& range,
    const std::function<MediaTime(int)>& frame, std::initializer_list<int> numbers)
{
    reader.holdFrames({range}, std::size_t(64) << 20);
    for (int steps = 0; reader.holdNextFrame(); ++steps)
        ASSERT_LT(steps, 1000);
    EXPECT_GT(reader.heldBytes(), 0u);
    const int64_t decoded = reader.statistics().framesDecoded;
    for (int n : numbers)
        EXPECT_EQ(test::frameNumber(reader.frameAt(frame(n))), n) << n;
    EXPECT_EQ(reader.statistics().framesDecoded, decoded) << "held frames answer the scrub";
}

// Transport streams have no index, start their clock late and may code
// the picture as fields: each frame is still the one shown at its time,
// reading forwards, backwards, far apart and around a paused playhead.
TEST(AssetFrameReaderTest, ReadsTransportStreamsExactToTheFrame)
{
    struct Case {
        const char* name;
        test::TransportStreamVideo video;
    };
    test::TransportStreamVideo late;
    test::TransportStreamVideo atZero;
    atZero.startsAtZero = true;
    test::TransportStreamVideo oneKeyFrame; // the whole clip one group of pictures
    oneKeyFrame.startsAtZero = true;
    oneKeyFrame.gop = 250;
    test::TransportStreamVideo fields;
    fields.interlaced = true;
    fields.ac3 = true;
    test::TransportStreamVideo wrapping;
    wrapping.wrapsClock = true;
    wrapping.ac3 = true;
    const Case cases[] = {
        {"progressive, late start", late},
        {"progressive, at zero", atZero},
        {"progressive, one key frame", oneKeyFrame},
        {"interlaced with AC-3", fields},
        {"the clock wrapping round", wrapping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto asset = std::make_shared<MediaAsset>(test::fileUrl(test::transportStreamVideo(c.video)));
        const MediaTrack track = asset->track(1);
        ASSERT_EQ(track.mediaType, MediaType::video);
        EXPECT_NEAR(track.timeRange.duration.seconds(), 3.0, 0.05);
        // Frame N of 25 per second, where the picture starts on the asset's timeline.
        const auto frame = [&](int n) { return track.timeRange.start + MediaTime(n * 24, 600); };
        AssetFrameReader reader(asset, 1);
        for (int n : {25, 0, 74, 26, 24, 13, 60, 59, 50, 1, 37}) {
            const VideoFrame picture = reader.frameAt(frame(n));
            EXPECT_EQ(test::frameNumber(picture), n) << n;
            EXPECT_EQ(picture.presentationTime(), frame(n)) << n;
        }
        EXPECT_EQ(reader.frameAt(frame(10)).size(), c.video.size);
        EXPECT_EQ(test::frameNumber(reader.frameAt(track.timeRange.end() + MediaTime(1, 1))), 74) << "after the end";
        // Backwards, frame by frame, as reversed playback reads.
        for (int n = 40; n > 30; --n)
            EXPECT_EQ(test::frameNumber(reader.frameBefore(frame(n))), n - 1) << n;

        // Scrubbing around a paused playhead: the frames are held, then
        // read back without decoding.
        expectScrubFromHeldFrames(reader, {MediaTimeRange(frame(45), MediaTime(10 * 24, 600)), frame(50)}, frame, {50, 45, 54, 47});
    }
}

// Screen recorders and some cameras write a transport stream with one key
// frame at its start, for longer than a few steps back from a seek reach:
// each frame is still found, and reading on from one continues forward
// instead of decoding from the key frame again.
TEST(AssetFrameReaderTest, ReadsTransportStreamsFarFromTheirOnlyKeyFrame)
{
    test::TransportStreamVideo recording;
    recording.size = QSize(64, 36);
    recording.fps = 2;
    recording.seconds = 54; // frames 0 to 107 (the counting grey reads up to 109)
    recording.gop = 0;
    const auto asset = std::make_shared<MediaAsset>(test::fileUrl(test::transportStreamVideo(recording)));
    const MediaTrack track = asset->track(1);
    EXPECT_NEAR(track.timeRange.duration.seconds(), 54.0, 0.6);
    const auto frame = [&](int n) { return track.timeRange.start + MediaTime(n * 300, 600); };

    AssetFrameReader reader(asset, 1);
    // Far apart, forwards and backwards, as scrubbing and thumbnails read.
    for (int n : {20, 100, 60, 107, 41, 0, 106, 79}) {
        const VideoFrame picture = reader.frameAt(frame(n));
        EXPECT_EQ(test::frameNumber(picture), n) << n;
        EXPECT_EQ(picture.presentationTime(), frame(n)) << n;
    }
    // Playing (or exporting) on from a frame far from the key frame decodes
    // on from there.
    reader.frameAt(frame(70));
    const int64_t seeks = reader.statistics().seeks;
    const int64_t decoded = reader.statistics().framesDecoded;
    for (int n = 71; n < 90; ++n)
        EXPECT_EQ(test::frameNumber(reader.frameAt(frame(n))), n) << n;
    EXPECT_EQ(reader.statistics().seeks, seeks);
    EXPECT_LE(reader.statistics().framesDecoded - decoded, 19 + 3);
    // A jump forward further than the decoder reads on by itself: the key
    // frame lies behind the decoder, which reads on to it.
    EXPECT_EQ(test::frameNumber(reader.frameAt(frame(106))), 106);
    EXPECT_EQ(reader.statistics().seeks, seeks);
    EXPECT_LE(reader.statistics().framesDecoded - decoded, 36 + 3) << "no decoding from the start again";
    // Backwards, frame by frame, as reversed playback reads.
    for (int n = 70; n > 64; --n)
        EXPECT_EQ(test::frameNumber(reader.frameBefore(frame(n))), n - 1) << n;
    // Scrubbing around a paused playhead: the frames there are held.
    expectScrubFromHeldFrames(reader, {MediaTimeRange(frame(84), MediaTime(6 * 300, 600)), frame(86)}, frame, {86, 84, 89, 85});
    // A reader that holds frames before it reads anything finds them too.
    AssetFrameReader scrubbed(asset, 1);
    expectScrubFromHeldFrames(scrubbed, {MediaTimeRange(frame(100), MediaTime(4 * 300, 600)), frame(101)}, frame, {101, 100, 103});
}

TEST(AssetFrameReaderTest, ErrorsForTracksThatAreNotVideo)
{
    test::CountingVideo video;
    video.seconds = 1;
    video.toneHz = 440;
    const auto asset = std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video)));
    struct Case {
        int32_t trackID;
        MediaError::Kind expected;
    };
    for (const Case& c : {Case{2, MediaError::Kind::noSuchTrack}, Case{0, MediaError::Kind::noSuchTrack}, Case{9, MediaError::Kind::noSuchTrack}}) {
        AssetFrameReader reader(asset, c.trackID);
        try {
            reader.frameAt(MediaTime::zero());
            ADD_FAILURE() << "track " << c.trackID << " gave a frame";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), c.expected) << c.trackID;
        }
    }
}

} // namespace
} // namespace olvo
