#include "platform/media/MediaComposition.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"

#include "platform/media/MediaTimes.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::at;
using test::secs;

class CompositionTrackTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::CountingVideo video;
        video.seconds = 3;
        video.toneHz = 440;
        asset = std::make_shared<MediaAsset>(test::fileUrl(test::countingVideo(video)));
        video_ = composition.addTrack(MediaType::video);
    }

    struct Expected {
        double targetStart;
        double targetDuration;
        double sourceStart = 0;
        double sourceDuration = -1; // below 0: empty time
    };
    void expectSegments(const std::vector<Expected>& expected, const char* name = "")
    {
        const auto& segments = video_->segments();
        ASSERT_EQ(segments.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(segments[i].target.start.seconds(), expected[i].targetStart, 1e-9) << name << " " << i;
            EXPECT_NEAR(segments[i].target.duration.seconds(), expected[i].targetDuration, 1e-9) << name << " " << i;
            EXPECT_EQ(segments[i].isEmpty(), expected[i].sourceDuration < 0) << name << " " << i;
            if (segments[i].isEmpty())
                continue;
            EXPECT_NEAR(segments[i].source.start.seconds(), expected[i].sourceStart, 1e-9) << name << " " << i;
            EXPECT_NEAR(segments[i].source.duration.seconds(), expected[i].sourceDuration, 1e-9) << name << " " << i;
        }
    }

    std::shared_ptr<MediaAsset> asset;
    MediaComposition composition;
    CompositionTrack* video_ = nullptr;
};

TEST_F(CompositionTrackTest, TracksAreNumberedInTheOrderAdded)
{
    CompositionTrack* second = composition.addTrack(MediaType::video);
    CompositionTrack* audio = composition.addTrack(MediaType::audio);
    EXPECT_EQ(video_->trackID(), 1);
    EXPECT_EQ(second->trackID(), 2);
    EXPECT_EQ(audio->trackID(), 3);
    EXPECT_EQ(composition.tracks(MediaType::video).size(), 2u);
    EXPECT_EQ(composition.track(3), audio);
    EXPECT_EQ(composition.track(4), nullptr);
    EXPECT_EQ(composition.duration(), MediaTime::zero());
}

TEST_F(CompositionTrackTest, InsertingLeavesGapsAndReplacesWhatItCovers)
{
    video_->insertTimeRange(secs(0, 3), asset, 1, at(0));
    video_->insertTimeRange(secs(0, 1), asset, 1, at(5));
    EXPECT_EQ(video_->segmentAt(at(4)), nullptr);
    EXPECT_EQ(video_->endTime(), at(6));
    EXPECT_EQ(composition.duration(), at(6));

    // Over the middle of the first: it is cut around the new one.
    video_->insertTimeRange(secs(2, 0.5), asset, 1, at(1));
    expectSegments({{0, 1, 0, 1}, {1, 0.5, 2, 0.5}, {1.5, 1.5, 1.5, 1.5}, {5, 1, 0, 1}});
    ASSERT_NE(video_->segmentAt(at(1.2)), nullptr);
    EXPECT_EQ(video_->segmentAt(at(1.2))->sourceTime(at(1.2)), at(2.2));
}

TEST_F(CompositionTrackTest, RefusesRangesThatAreNotValid)
{
    struct Case {
        const char* name;
        MediaTimeRange range;
        int32_t sourceTrack;
        MediaTime where;
        MediaTime duration;
        MediaTime tolerance;
        MediaError::Kind expected;
    };
    const MediaTime none;
    const MediaTime rounding = CompositionTrack::roundingTolerance;
    const Case cases[] = {
        {"empty", secs(1, 0), 1, at(0), none, rounding, MediaError::Kind::invalidTimeRange},
        {"invalid", MediaTimeRange(), 1, at(0), none, rounding, MediaError::Kind::invalidTimeRange},
        {"negative place", secs(0, 1), 1, at(-1), none, rounding, MediaError::Kind::invalidTimeRange},
        {"zero duration", secs(0, 1), 1, at(0), at(0), rounding, MediaError::Kind::invalidTimeRange},
        {"negative tolerance", secs(0, 1), 1, at(0), none, at(-0.1), MediaError::Kind::invalidTimeRange},
        {"no tolerance", secs(0, 1), 1, at(0), none, none, MediaError::Kind::invalidTimeRange},
        {"audio into video", secs(0, 1), 2, at(0), none, rounding, MediaError::Kind::noSuchTrack},
        {"no such track", secs(0, 1), 7, at(0), none, rounding, MediaError::Kind::noSuchTrack},
    };
    for (const Case& c : cases) {
        try {
            video_->insertTimeRange(c.range, asset, c.sourceTrack, c.where, {.reversed = false, .duration = c.duration},
                c.tolerance);
            ADD_FAILURE() << c.name << " was inserted";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), c.expected) << c.name << ": " << e.what();
        }
    }
    EXPECT_TRUE(video_->segments().empty());
}

