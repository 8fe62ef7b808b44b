#include "platform/media/CompositionFrameReader.h"
#include "platform/media/MediaFixtures.h"

#include "platform/media/MediaTimes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

namespace olvo {
namespace {

using test::frameTime;
using test::secs;

class CompositionFrameReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::CountingVideo video; // 30 fps, 3 s: frames 0 to 89
        asset = std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video)));
        composition = std::make_shared<MediaComposition>();
        first = composition->addTrack(MediaType::video);
        second = composition->addTrack(MediaType::video);
    }

    // A second file: 1 s, 64 × 48.
    static std::shared_ptr<MediaAsset> otherAsset()
    {
        test::CountingVideo other;
        other.seconds = 1;
        other.size = QSize(64, 48);
        return std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(other)));
    }

    // Frame numbers of a track at the given composition frames (-1: none).
    std::vector<int> numbers(CompositionFrameReader& reader, int32_t track, const std::vector<int>& frames)
    {
        std::vector<int> out;
        for (int f : frames)
            out.push_back(test::frameNumber(reader.frame(track, frameTime(f))));
        return out;
    }

    std::shared_ptr<MediaAsset> asset;
    std::shared_ptr<MediaComposition> composition;
    CompositionTrack* first = nullptr;
    CompositionTrack* second = nullptr;
};

TEST_F(CompositionFrameReaderTest, PlacedMediaWithAGap)
{
    first->insertTimeRange(secs(0, 1), asset, 1, MediaTime(0, 600));
    first->insertTimeRange(secs(0.5, 1), asset, 1, MediaTime(2, 1));
    CompositionFrameReader reader(composition);
    // 0 s, 0.5 s, the gap at 1.5 s, 2 s, 2.5 s, after the end.
    EXPECT_EQ(numbers(reader, first->trackID(), {0, 15, 29, 30, 45, 60, 75, 89, 95}),
        (std::vector<int>{0, 15, 29, -1, -1, 15, 30, 44, -1}));
    // An empty track, an audio or unknown track ID: nothing.
    EXPECT_TRUE(reader.frame(second->trackID(), MediaTime::zero()).isNull());
    EXPECT_TRUE(reader.frame(9, MediaTime::zero()).isNull());
}

TEST_F(CompositionFrameReaderTest, SpeedComesFromScaledRanges)
{
    // Double speed: 2 s of source in [0, 1); half speed: 1 s of source in [1, 3).
    first->insertTimeRange(secs(0, 2), asset, 1, MediaTime::zero());
    first->scaleTimeRange(secs(0, 2), MediaTime(1, 1));
    first->insertTimeRange(secs(1, 1), asset, 1, MediaTime(1, 1));
    first->scaleTimeRange(secs(1, 1), MediaTime(2, 1));
    CompositionFrameReader reader(composition);
    EXPECT_EQ(numbers(reader, first->trackID(), {0, 1, 2, 14, 29}), (std::vector<int>{0, 2, 4, 28, 58}));
    EXPECT_EQ(numbers(reader, first->trackID(), {30, 31, 32, 33, 60, 89}), (std::vector<int>{30, 30, 31, 31, 45, 59}));
}

TEST_F(CompositionFrameReaderTest, ReversedSegmentsPlayBackwards)
{
    first->insertTimeRange(secs(1, 1), asset, 1, MediaTime::zero(), {.reversed = true, .duration = {}});
    CompositionFrameReader reader(composition);
    std::vector<int> frames;
    std::vector<int> expected;
    for (int f = 0; f < 30; ++f) {
        frames.push_back(f);
        expected.push_back(59 - f);
    }
    EXPECT_EQ(numbers(reader, first->trackID(), frames), expected);
    EXPECT_LE(reader.statistics().framesDecoded, 2 * 30 + 12);
}

