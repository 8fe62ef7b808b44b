/*
 * Checks the edit functions that change a Project in place, each given the id of the clip or
 * overlay to change. The tests build a small project, apply one or more edits, then compare
 * lengths, source positions and layers with worked values. Main-track edits are also checked
 * through the clip that follows, whose start must move so that no gap or overlap appears. Input
 * that can't be used has to leave the project as it was, which is tested against a copy taken
 * beforehand.
 */
#include "document/ProjectEdits.h"

#include "TimelineBuilders.h"

#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

using test::makeClip;
using test::makeOverlay;
using test::mainTrack;

using test::kNaN;
using test::kInf;

// Gives the same length for whichever asset is asked about. The value is captured by copy, so the
// lookup can outlive this call.
AssetDurationLookup knownDuration(double seconds)
{
    return [seconds](const QString&) { return std::optional<double>(seconds); };
}

// A lookup that exists but has no answer, which differs from passing an empty one: in the trim
// table the first holds a 3 s clip at 3 s, while the second lets it grow to 10 s.
const AssetDurationLookup kUnknown = [](const QString&) { return std::optional<double>(); };

TEST(ProjectEditsTest, TrimClipMovesAnEdgeWithinTheMedia)
{
    // Durations are timeline seconds and source starts are media seconds, so a clip uses duration
    // times speed of its media.
    struct Case {
        const char* name;
        double sourceStart;
        double speed;
        TrimEdge edge;
        double time; // seconds after the clip's start (the clip starts at 0)
        AssetDurationLookup media;
        double duration; // expected
        double newSourceStart;
    };
    // A trailing edge is capped by the media left after the source start: from 1 s in 5 s of
    // media, 4 s remain, which last 2 s at speed 2. A leading edge moves the source start by the
    // timeline distance times speed: 1 s at speed 2 takes 0.5 to 2.5 and leaves 2 of the 3 s.
    // Going earlier ends at media position 0, so a start of 0.5 can add only 0.5 s, giving 3.5.
    const Case cases[] = {
        {"trailing stops at the media's end", 1, 1, TrimEdge::trailing, 10, knownDuration(5), 4, 1},
        {"trailing without a known duration stays in the media range", 1, 1, TrimEdge::trailing, 10, kUnknown, 3, 1},
        {"shortening without a known duration", 1, 1, TrimEdge::trailing, 2, kUnknown, 2, 1},
        {"trailing without a lookup at all", 1, 1, TrimEdge::trailing, 10, {}, 10, 1},
        {"trailing at speed 2", 1, 2, TrimEdge::trailing, 10, knownDuration(5), 2, 1},
        {"trailing inside the media", 0, 1, TrimEdge::trailing, 2.5, knownDuration(5), 2.5, 0},
        {"trailing below 0.1 s changes nothing", 0, 1, TrimEdge::trailing, 0.05, knownDuration(5), 3, 0},
        {"media shorter than its start still keeps 0.1 s", 6, 1, TrimEdge::trailing, 2, knownDuration(5), 0.1, 6},
        {"a duration that is not a number counts as unknown", 0, 1, TrimEdge::trailing, 8, knownDuration(kNaN), 3,
         0},
        {"leading earlier than the first frame stops at 0", 0.5, 1, TrimEdge::leading, -1, kUnknown, 3.5, 0},
        {"leading later", 0.5, 1, TrimEdge::leading, 1, kUnknown, 2, 1.5},
        {"leading later at speed 2", 0.5, 2, TrimEdge::leading, 1, kUnknown, 2, 2.5},
        {"leading to under 0.1 s changes nothing", 0, 1, TrimEdge::leading, 2.95, kUnknown, 3, 0},
    };
    for (const auto& c : cases) {
        Project p;
        p.videoClips = {makeClip("a", 0, 3, c.sourceStart), makeClip("b", 3, 2)};
        p.videoClips[0].speed = c.speed;
        trimClip(p, p.videoClips[0].id, c.edge, c.time, c.media);
        EXPECT_DOUBLE_EQ(p.videoClips[0].timelineRange.duration, c.duration) << c.name;
        EXPECT_DOUBLE_EQ(p.videoClips[0].sourceStart, c.newSourceStart) << c.name;
        // Holds for leading trims too: the clip changes length and source start, yet stays at the
        // head of the track.
        EXPECT_EQ(p.videoClips[0].timelineRange.start, 0) << c.name;
        EXPECT_DOUBLE_EQ(p.videoClips[1].timelineRange.start, c.duration) << c.name << ": the track is rippled";
    }
}