TEST_F(CompositionTrackTest, TakesThePartOfARangeItsMediaHasAndLeavesTheRestEmpty)
{
    // The picture lies over [0, 3) of the asset.
    struct Case {
        const char* name;
        MediaTimeRange range;
        MediaTime where;
        bool reversed;
        MediaTime duration; // invalid: the range's own
        MediaTime tolerance;
        std::vector<Expected> expected;
    };
    const MediaTime own;
    const MediaTime rounding = CompositionTrack::roundingTolerance;
    const MediaTime frame(1, 30);
    const Case cases[] = {
        {"inside", secs(1, 1), at(0), false, own, rounding, {{0, 1, 1, 1}}},
        {"past the end", secs(2, 2), at(0), false, own, rounding, {{0, 1, 2, 1}, {1, 1}}},
        {"before the start", secs(-0.5, 1), at(1), false, own, rounding, {{1, 0.5}, {1.5, 0.5, 0, 0.5}}},
        {"over both ends", secs(-1, 5), at(0), false, own, rounding, {{0, 1}, {1, 3, 0, 3}, {4, 1}}},
        {"wholly past the end", secs(4, 1), at(2), false, own, rounding, {{2, 1}}},
        {"wholly before the start", secs(-2, 1), at(0), false, own, rounding, {{0, 1}}},
        // Backwards the first instant shows the range's end, which is missing.
        {"reversed past the end", secs(2, 2), at(0), true, own, rounding, {{0, 1}, {1, 1, 2, 1}}},
        // Four source seconds in two timeline seconds: the media's one
        // second takes half a second.
        {"twice as fast past the end", secs(2, 4), at(0), false, at(2), rounding, {{0, 0.5, 2, 1}, {0.5, 1.5}}},
        {"half as fast before the start", secs(-1, 2), at(0), false, at(4), rounding, {{0, 2}, {2, 2, 0, 1}}},
        // Within the tolerance the range stays whole: reading shows the edge frame.
        {"within the rounding", MediaTimeRange(at(2), MediaTime(601, 600)), at(0), false, own, rounding,
            {{0, 601 / 600.0, 2, 601 / 600.0}}},
        {"within a frame", secs(-0.03, 1), at(0), false, own, frame, {{0, 1, -0.03, 1}}},
        {"beyond a frame", secs(2, 1.05), at(0), false, own, frame, {{0, 1, 2, 1}, {1, 0.05}}},
        {"no tolerance", MediaTimeRange(at(2), MediaTime(601, 600)), at(0), false, own, at(0),
            {{0, 1, 2, 1}, {1, 1 / 600.0}}},
    };
    for (const Case& c : cases) {
        MediaComposition fresh;
        video_ = fresh.addTrack(MediaType::video);
        video_->insertTimeRange(c.range, asset, 1, c.where, {.reversed = c.reversed, .duration = c.duration}, c.tolerance);
        expectSegments(c.expected, c.name);
        // The empty time counts towards the track's length.
        const MediaTime length = c.duration.isValid() ? c.duration : c.range.duration;
        EXPECT_EQ(video_->endTime(), c.where + length) << c.name;
        EXPECT_EQ(fresh.duration(), c.where + length) << c.name;
    }
}