TEST_F(CompositionFrameReaderTest, AHeldEdgeFrameFillsAStretch)
{
    // The last frame stretched over half a second, as when media runs out
    // inside a transition.
    first->insertTimeRange(MediaTimeRange(MediaTime(89, 30), MediaTime(1, 30)), asset, 1, MediaTime::zero());
    first->scaleTimeRange(MediaTimeRange(MediaTime::zero(), MediaTime(1, 30)), MediaTime(1, 2));
    CompositionFrameReader reader(composition);
    EXPECT_EQ(numbers(reader, first->trackID(), {0, 5, 14}), (std::vector<int>{89, 89, 89}));
}

TEST_F(CompositionFrameReaderTest, MediaExtendedAcrossACutHoldsItsEdgeFrames)
{
    // Clip A shows source [2, 3) on [0, 1) and is extended by 0.25 s past
    // the cut where its media has run out; clip B (source [0, 1) on
    // [1, 2)) starts 0.25 s early, before its media begins. Each stretch
    // is placed at its length in one step.
    const MediaTime quarter(1, 4);
    const MediaTimeRange lastFrame(MediaTime(89, 30), MediaTime(1, 30));
    const MediaTimeRange firstFrame(MediaTime::zero(), MediaTime(1, 30));
    first->insertTimeRange(secs(2, 1), asset, 1, MediaTime::zero());
    first->insertTimeRange(lastFrame, asset, 1, MediaTime(1, 1), {.duration = quarter});
    second->insertTimeRange(firstFrame, asset, 1, MediaTime(3, 4), {.duration = quarter});
    second->insertTimeRange(secs(0, 1), asset, 1, MediaTime(1, 1));
    CompositionFrameReader reader(composition);
    // Inside the window [0.75, 1.25) both tracks give a picture.
    for (int f : {23, 29, 30, 37}) {
        const auto frames = reader.frames({first->trackID(), second->trackID()}, frameTime(f));
        ASSERT_EQ(frames.size(), 2u) << f;
        EXPECT_EQ(test::frameNumber(frames.at(first->trackID())), f < 30 ? 60 + f : 89) << f;
        EXPECT_EQ(test::frameNumber(frames.at(second->trackID())), f < 30 ? 0 : f - 30) << f;
    }
    EXPECT_TRUE(reader.frame(first->trackID(), frameTime(38)).isNull());
    EXPECT_TRUE(reader.frame(second->trackID(), frameTime(22)).isNull());
}

TEST_F(CompositionFrameReaderTest, TwoTracksOfOneFileKeepTheirOwnDecoders)
{
    // A transition window: both tracks hold the same file at other places.
    first->insertTimeRange(secs(0, 1), asset, 1, MediaTime::zero());
    second->insertTimeRange(secs(1.5, 1), asset, 1, MediaTime::zero());
    CompositionFrameReader reader(composition);
    for (int f = 0; f < 30; ++f) {
        const auto frames = reader.frames({first->trackID(), second->trackID(), first->trackID()}, frameTime(f));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(test::frameNumber(frames.at(first->trackID())), f);
        EXPECT_EQ(test::frameNumber(frames.at(second->trackID())), 45 + f);
    }
    EXPECT_EQ(reader.openDecoderCount(), 2);
    // Each decoder read on from its own place: no seek per frame.
    EXPECT_LE(reader.statistics().seeks, 2);
}

