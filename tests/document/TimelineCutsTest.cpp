/*
 * Each test builds a small project in memory, cuts a span of timeline time out of it and compares
 * what remains with times worked out by hand. Cutting changes the project in place and closes the
 * gap, so later items move earlier by the length of the cut. Two tests call clipPiecesOutside
 * directly, which returns the remaining pieces of one clip and leaves them at their old times. The
 * cases separate items that are split in two (clips, overlays, extracted audio) from those that
 * stay whole and get shorter (other audio, texts, stickers).
 */
#include "document/TimelineCuts.h"

#include "TimelineBuilders.h"

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

using test::mainTrack;
using test::makeAudio;
using test::makeClip;
using test::makeOverlay;
using test::makeSticker;
using test::makeText;

// Sums such as 5.97 - 3 are not exact in binary floating point, so computed times are compared
// within this margin.
constexpr double kTolerance = 1e-9;

// The argument is copied first, so an expression with side effects runs once. The loop that runs
// once makes the macro a single statement, and being a macro rather than a function it reports
// failures at the line of the test.
#define EXPECT_RANGE(actual, s, d)                                                                                     \
    do {                                                                                                               \
        const TimeRange r_ = (actual);                                                                                 \
        EXPECT_NEAR(r_.start, (s), kTolerance);                                                                        \
        EXPECT_NEAR(r_.duration, (d), kTolerance);                                                                     \
    } while (false)

// The worked example: A 0–5 and B 5–10 (5 s of media from 0 each), texts at
// 7–9 and 5–7, music 0–10, and a cut from 4 to 6.
TEST(TimelineCutsTest, TheWorkedExample)
{
    // A loses its last second and B its first, so B's remaining 4 s land at 4, where A now ends.
    Project p = mainTrack({5, 5});
    // The value comes first and the time second: scale 2 at 3 s of clip time.
    p.videoClips[1].transform.scale.setKeyframe(2, 3);
    p.textOverlays = {makeText(7, 2), makeText(5, 2)};
    for (auto& text : p.textOverlays)
        text.followsClips = false;
    p.audioClips = {makeAudio(0, 10)};
    // Copies, because the cut changes the project's own clips and the ids are compared afterwards.
    const VideoClip a = p.videoClips[0];
    const VideoClip b = p.videoClips[1];

    removeCutRange(p, 4, 6);
    ASSERT_EQ(p.videoClips.size(), 2);
    EXPECT_EQ(p.videoClips[0].id, a.id);
    EXPECT_RANGE(p.videoClips[0].timelineRange, 0, 4);
    EXPECT_EQ(p.videoClips[0].sourceStart, 0);
    const VideoClip& tail = p.videoClips[1];
    EXPECT_EQ(tail.id, b.id) << "no head piece was made of B";
    EXPECT_RANGE(tail.timelineRange, 4, 4);
    // One second was cut from B's head, so its media starts at 1 instead of 0.
    EXPECT_DOUBLE_EQ(tail.sourceStart, 1);
    // B's start is now a cut edge, and a piece that lost its head comes in without a transition.
    EXPECT_EQ(tail.transitionIn, (Transition{TransitionKind::none, 0.4}));
    // Keyframe times count from the clip's start. That start moved 1 s into the media, so 3
    // becomes 2 and the keyframe stays on the same frame.
    EXPECT_DOUBLE_EQ(tail.transform.scale.keyframes[0].time, 2);
    // 7–9 lies wholly after the cut and moves by its 2 s.
    EXPECT_RANGE(p.textOverlays[0].timelineRange, 5, 2);
    // 5–7 loses the second up to 6, and what is left moves to the start of the cut at 4.
    EXPECT_RANGE(p.textOverlays[1].timelineRange, 4, 1);
    // Music stays one clip and loses 2 s of length, with its media still starting at 0.
    EXPECT_RANGE(p.audioClips[0].timelineRange, 0, 8);
    EXPECT_EQ(p.audioClips[0].sourceStart, 0);
}