TEST(ProjectEditsTest, SetClipSpeedKeepsTheStretchOfMediaAndRipples)
{
    Project p = mainTrack({4, 3});
    setClipSpeed(p, p.videoClips[0].id, 2);
    EXPECT_EQ(p.videoClips[0].timelineRange.duration, 2);
    EXPECT_EQ(p.videoClips[0].speed, 2);
    EXPECT_EQ(p.videoClips[0].sourceStart, 0);
    EXPECT_EQ(p.videoClips[1].timelineRange.start, 2);

    // Starts from the already changed clip: 2 s at speed 2 is still 4 s of media, which lasts 8 s
    // at speed 0.5.
    setClipSpeed(p, p.videoClips[0].id, 0.5);
    EXPECT_EQ(p.videoClips[0].timelineRange.duration, 8);
    EXPECT_EQ(p.videoClips[1].timelineRange.start, 8);
}

TEST(ProjectEditsTest, SpeedsThatAreNotFiniteAndAboveZeroChangeNothing)
{
    // A tiny speed would stretch the clip beyond any finite length.
    for (double speed : {0.0, -1.0, kNaN, kInf, -kInf, 1e-320}) {
        Project p = mainTrack({4, 3});
        const Project before = p;
        setClipSpeed(p, p.videoClips[0].id, speed);
        EXPECT_EQ(p, before) << speed;
    }
}

TEST(ProjectEditsTest, AClipWithAnUnusableSpeedIsNeverDividedBy)
{
    for (double speed : {0.0, -2.0, kNaN}) {
        Project p = mainTrack({4, 3});
        p.videoClips[0].speed = speed;
        // Only the range and asset are compared below, because a NaN speed is unequal even to
        // itself and would spoil a comparison of whole projects.
        const Project before = p;
        const QUuid id = p.videoClips[0].id;
        setClipSpeed(p, id, 2);
        trimClip(p, id, TrimEdge::trailing, 2, knownDuration(10));
        trimClip(p, id, TrimEdge::leading, 1, knownDuration(10));
        replaceClipMedia(p, id, QStringLiteral("other"), 2);
        EXPECT_EQ(p.videoClips[0].timelineRange, before.videoClips[0].timelineRange) << speed;
        EXPECT_EQ(p.videoClips[0].assetID, before.videoClips[0].assetID) << speed;
    }
}

TEST(ProjectEditsTest, NumbersThatAreNotFiniteAreRefused)
{
    for (double bad : {kNaN, kInf, -kInf}) {
        Project p = mainTrack({4, 3});
        const Project before = p;
        const QUuid id = p.videoClips[0].id;
        trimClip(p, id, TrimEdge::trailing, bad, kUnknown);
        trimClip(p, id, TrimEdge::leading, bad, kUnknown);
        replaceClipMedia(p, id, QStringLiteral("other"), bad);
        EXPECT_EQ(p, before) << bad;
    }
}