TEST_F(CompositionFrameReaderTest, SourcesStartingSoonAreOpenedAheadAndHandedOver)
{
    // The first track cuts at 1 s to another file; the second starts at
    // 1.5 s with source [1, 2) reversed.
    const auto asset2 = otherAsset();
    first->insertTimeRange(secs(0, 1), asset, 1, MediaTime::zero());
    first->insertTimeRange(secs(0, 1), asset2, 1, MediaTime(1, 1));
    second->insertTimeRange(secs(1, 1), asset, 1, MediaTime(3, 2), {.reversed = true, .duration = {}});
    CompositionFrameReader reader(composition);
    EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(5))), 5);

    EXPECT_TRUE(reader.upcomingSources(frameTime(5), MediaTime(1, 2)).empty());
    const auto soon = reader.upcomingSources(frameTime(5), MediaTime(1, 1));
    ASSERT_EQ(soon.size(), 1u);
    EXPECT_EQ(soon[0].trackID, first->trackID());
    EXPECT_EQ(soon[0].asset, asset2);
    EXPECT_EQ(soon[0].start, MediaTime(1, 1));
    const auto both = reader.upcomingSources(frameTime(20), MediaTime(1, 1));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].asset, asset2);
    EXPECT_EQ(both[1].trackID, second->trackID());
    EXPECT_TRUE(both[1].reversed);
    EXPECT_EQ(both[1].sourceTime, MediaTime(2, 1));

    // Opened on another thread, as a player does, then handed over.
    for (const auto& source : both) {
        std::unique_ptr<AssetFrameReader> decoder;
        std::thread([&] { decoder = CompositionFrameReader::openAhead(source, reader.options().decoding); }).join();
        ASSERT_TRUE(decoder && decoder->isOpen());
        reader.adoptDecoder(source, std::move(decoder));
    }
    EXPECT_EQ(reader.openDecoderCount(), 3);
    EXPECT_TRUE(reader.upcomingSources(frameTime(20), MediaTime(1, 1)).empty());
    // Handing over a second decoder for an open source changes nothing.
    reader.adoptDecoder(both[0], CompositionFrameReader::openAhead(both[0], reader.options().decoding));
    EXPECT_EQ(reader.openDecoderCount(), 3);

    // The reads at the starts find their first frames decoded.
    const AssetFrameReader::Statistics before = reader.statistics();
    EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(30))), 0);
    EXPECT_EQ(test::frameNumber(reader.frame(second->trackID(), frameTime(45))), 59);
    EXPECT_EQ(reader.statistics().seeks, before.seeks);
    EXPECT_EQ(reader.statistics().framesDecoded, before.framesDecoded);
    // And read on from there.
    EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(31))), 1);
    EXPECT_EQ(test::frameNumber(reader.frame(second->trackID(), frameTime(46))), 58);
}