TEST(TimelineCutsTest, PiecesOfAClip)
{
    // The expected pieces are in the timeline's original times: clipPiecesOutside leaves the gap
    // open, so a tail after a cut of 3–4 still starts at 4. The sources are the media times at
    // which each piece starts, the lowest one even when the clip plays in reverse.
    struct Case {
        const char* name;
        double a;
        double b;
        bool reversed;
        QList<TimeRange> pieces;
        QList<double> sources;
    };
    // A clip from 2 to 6 showing media from 10 at speed 2.
    const Case cases[] = {
        {"span before", 0, 2, false, {{2, 4}}, {10}},
        {"span after", 6, 7, false, {{2, 4}}, {10}},
        {"span inside", 3, 4, false, {{2, 1}, {4, 2}}, {10, 14}},
        {"span inside, reversed", 3, 4, true, {{2, 1}, {4, 2}}, {16, 10}},
        {"span over the head", 1, 3, false, {{3, 3}}, {12}},
        {"span over the tail", 5, 9, false, {{2, 3}}, {10}},
        {"span over the tail, reversed", 5, 9, true, {{2, 3}}, {12}},
        {"a head of 0.03 s goes too", 2.03, 3, false, {{3, 3}}, {12}},
        {"a head of 0.05 s stays", 2.05, 3, false, {{2, 0.05}, {3, 3}}, {10, 12}},
        {"a tail of 0.03 s goes too", 3, 5.97, false, {{2, 1}}, {10}},
        {"span over everything", 1, 7, false, {}, {}},
    };
    for (const auto& c : cases) {
        // Four seconds at speed 2 cover media 10–18. Forwards, a tail from 4 has skipped 2 s of
        // timeline, which is 4 s of media, and starts at 14. In reverse the clip runs from 18 down
        // to 10, so the head 2–3 shows 18–16 and has source 16, while the tail 4–6 shows 14–10 and
        // has source 10.
        VideoClip clip = makeClip("x", 2, 4, 10);
        clip.speed = 2;
        clip.isReversed = c.reversed;
        const QList<VideoClip> pieces = clipPiecesOutside(clip, c.a, c.b);
        // Stops here on a wrong count, since the loop below indexes the expected lists by the
        // actual pieces.
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.name;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_RANGE(pieces[i].timelineRange, c.pieces[i].start, c.pieces[i].duration);
            EXPECT_NEAR(pieces[i].sourceStart, c.sources[i], kTolerance) << c.name << " #" << i;
        }
        // The first remaining piece keeps the clip's id even when it is the tail, as when the span
        // covers the head.
        if (!pieces.isEmpty()) {
            EXPECT_EQ(pieces[0].id, clip.id) << c.name;
        }
        // A second piece needs an id of its own, or two clips of one project would share one.
        if (pieces.size() == 2) {
            EXPECT_NE(pieces[1].id, clip.id) << c.name;
        }
    }
}

TEST(TimelineCutsTest, TheTailPieceKeepsItsAnimationOnTheSameFramesTheFilterIncluded)
{
    // The cut from 3 to 5 leaves a head of 0–3 and a tail of 5–10. The keyframes lie on both sides
    // of the cut, so the tail's values depend on some that come before its own start.
    VideoClip clip = makeClip("x", 0, 10);
    clip.transitionIn = Transition{TransitionKind::whipPan, 1};
    clip.transform.opacity.setKeyframe(0.1, 1);
    clip.transform.opacity.setKeyframe(0.9, 8);
    clip.mask.center.setKeyframe(Point{0.2, 0.2}, 7);
    clip.filter = Filter{QStringLiteral("noir"), AnimatedNumber{1.0}};
    clip.filter->intensity.setKeyframe(0.2, 2);
    clip.filter->intensity.setKeyframe(0.8, 9);

    const QList<VideoClip> pieces = clipPiecesOutside(clip, 3, 5);
    ASSERT_EQ(pieces.size(), 2);
    const VideoClip& head = pieces[0];
    const VideoClip& tail = pieces[1];
    EXPECT_EQ(head.transitionIn, clip.transitionIn);
    // The head starts where the clip did, so its keyframes need no shift, and the one at 8 s stays
    // although the head ends at 3.
    EXPECT_EQ(head.transform, clip.transform);
    EXPECT_EQ(head.filter, clip.filter);
    EXPECT_EQ(tail.transitionIn, (Transition{TransitionKind::none, 0.4}));
    // 1 - 5 = -4. Without this keyframe the tail would have nothing to interpolate from before the
    // one at 3, and its opacity would jump at the cut.
    EXPECT_EQ(tail.transform.opacity.keyframes[0].time, -4) << "negative times are kept";
    EXPECT_EQ(tail.transform.opacity.keyframes[1].time, 3);
    EXPECT_EQ(tail.mask.center.keyframes[0].time, 2);
    // Every media frame that remains keeps its opacity and filter intensity.
    for (double u = 0; u < 5; u += 0.25) {
        const double before = 5 + u; // clip time in the original
        EXPECT_DOUBLE_EQ(tail.transform.opacity.value(u), clip.transform.opacity.value(before)) << u;
        EXPECT_DOUBLE_EQ(tail.filterIntensity().value(u), clip.filterIntensity().value(before)) << u;
    }
}