TEST(ProjectEditsTest, ReplaceClipMediaKeepsTheLengthUnlessTheMediaIsShorter)
{
    struct Case {
        double speed;
        double assetDuration;
        double duration;
    };
    // The new length is the smaller of the old 4 s and the media length divided by speed: 6 s at
    // speed 2 gives 3, while 10 s gives 5 and so keeps 4. Zero is accepted and yields an empty
    // clip, without the 0.1 s minimum that trimming keeps.
    const Case cases[] = {{1, 10, 4}, {1, 2.5, 2.5}, {2, 6, 3}, {2, 10, 4}, {1, 0, 0}};
    for (const auto& c : cases) {
        Project p = mainTrack({4, 3});
        VideoClip& clip = p.videoClips[0];
        clip.speed = c.speed;
        // A non-zero start shows that replacing resets it to 0, while direction, speed and
        // keyframes carry over.
        clip.sourceStart = 1.5;
        clip.isReversed = true;
        clip.transform.opacity.setKeyframe(0.5, 1);
        replaceClipMedia(p, clip.id, QStringLiteral("new"), c.assetDuration);
        const VideoClip& replaced = p.videoClips[0];
        EXPECT_EQ(replaced.assetID, QStringLiteral("new"));
        EXPECT_EQ(replaced.sourceStart, 0);
        EXPECT_DOUBLE_EQ(replaced.timelineRange.duration, c.duration) << c.speed << " " << c.assetDuration;
        EXPECT_TRUE(replaced.isReversed);
        EXPECT_EQ(replaced.speed, c.speed);
        EXPECT_EQ(replaced.transform.opacity.keyframes.size(), 1);
        EXPECT_DOUBLE_EQ(p.videoClips[1].timelineRange.start, c.duration);
    }

    Project p = mainTrack({4});
    const Project before = p;
    replaceClipMedia(p, p.videoClips[0].id, QStringLiteral("new"), -1);
    EXPECT_EQ(p, before) << "a negative media duration is refused";
}

TEST(ProjectEditsTest, MissingIdsChangeNothing)
{
    Project p = mainTrack({4});
    // A lone overlay on layer 2 would drop to layer 1 if layers were compacted, so this also
    // proves that an unknown id skips compaction.
    p.overlays = {makeOverlay(0, 2, 2)};
    const Project before = p;
    const QUuid stranger = QUuid::createUuid();
    setClipSpeed(p, stranger, 2);
    trimClip(p, stranger, TrimEdge::trailing, 1, kUnknown);
    replaceClipMedia(p, stranger, QStringLiteral("x"), 1);
    moveOverlayLayer(p, stranger, true);
    updateAudio(p, stranger, [](AudioClip& clip) { clip.volume = AnimatedNumber{0.0}; });
    applyTextEdit(p, stranger, true, [](TextOverlay& text) { text.fontSize = 1; });
    EXPECT_EQ(p, before);
}

TEST(ProjectEditsTest, MoveOverlayLayerStepsOneLayerThenCompacts)
{
    Project single;
    single.overlays = {makeOverlay(0, 2, 1)};
    moveOverlayLayer(single, single.overlays[0].id, false);
    EXPECT_EQ(single.overlays[0].layer, 1) << "never below layer 1";
    moveOverlayLayer(single, single.overlays[0].id, true);
    EXPECT_EQ(single.overlays[0].layer, 1) << "layer 2 alone is compacted back to 1";

    Project two;
    two.overlays = {makeOverlay(0, 2, 1), makeOverlay(0, 2, 2)};
    // Moving up gives layers 1 and 3, and compaction closes the gap to 1 and 2.
    moveOverlayLayer(two, two.overlays[1].id, true);
    EXPECT_EQ(two.overlays[0].layer, 1);
    EXPECT_EQ(two.overlays[1].layer, 2);
    moveOverlayLayer(two, two.overlays[1].id, false);
    // The first step down already put both overlays on layer 1, which they may share; this second
    // one stops at that floor.
    moveOverlayLayer(two, two.overlays[1].id, false);
    EXPECT_EQ(two.overlays[0].layer, 1);
    EXPECT_EQ(two.overlays[1].layer, 1);

    Project top;
    // Adding one to the largest layer number would overflow a signed integer, so the step has to
    // stay at the maximum before compaction brings it to 1.
    top.overlays = {makeOverlay(0, 2, std::numeric_limits<qint64>::max())};
    moveOverlayLayer(top, top.overlays[0].id, true);
    EXPECT_EQ(top.overlays[0].layer, 1) << "saturated, then compacted";
}

} // namespace
} // namespace olvo