TEST_F(CompositionFrameReaderTest, IdleAndSurplusDecodersAreClosed)
{
    const auto asset2 = otherAsset();
    first->insertTimeRange(secs(0, 1), asset, 1, MediaTime::zero());
    first->insertTimeRange(secs(0, 1), asset2, 1, MediaTime(1, 1));
    // Each decoder let go is handed to the closer (a player's own thread),
    // not closed in the read.
    std::vector<std::unique_ptr<AssetFrameReader>> closed;
    const auto closer = [&closed](std::unique_ptr<AssetFrameReader> decoder) { closed.push_back(std::move(decoder)); };
    {
        CompositionFrameReader::Options options;
        options.maxOpenDecoders = 1;
        options.closeDecoder = closer;
        CompositionFrameReader reader(composition, options);
        EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(10))), 10);
        EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(40))), 10);
        EXPECT_EQ(reader.openDecoderCount(), 1);
        EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(11))), 11);
        EXPECT_EQ(reader.openDecoderCount(), 1);
        ASSERT_EQ(closed.size(), 2u);
        EXPECT_TRUE(closed[0] && closed[1]);
    }
    closed.clear();
    {
        CompositionFrameReader::Options options;
        options.idleTimeout = std::chrono::milliseconds(20);
        options.closeDecoder = closer;
        CompositionFrameReader reader(composition, options);
        reader.frame(first->trackID(), frameTime(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        reader.frame(first->trackID(), frameTime(40));
        EXPECT_EQ(reader.openDecoderCount(), 1);
        EXPECT_EQ(closed.size(), 1u);
        reader.closeAllDecoders();
        EXPECT_EQ(reader.openDecoderCount(), 0);
        EXPECT_EQ(closed.size(), 2u);
        // Those closed still count in what the reader decoded.
        EXPECT_EQ(reader.statistics().framesDecoded,
                  closed[0]->statistics().framesDecoded + closed[1]->statistics().framesDecoded);
    }
}

TEST_F(CompositionFrameReaderTest, ScrubsAroundAHeldTimeAreAnsweredWithoutDecoding)
{
    // The first track cuts at 1 s from source [0, 1) to source [2, 3)
    // played backwards; the second shows source [1.5, 2.5) at half speed
    // from 0.5 s.
    first->insertTimeRange(secs(0, 1), asset, 1, MediaTime::zero());
    first->insertTimeRange(secs(2, 1), asset, 1, MediaTime(1, 1), {.reversed = true, .duration = {}});
    second->insertTimeRange(secs(1.5, 1), asset, 1, MediaTime(1, 2), {.reversed = false, .duration = MediaTime(2, 1)});
    const std::vector<int32_t> tracks{first->trackID(), second->trackID()};

    // Composition frames within 0.5 s of the playhead at 1 s, in an order a
    // scrub might take, and what a reader that holds nothing reads there.
    std::vector<int> scrub;
    for (int f = 15; f <= 45; ++f)
        scrub.push_back(f);
    std::shuffle(scrub.begin(), scrub.end(), std::mt19937(3));
    CompositionFrameReader plain(composition);
    std::map<int32_t, std::vector<int>> expected;
    for (int32_t track : tracks)
        expected[track] = numbers(plain, track, scrub);

    CompositionFrameReader::Options options;
    options.heldSpan = MediaTime(1, 2);
    CompositionFrameReader reader(composition, options);
    reader.frames(tracks, MediaTime(1, 1));
    reader.holdAround(MediaTime(1, 1));
    int steps = 0;
    while (reader.holdNextFrame())
        ASSERT_LT(++steps, 1000);
    const int64_t decoded = reader.statistics().framesDecoded;
    for (int32_t track : tracks)
        EXPECT_EQ(numbers(reader, track, scrub), expected[track]) << track;
    EXPECT_EQ(reader.statistics().framesDecoded, decoded);
    EXPECT_EQ(reader.statistics().heldAnswers, int64_t(2 * scrub.size()));
    EXPECT_GT(reader.heldBytes(), 0u);

    // Holding around another time lets the frames held outside it go: the
    // first clip's among them.
    const std::size_t heldAtOne = reader.heldBytes();
    reader.holdAround(MediaTime(2, 1));
    EXPECT_LT(reader.heldBytes(), heldAtOne);
    EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(15))), 15);
    EXPECT_GT(reader.statistics().framesDecoded, decoded);
    reader.releaseHeldFrames();
    EXPECT_EQ(reader.heldBytes(), 0u);
}

TEST_F(CompositionFrameReaderTest, DecodersHoldingFramesStayOpenWhileIdle)
{
    const auto asset2 = otherAsset();
    first->insertTimeRange(secs(0, 1), asset, 1, MediaTime::zero());
    first->insertTimeRange(secs(0, 1), asset2, 1, MediaTime(2, 1));
    CompositionFrameReader::Options options;
    options.idleTimeout = std::chrono::milliseconds(20);
    options.heldSpan = MediaTime(1, 10);
    CompositionFrameReader reader(composition, options);
    reader.frame(first->trackID(), frameTime(10));
    reader.holdAround(frameTime(10));
    while (reader.holdNextFrame()) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), frameTime(70))), 10);
    EXPECT_EQ(reader.openDecoderCount(), 2) << "the paused playhead's decoder stays";
    reader.releaseHeldFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    reader.frame(first->trackID(), frameTime(71));
    EXPECT_EQ(reader.openDecoderCount(), 1);
}