TEST(TimelineCutsTest, OverlaysAreCutIntoOverlaysOnTheSameLayer)
{
    Project p = mainTrack({20});
    // In order: 2–8 across the cut, 10–12 after it, 0–1 before it and 4–5 inside it. The result
    // keeps this order, with the new tail directly behind its head.
    p.overlays = {makeOverlay(2, 6, 3), makeOverlay(10, 2, 1), makeOverlay(0, 1, 2), makeOverlay(4, 1, 1)};
    const OverlayClip across = p.overlays[0];
    removeCutRange(p, 4, 6);
    ASSERT_EQ(p.overlays.size(), 4) << "one across the cut becomes two, one inside it goes";
    EXPECT_EQ(p.overlays[0].id, across.id);
    EXPECT_EQ(p.overlays[0].video.id, across.video.id);
    EXPECT_RANGE(p.overlays[0].video.timelineRange, 2, 2);
    EXPECT_NE(p.overlays[1].id, across.id);
    // An overlay has an id and so does the clip within it; the tail needs both to be new.
    EXPECT_NE(p.overlays[1].video.id, across.video.id);
    EXPECT_EQ(p.overlays[1].layer, 3);
    EXPECT_RANGE(p.overlays[1].video.timelineRange, 4, 2);
    // The tail begins at 6 on the old timeline, 4 s into an overlay that started at 2.
    EXPECT_DOUBLE_EQ(p.overlays[1].video.sourceStart, 4);
    EXPECT_RANGE(p.overlays[2].video.timelineRange, 8, 2);
    EXPECT_RANGE(p.overlays[3].video.timelineRange, 0, 1);
}

TEST(TimelineCutsTest, MusicAndVoiceoversAreShortenedNotSplit)
{
    // The media start moves only when the head is cut, and then by the lost time multiplied by the
    // speed: 5–10 loses 1 s, so 1 + 1 * 2 = 3. A clip across the cut keeps its start and gives up
    // media at its end instead. With 0.05 s lost, the start becomes 1.1.
    struct Case {
        const char* name;
        TimeRange clip;
        bool kept;
        TimeRange after;
        double sourceStart;
    };
    // Each clip's media starts at 1 and plays at speed 2; the cut is 4–6.
    const Case cases[] = {
        {"across the cut", {2, 6}, true, {2, 4}, 1},
        {"head in the cut", {5, 5}, true, {4, 4}, 3},
        {"tail in the cut", {1, 4}, true, {1, 3}, 1},
        {"inside the cut", {4.5, 1}, false, {}, 0},
        {"keeps 0.04 s", {5.96, 0.08}, false, {}, 0},
        {"keeps 0.05 s", {5.95, 0.1}, true, {4, 0.05}, 1.1},
        {"after the cut", {7, 1}, true, {5, 1}, 1},
        {"before the cut", {0, 4}, true, {0, 4}, 1},
    };
    for (AudioKind kind : {AudioKind::music, AudioKind::voiceover, AudioKind::soundEffect}) {
        for (const auto& c : cases) {
            // There is no main track here: audio is cut the same way without any clips.
            Project p;
            AudioClip clip = makeAudio(c.clip.start, c.clip.duration, 2, kind);
            clip.sourceStart = 1;
            clip.speed = 2;
            clip.fadeIn = 0.5;
            clip.volume.setKeyframe(0.5, 3);
            p.audioClips = {clip};
            removeCutRange(p, 4, 6);
            ASSERT_EQ(p.audioClips.size(), c.kept ? 1 : 0) << c.name;
            if (!c.kept)
                continue;
            const AudioClip& after = p.audioClips[0];
            EXPECT_RANGE(after.timelineRange, c.after.start, c.after.duration);
            EXPECT_NEAR(after.sourceStart, c.sourceStart, kTolerance) << c.name;
            EXPECT_EQ(after.id, clip.id) << c.name;
            // Unlike in clips and extracted audio, the keyframe stays at 3 s of clip time even
            // when the head was cut.
            EXPECT_EQ(after.volume, clip.volume) << c.name << ": volume keyframes stay";
            EXPECT_EQ(after.fadeIn, 0.5) << c.name;
            EXPECT_EQ(after.lane, 2) << c.name;
        }
    }
}

