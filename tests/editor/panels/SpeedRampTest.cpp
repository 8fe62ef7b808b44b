// Speed ramps and the project edits of the panels: the segments a ramp makes
// of a clip (shares of the footage, speeds, lengths, transitions), what is
// refused, and the edits of the magic and overlay panels.
#include "document/Lanes.h"
#include "editor/panels/PanelProjectEdits.h"
#include "editor/panels/SpeedRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

// Builds projects as plain data, applies an edit to them in place and compares the result with
// numbers worked out by hand; no panel or store takes part. A clip's duration is its length on the
// timeline, so the footage it covers is duration times speed. A ramp divides that footage into
// shares and plays each at the speed of its segment, which gives a length of share divided by
// speed. The clips made here start at 0, and trackAround relies on rippleMainTrack to lay them end
// to end. A refused edit gives no result to check, so those tests compare whole projects.
VideoClip clipOf(double duration, double speed, double sourceStart = 0)
{
    VideoClip clip;
    clip.assetID = QStringLiteral("file:///media/a.mp4");
    clip.timelineRange = {0, duration};
    clip.speed = speed;
    clip.sourceStart = sourceStart;
    return clip;
}

// A main track of the clip under test between a 3 s clip before it and a 2 s
// clip after it.
Project trackAround(const VideoClip& clip)
{
    Project project = Project::makeNew();
    project.videoClips.append(clipOf(3, 1));
    project.videoClips.append(clip);
    project.videoClips.append(clipOf(2, 1));
    // Gives the clips their places: the clip under test is at index 1 and starts at 3 s, and the
    // last one starts where it ends.
    project.rippleMainTrack();
    return project;
}

TEST(SpeedRampTest, TheRampTables)
{
    struct Row {
        SpeedRamp ramp;
        const char* raw;
        const char* title;
        const char* symbol;
        // Seconds of timeline for each second of footage, the sum of portion divided by speed.
        // Montage has portions 0.3, 0.4 and 0.3 at 2x, 0.5x and 2x: 0.15 + 0.8 + 0.15 = 1.1.
        double lengthFactor;
    };
    const Row rows[] = {
        {SpeedRamp::montage, "montage", "Montage", "waveform.path", 1.1},
        {SpeedRamp::bullet, "bullet", "Bullet", "bolt", 2.125},
        {SpeedRamp::jumpIn, "jumpIn", "Jump in", "arrow.down.right", 0.7667},
        {SpeedRamp::jumpOut, "jumpOut", "Jump out", "arrow.up.right", 0.7667},
        {SpeedRamp::heroBeat, "heroBeat", "Hero", "star.circle", 1.1333},
    };
    // A ramp added to the enum without a row here fails at this point, before the loop compares
    // the two lists by index.
    ASSERT_EQ(allCases<SpeedRamp>().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allCases<SpeedRamp>()[i], row.ramp);
        EXPECT_EQ(rawValue(row.ramp), row.raw);
        EXPECT_EQ(speedRampTitle(row.ramp), row.title);
        EXPECT_EQ(speedRampSystemImage(row.ramp), row.symbol);
        double portions = 0;
        double length = 0;
        for (const SpeedRampSegment& segment : speedRampSegments(row.ramp)) {
            portions += segment.portion;
            length += segment.portion / segment.speed;
        }
        // The shares have to add up to the whole, or a ramp would drop footage or run past the
        // clip's end.
        EXPECT_NEAR(portions, 1, 1e-12) << row.raw;
        // The expected factors are written with four decimals at most, hence the wider tolerance.
        EXPECT_NEAR(length, row.lengthFactor, 1e-4) << row.raw;
    }
}