TEST_F(CompositionTrackTest, EmptyTimeIsReplacedCutAndScaledLikeMedia)
{
    video_->insertTimeRange(secs(2, 2), asset, 1, at(0)); // media [0, 1), empty [1, 2)
    const CompositionTrackSegment* missing = video_->segmentAt(at(1.5));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isEmpty());
    EXPECT_EQ(video_->segmentAt(at(2)), nullptr);

    // Media placed over the middle of the empty time cuts it.
    video_->insertTimeRange(secs(0, 0.5), asset, 1, at(1.25));
    expectSegments({{0, 1, 2, 1}, {1, 0.25}, {1.25, 0.5, 0, 0.5}, {1.75, 0.25}});
    // Twice as slow from 1.5 s: the empty end doubles and the track grows.
    video_->scaleTimeRange(secs(1.5, 0.5), at(1));
    expectSegments({{0, 1, 2, 1}, {1, 0.25}, {1.25, 0.25, 0, 0.25}, {1.5, 0.5, 0.25, 0.25}, {2, 0.5}});
    EXPECT_EQ(video_->endTime(), at(2.5));
}

TEST_F(CompositionTrackTest, ScalingChangesSpeedAndMovesWhatFollows)
{
    video_->insertTimeRange(secs(0, 2), asset, 1, at(1));
    video_->insertTimeRange(secs(2, 1), asset, 1, at(3));
    // Double speed: two source seconds in one.
    video_->scaleTimeRange(secs(1, 2), at(1));
    expectSegments({{1, 1, 0, 2}, {2, 1, 2, 1}});
    EXPECT_EQ(video_->segments()[0].sourceTime(at(1.5)), at(1));

    // A range that cuts segments splits them at its edges.
    video_->scaleTimeRange(secs(1.5, 1), at(2));
    expectSegments({{1, 0.5, 0, 1}, {1.5, 1, 1, 1}, {2.5, 1, 2, 0.5}, {3.5, 0.5, 2.5, 0.5}});
    EXPECT_EQ(video_->endTime(), at(4));

    // Placed at a length of its own: nothing after it moves.
    video_->insertTimeRange(secs(0, 1), asset, 1, at(0), {.duration = at(0.5)});
    expectSegments({{0, 0.5, 0, 1}, {1, 0.5, 0, 1}, {1.5, 1, 1, 1}, {2.5, 1, 2, 0.5}, {3.5, 0.5, 2.5, 0.5}});
    EXPECT_THROW(video_->insertTimeRange(secs(0, 1), asset, 1, at(0), {.duration = at(0)}), MediaError);

    EXPECT_THROW(video_->scaleTimeRange(secs(0, 0), at(1)), MediaError);
    EXPECT_THROW(video_->scaleTimeRange(secs(0, 1), at(0)), MediaError);
}

TEST_F(CompositionTrackTest, ReversedSegmentsMapBackwards)
{
    video_->insertTimeRange(secs(1, 2), asset, 1, at(0), {.reversed = true, .duration = {}});
    const CompositionTrackSegment& s = video_->segments().at(0);
    EXPECT_EQ(s.sourceTime(at(0)), at(3));
    EXPECT_EQ(s.sourceTime(at(0.5)), at(2.5));
    // Cutting a reversed segment keeps each part's own source stretch.
    video_->insertTimeRange(secs(0, 0.5), asset, 1, at(0.5));
    const auto& parts = video_->segments();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].source, secs(2.5, 0.5));
    EXPECT_EQ(parts[2].source, secs(1, 1));
    EXPECT_TRUE(parts[2].reversed);
    EXPECT_EQ(parts[2].sourceTime(at(1)), at(2));
}

TEST_F(CompositionTrackTest, OddSpeedsKeepExactEdges)
{
    // 1 s of source in 0.7 s, then 2.1 s of source in 3 s.
    video_->insertTimeRange(secs(0, 1), asset, 1, at(0));
    video_->scaleTimeRange(secs(0, 1), at(0.7));
    video_->insertTimeRange(secs(0.5, 2.1), asset, 1, at(0.7));
    video_->scaleTimeRange(secs(0.7, 2.1), at(3));
    expectSegments({{0, 0.7, 0, 1}, {0.7, 3, 0.5, 2.1}});
    EXPECT_NEAR(video_->segments()[1].sourceTime(at(2.2)).seconds(), 0.5 + 1.5 * 0.7, 1e-9);
}

} // namespace
} // namespace olvo