TEST(TimelineCutsTest, ExtractedAudioIsCutLikeItsVideo)
{
    // The clip's own sound on an audio lane, beside the clip it came from.
    Project p = mainTrack({10});
    // This reference is used up to the cut and not after it, because the cut rebuilds or grows the
    // list it points into.
    VideoClip& video = p.videoClips[0];
    video.sourceStart = 1;
    video.volume.setKeyframe(0.2, 7);
    AudioClip sound = makeAudio(0, 10, 0, AudioKind::extracted);
    sound.sourceStart = 1;
    sound.fadeIn = 0.3;
    sound.fadeOut = 0.6;
    sound.volume.setKeyframe(0.2, 7);
    p.audioClips = {sound};

    // Both split into 0–3 with media from 1 and 3–8 with media from 6. The tail's volume keyframe
    // moves from 7 to 2.
    removeCutRange(p, 3, 5);
    ASSERT_EQ(p.videoClips.size(), 2);
    ASSERT_EQ(p.audioClips.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const VideoClip& v = p.videoClips[i];
        const AudioClip& a = p.audioClips[i];
        // Compared exactly, without a tolerance: sound and picture must go through the same
        // arithmetic to stay in step.
        EXPECT_EQ(a.timelineRange, v.timelineRange) << i;
        EXPECT_DOUBLE_EQ(a.sourceStart, v.sourceStart) << i;
        EXPECT_EQ(a.volume.keyframes.size(), 1);
        EXPECT_DOUBLE_EQ(a.volume.keyframes[0].time, v.volume.keyframes[0].time) << i;
        EXPECT_EQ(a.kind, AudioKind::extracted);
    }
    EXPECT_EQ(p.audioClips[0].id, sound.id);
    EXPECT_NE(p.audioClips[1].id, sound.id);
    EXPECT_EQ(p.audioClips[0].fadeIn, 0.3);
    // Each fade stays with the outer end it belongs to. A fade at the cut would make a dip in
    // sound that should run straight on.
    EXPECT_EQ(p.audioClips[0].fadeOut, 0) << "no fade at the cut";
    EXPECT_EQ(p.audioClips[1].fadeIn, 0) << "no fade at the cut";
    EXPECT_EQ(p.audioClips[1].fadeOut, 0.6);

    Project q;
    // The first lies at 2–4, inside the cut of 1–5; the second moves from 7 to 3.
    q.audioClips = {makeAudio(2, 2, 0, AudioKind::extracted), makeAudio(7, 1, 0, AudioKind::extracted)};
    removeCutRange(q, 1, 5);
    ASSERT_EQ(q.audioClips.size(), 1) << "inside the cut it goes";
    EXPECT_RANGE(q.audioClips[0].timelineRange, 3, 1);
}

TEST(TimelineCutsTest, TextsAndStickersAreMovedShortenedOrRemoved)
{
    // The cut is 4–6. An item across it, such as 3–7, becomes one shorter item of 3–5 and is not
    // split, and one that keeps just 0.03 s is removed.
    struct Case {
        const char* name;
        TimeRange item;
        bool kept;
        TimeRange after;
    };
    const Case cases[] = {
        {"starts inside, ends after", {5, 3}, true, {4, 2}},
        {"keeps 0.03 s", {5, 1.03}, false, {}},
        {"across", {3, 4}, true, {3, 2}},
        {"ends inside", {2, 3}, true, {2, 2}},
        {"inside", {4, 2}, false, {}},
        {"after", {8, 1}, true, {6, 1}},
        {"touching the end before the cut", {2, 2}, true, {2, 2}},
    };
    for (const auto& c : cases) {
        Project p;
        // The text and the sticker get the same range, so one table checks both kinds.
        p.textOverlays = {makeText(c.item.start, c.item.duration, true)};
        p.textOverlays[0].followsClips = false;
        p.textOverlays[0].captionSource = QStringLiteral("words");
        p.textOverlays[0].lane = 4;
        p.stickers = {makeSticker(c.item.start, c.item.duration)};
        removeCutRange(p, 4, 6);
        ASSERT_EQ(p.textOverlays.size(), c.kept ? 1 : 0) << c.name;
        ASSERT_EQ(p.stickers.size(), c.kept ? 1 : 0) << c.name;
        if (!c.kept)
            continue;
        EXPECT_RANGE(p.textOverlays[0].timelineRange, c.after.start, c.after.duration);
        EXPECT_RANGE(p.stickers[0].timelineRange, c.after.start, c.after.duration);
        EXPECT_EQ(p.textOverlays[0].captionSource, QStringLiteral("words")) << c.name;
        EXPECT_EQ(p.textOverlays[0].lane, 4) << c.name;
    }
}