TEST(SpeedRampTest, SegmentsOfAClip)
{
    struct Case {
        const char* name;
        VideoClip clip;
        SpeedRamp ramp;
        QList<double> sourceStarts;
        QList<double> speeds;
        QList<double> durations;
    };
    // In the first case 10 s of footage from 2 s split into 3, 4 and 3 s, so the parts begin at 2,
    // 5 and 9 s and last 3 / 2, 4 / 0.5 and 3 / 2 s. The second clip covers 5 × 2 = 10 s of
    // footage, so its middle half is 5 s long and lasts 20 s at 0.25x.
    const Case cases[] = {
        {"10 s at 1x from 2 s, montage", clipOf(10, 1, 2), SpeedRamp::montage, {2, 5, 9}, {2, 0.5, 2}, {1.5, 8, 1.5}},
        {"5 s at 2x, bullet", clipOf(5, 2), SpeedRamp::bullet, {0, 2.5, 7.5}, {4, 0.25, 4}, {0.625, 20, 0.625}},
        {"6 s at 1x, jump in", clipOf(6, 1), SpeedRamp::jumpIn, {0, 2.1}, {3, 1}, {0.7, 3.9}},
        {"6 s at 1x, jump out", clipOf(6, 1), SpeedRamp::jumpOut, {0, 3.9}, {1, 3}, {3.9, 0.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoClip clip = c.clip;
        // The transition, the keyframe and the mask give the clip something to lose, so that the
        // comparisons below mean more than default equals default.
        clip.transitionIn = {TransitionKind::dissolve, 0.8};
        clip.color.brightness.setKeyframe(0.3, 1);
        clip.mask.shape = MaskShape::heart;
        Project project = trackAround(clip);
        const double oldEnd = project.mainTrackEnd();
        applySpeedRamp(project, clip.id, speedRampSegments(c.ramp));

        // The two neighbours stay, and the clip between them gives way to one clip for each
        // segment.
        ASSERT_EQ(project.videoClips.size(), 2 + c.speeds.size());
        // The clip before lasts 3 s, so the first segment starts there.
        double start = 3;
        double total = 0;
        for (qsizetype i = 0; i < c.speeds.size(); ++i) {
            const VideoClip& part = project.videoClips[1 + i];
            // The old id is gone from the track, so a selection that still names it finds no clip.
            EXPECT_NE(part.id, clip.id);
            EXPECT_NEAR(part.sourceStart, c.sourceStarts[i], 1e-9);
            // A segment's speed replaces the clip's own and is not multiplied by it: bullet sets
            // 4x on a clip that ran at 2x, not 8x.
            EXPECT_EQ(part.speed, c.speeds[i]);
            EXPECT_NEAR(part.timelineRange.duration, c.durations[i], 1e-9);
            EXPECT_NEAR(part.timelineRange.start, start, 1e-9) << "back to back after the clip before";
            EXPECT_EQ(part.color, clip.color) << "effects and keyframes stay";
            EXPECT_EQ(part.mask, clip.mask);
            EXPECT_EQ(part.assetID, clip.assetID);
            if (i == 0)
                EXPECT_EQ(part.transitionIn, clip.transitionIn) << "the first segment keeps the transition in";
            else
                EXPECT_EQ(part.transitionIn, Transition{}) << "later segments have none, 0.4 s";
            start += part.timelineRange.duration;
            total += part.timelineRange.duration;
        }
        const VideoClip& after = project.videoClips.last();
        EXPECT_NEAR(after.timelineRange.start, start, 1e-9) << "the clip after follows";
        // The track changes by the difference in length alone. With montage on 10 s it ends at 15
        // - 10 + 11 = 16 s.
        EXPECT_NEAR(project.mainTrackEnd(), oldEnd - clip.timelineRange.duration + total, 1e-9);
    }
}

TEST(SpeedRampTest, AReversedClipPlaysItsLastShareFirst)
{
    VideoClip clip = clipOf(10, 1, 2);
    clip.isReversed = true;
    Project project = trackAround(clip);
    applySpeedRamp(project, clip.id, speedRampSegments(SpeedRamp::montage));
    ASSERT_EQ(project.videoClips.size(), 5);
    // The whole clip showed 12 s down to 2 s; the segments, one after the
    // other, show 12 → 9, 9 → 5 and 5 → 2.
    const double expectedStarts[] = {9, 5, 2};
    // A reversed part still names its earliest source time as its start, so the part that shows 12
    // s down to 9 s starts at 9.
    for (int i = 0; i < 3; ++i) {
        const VideoClip& part = project.videoClips[1 + i];
        EXPECT_TRUE(part.isReversed);
        EXPECT_NEAR(part.sourceStart, expectedStarts[i], 1e-9);
    }
    // The picture runs on without a jump across each cut.
    for (int i = 0; i < 2; ++i) {
        // The source time at the end of one part must equal that at the start of the next: 9 s at
        // the first cut and 5 s at the second.
        const VideoClip& a = project.videoClips[1 + i];
        const VideoClip& b = project.videoClips[2 + i];
        EXPECT_NEAR(a.sourceTime(a.timelineRange.start + a.timelineRange.duration), b.sourceTime(b.timelineRange.start),
                    1e-9);
    }
}

TEST(SpeedRampTest, RefusedRampsChangeNothing)
{
    // NaN compares false with every number, so a check such as speed <= 0 would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const VideoClip clip = clipOf(4, 1);
    const Project project = trackAround(clip);
    struct Case {
        const char* name;
        QUuid id;
        QList<SpeedRampSegment> segments;
    };
    // The portions of the zero-speed and the negative case still add up to 1, so checking the sum
    // alone would not refuse them.
    const Case cases[] = {
        {"no clip with the id", QUuid::createUuid(), speedRampSegments(SpeedRamp::montage)},
        {"an empty table", clip.id, {}},
        {"a speed of 0", clip.id, {{0.5, 0}, {0.5, 1}}},
        {"a negative portion", clip.id, {{-0.5, 1}, {1.5, 1}}},
        {"a speed that is not a number", clip.id, {{1, nan}}},
    };
    for (const Case& c : cases) {
        // Each case works on a fresh copy, so one that did change something cannot affect the
        // next.
        Project edited = project;
        applySpeedRamp(edited, c.id, c.segments);
        EXPECT_EQ(edited, project) << c.name;
    }
    // Index 1 is the clip under test, and the copy keeps its id. Its footage is 4 × 0 = 0 s.
    Project stalled = project;
    stalled.videoClips[1].speed = 0;
    Project edited = stalled;
    applySpeedRamp(edited, clip.id, speedRampSegments(SpeedRamp::bullet));
    EXPECT_EQ(edited, stalled) << "a clip at speed 0 has no source span to share";
}

TEST(PanelProjectEditsTest, EnhanceSetsTheMainTrackLookOnly)
{
    Project project = Project::makeNew();
    for (int i = 0; i < 3; ++i)
        project.videoClips.append(clipOf(2, 1));
    // A keyframe on a property that the edit sets, and below it a value on one that it does not;
    // both have to survive.
    project.videoClips[0].color.brightness.setKeyframe(0.4, 0.5);
    project.videoClips[1].color.temperature.base = 0.3;
    OverlayClip overlay;
    overlay.video = clipOf(1, 1);
    project.overlays.append(overlay);

    enhanceAllClips(project);
    for (const VideoClip& clip : project.videoClips) {
        EXPECT_EQ(clip.color.brightness.base, 0.04);
        EXPECT_EQ(clip.color.contrast.base, 0.14);
        EXPECT_EQ(clip.color.saturation.base, 0.16);
        EXPECT_EQ(clip.color.vignette.base, 0.18);
    }
    EXPECT_EQ(project.videoClips[0].color.brightness.keyframes.size(), 1) << "keyframes stay";
    EXPECT_EQ(project.videoClips[1].color.temperature.base, 0.3);
    // The overlay is compared whole, so any change to it would show.
    EXPECT_EQ(project.overlays[0], overlay);
    const Project once = project;
    enhanceAllClips(project);
    EXPECT_EQ(project, once) << "set, not added";
}

TEST(PanelProjectEditsTest, NewOverlaysAndRemoval)
{
    Project project = Project::makeNew();
    OverlayClip below;
    below.video = clipOf(10, 1);
    // clipOf starts its clips at 0, so the place on the timeline is set by hand.
    below.video.timelineRange = {10, 10};
    project.overlays.append(below);

    // makeOverlay only builds the overlay and picks its layer from those already in the project;
    // it is appended further down. The new one runs from 12 to 17 s, inside the one below.
    const OverlayClip added = makeOverlay(project, QStringLiteral("file:///media/pip.mp4"), 12, 5);
    EXPECT_EQ(added.layer, 2) << "layer 1 is taken from 10 to 20 s";
    EXPECT_EQ(added.video.timelineRange.start, 12);
    EXPECT_EQ(added.video.timelineRange.duration, 5);
    EXPECT_EQ(added.video.transform.position.base.x, 0.25);
    EXPECT_EQ(added.video.transform.position.base.y, 0.3);
    EXPECT_EQ(added.video.transform.scale.base, 0.4);
    EXPECT_EQ(added.video.mask.feather.base, 0.05);
    EXPECT_EQ(added.video.chromaKey, ChromaKey{});
    EXPECT_EQ(added.video.transitionIn, Transition{});
    // The overlay and the clip inside it have separate ids; removal further down goes by the
    // overlay's.
    EXPECT_NE(added.id, added.video.id);
    EXPECT_EQ(makeOverlay(project, "x", 21, 2).layer, 1) << "after the first one ends, layer 1 is free";

    appendOverlay(project, added);
    OverlayClip third = makeOverlay(project, "y", 0, 1);
    appendOverlay(project, third);
    ASSERT_EQ(project.overlays.size(), 3);
    EXPECT_EQ(project.overlays[1].id, added.id);
    // The first of three goes, so the other two move down one index while keeping their ids and
    // layers.
    removeOverlays(project, below.id);
    ASSERT_EQ(project.overlays.size(), 2);
    EXPECT_EQ(project.overlays[0].id, added.id);
    EXPECT_EQ(project.overlays[0].layer, 2) << "layers are not renumbered";
    EXPECT_EQ(project.overlays[1].id, third.id);
}

} // namespace
} // namespace olvo