TEST_F(CompositionFrameReaderTest, ARebuiltCompositionTakesOverDecodersAndHeldFrames)
{
    first->insertTimeRange(secs(0, 3), asset, 1, MediaTime::zero());
    CompositionFrameReader earlier(composition);
    EXPECT_EQ(test::frameNumber(earlier.frame(first->trackID(), frameTime(40))), 40);
    earlier.holdAround(frameTime(40));
    while (earlier.holdNextFrame()) {
    }

    // The same media on the same track, and something new on another.
    auto rebuilt = std::make_shared<MediaComposition>();
    CompositionTrack* track = rebuilt->addTrack(MediaType::video);
    track->insertTimeRange(secs(0, 3), asset, 1, MediaTime::zero());
    rebuilt->addTrack(MediaType::video)->insertTimeRange(secs(0, 1), asset, 1, MediaTime::zero());
    ASSERT_EQ(track->trackID(), first->trackID());
    CompositionFrameReader reader(rebuilt);
    reader.adoptDecoders(earlier);
    EXPECT_EQ(earlier.openDecoderCount(), 0);
    EXPECT_EQ(reader.openDecoderCount(), 1);
    const int64_t decoded = reader.statistics().framesDecoded;
    EXPECT_EQ(numbers(reader, track->trackID(), {40, 25, 55, 41}), (std::vector<int>{40, 25, 55, 41}));
    EXPECT_EQ(reader.statistics().framesDecoded, decoded);
}

TEST_F(CompositionFrameReaderTest, DecodersOfSourcesTheNewCompositionDoesNotShowCloseWhenItTakesOver)
{
    // What a draft switched away from held: its decoders (and the frames
    // held around its paused playhead) go with it, not once they have been
    // idle for a while.
    const std::shared_ptr<MediaAsset> other = otherAsset();
    first->insertTimeRange(secs(0, 3), asset, 1, MediaTime::zero());
    second->insertTimeRange(secs(0, 1), other, 1, MediaTime::zero());
    struct Case {
        const char* name;
        std::shared_ptr<MediaAsset> shownOnFirst; // by the new composition
        int kept;
    };
    const Case cases[] = {
        {"another project", otherAsset(), 0},
        {"one source left of two", asset, 1},
    };
    for (const Case& c : cases) {
        int closed = 0;
        CompositionFrameReader::Options options;
        options.closeDecoder = [&closed](std::unique_ptr<AssetFrameReader> decoder) { closed += decoder ? 1 : 0; };
        CompositionFrameReader earlier(composition, options);
        earlier.frames({first->trackID(), second->trackID()}, frameTime(10));
        earlier.holdAround(frameTime(10));
        while (earlier.holdNextFrame()) {
        }
        ASSERT_EQ(earlier.openDecoderCount(), 2);

        auto next = std::make_shared<MediaComposition>();
        next->addTrack(MediaType::video)->insertTimeRange(secs(0, 1), c.shownOnFirst, 1, MediaTime::zero());
        CompositionFrameReader reader(next, options);
        reader.adoptDecoders(earlier);
        EXPECT_EQ(reader.openDecoderCount(), c.kept) << c.name;
        EXPECT_EQ(closed, 2 - c.kept) << c.name;
        EXPECT_EQ(earlier.openDecoderCount(), 0) << c.name;
    }
}

// Clips from far into a screen recording (a transport stream whose only
// key frame is its first), read frame after frame as an export reads them:
// each frame is the source's, and the decoder reads on through each clip.
TEST_F(CompositionFrameReaderTest, ClipsFarFromTheOnlyKeyFrameOfATransportStream)
{
    test::TransportStreamVideo recording;
    recording.size = QSize(64, 36);
    recording.fps = 2;
    recording.seconds = 54; // frames 0 to 107
    recording.gop = 0;
    const auto screen = std::make_shared<MediaAsset>(test::fileUrl(test::transportStreamVideo(recording)));
    const MediaTime start = screen->track(1).timeRange.start;
    // Source frames 40 to 49, then 90 to 99.
    first->insertTimeRange(MediaTimeRange(start + MediaTime(20, 1), MediaTime(5, 1)), screen, 1, MediaTime::zero());
    first->insertTimeRange(MediaTimeRange(start + MediaTime(45, 1), MediaTime(5, 1)), screen, 1, MediaTime(5, 1));
    CompositionFrameReader reader(composition);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(test::frameNumber(reader.frame(first->trackID(), MediaTime(k, 2))), k < 10 ? 40 + k : 80 + k) << k;
    EXPECT_LE(reader.statistics().framesDecoded, 100 + 3) << "each frame decoded once, up to the last";
}

} // namespace
} // namespace olvo