TEST(TimelineCutsTest, ACutBeyondTheMainTrackMovesLaterItemsByItsWholeLength)
{
    // The main track ends at 5, so it loses only 1 s to the cut of 4–8. The items at 9 still move
    // by the full 4 s, to 5.
    Project p = mainTrack({5});
    p.audioClips = {makeAudio(9, 1)};
    p.stickers = {makeSticker(9, 1)};
    removeCutRange(p, 4, 8);
    EXPECT_RANGE(p.videoClips[0].timelineRange, 0, 4);
    EXPECT_RANGE(p.audioClips[0].timelineRange, 5, 1);
    EXPECT_RANGE(p.stickers[0].timelineRange, 5, 1);
}

TEST(TimelineCutsTest, SeveralRangesAreNormalisedAndCutLatestFirst)
{
    // Each call starts from a fresh project, so the results differ only by the ranges given.
    const auto cut = [](const QList<TimeRange>& ranges) {
        Project p = mainTrack({10});
        p.textOverlays = {makeText(8, 1)};
        p.textOverlays[0].followsClips = false;
        removeCutRanges(p, ranges);
        return p;
    };
    // Collects times alone, which makes separately built projects comparable whatever ids their
    // pieces have.
    const auto shape = [](const Project& p) {
        QList<TimeRange> ranges;
        for (const auto& clip : p.videoClips)
            ranges.append(clip.timelineRange);
        ranges.append(p.textOverlays[0].timelineRange);
        return ranges;
    };

    // 1–2 and 2.01–3 merge into 1–3, so the second clip starts at 1 with media from 3.
    const Project merged = cut({{1, 1}, {2.01, 0.99}});
    ASSERT_EQ(merged.videoClips.size(), 2) << "ranges 0.01 s apart are one cut";
    EXPECT_RANGE(merged.videoClips[1].timelineRange, 1, 7);
    EXPECT_DOUBLE_EQ(merged.videoClips[1].sourceStart, 3);

    // The 0.05 s between the ranges is long enough to survive as a clip of its own.
    const Project apart = cut({{1, 1}, {2.05, 0.95}});
    EXPECT_EQ(apart.videoClips.size(), 3) << "0.05 s apart they are two";

    const Project sorted = cut({{1, 1}, {3, 2}});
    // Ranges are in the times of the uncut timeline. Cutting 1–2 first would move the span 3–5 to
    // 2–4, hence the latest goes first, in whatever order they are given.
    EXPECT_EQ(shape(cut({{3, 2}, {1, 1}})), shape(sorted));
    // 3.5–5 extends 3–4 to 3–5, and 1.2–1.7 already lies within 1–2.
    EXPECT_EQ(shape(cut({{3, 1}, {1, 1}, {3.5, 1.5}, {1.2, 0.5}})), shape(sorted));
    EXPECT_RANGE(sorted.textOverlays[0].timelineRange, 5, 1);

    Project untouched = mainTrack({10});
    const Project before = untouched;
    // A range that is too short, one without a valid duration and one without a finite end each
    // leave the project exactly as it was.
    removeCutRanges(untouched, {{1, 0.01}, {2, std::numeric_limits<double>::quiet_NaN()}});
    removeCutRange(untouched, 3, std::numeric_limits<double>::infinity());
    EXPECT_EQ(untouched, before);
}

} // namespace
} // namespace olvo
