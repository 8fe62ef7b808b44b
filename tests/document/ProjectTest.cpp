#include "document/Project.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace olvo {
namespace {

VideoClip clip(const QString& asset, double start, double duration)
{
    VideoClip c;
    c.assetID = asset;
    c.timelineRange = {start, duration};
    return c;
}

TEST(ProjectTest, NewProjectHasTheStartingFormat)
{
    const Project p = Project::makeNew();
    EXPECT_EQ(p.name, "Untitled");
    EXPECT_EQ(p.aspectRatio, AspectRatio::portrait9x16);
    EXPECT_EQ(p.renderSize, (Size{1080, 1920}));
    EXPECT_EQ(p.frameRate, 30);
    EXPECT_EQ(p.createdAt, p.modifiedAt);
    EXPECT_GT(p.createdAt.secondsSinceReferenceDate, 7e8); // after 2023
    EXPECT_NE(Project::makeNew().id, p.id);
}

TEST(ProjectTest, EmptyProjectQueries)
{
    const Project p;
    EXPECT_EQ(p.duration(), 0);
    EXPECT_EQ(p.mainTrackEnd(), 0);
    for (double t : {-1.0, 0.0, 5.0})
        EXPECT_FALSE(p.clipAt(t).has_value());
    EXPECT_EQ(p.transcriptSignature(), "#");
}

TEST(ProjectTest, DurationCountsEveryKindButMainTrackEndOnlyClips)
{
    Project p;
    p.videoClips = {clip("a", 0, 4), clip("b", 4, 2)};
    EXPECT_EQ(p.duration(), 6);
    struct Case {
        const char* kind;
        std::function<void(Project&)> add;
    };
    const Case cases[] = {
        {"overlay", [](Project& q) { OverlayClip o; o.video = clip("o", 5, 4); q.overlays.append(o); }},
        {"audio", [](Project& q) { AudioClip a; a.timelineRange = {1, 8}; q.audioClips.append(a); }},
        {"text", [](Project& q) { TextOverlay t; t.timelineRange = {6, 3}; q.textOverlays.append(t); }},
        {"sticker", [](Project& q) { StickerOverlay s; s.timelineRange = {8.5, 0.5}; q.stickers.append(s); }},
    };
    for (const auto& c : cases) {
        Project q = p;
        c.add(q);
        EXPECT_EQ(q.duration(), 9) << c.kind;
        EXPECT_EQ(q.mainTrackEnd(), 6) << c.kind;
    }
}

TEST(ProjectTest, ClipAtIncludesTheStartAndExcludesTheEnd)
{
    Project p;
    p.videoClips = {clip("a", 0, 4), clip("b", 4, 2)};
    EXPECT_EQ(p.clipAt(0)->assetID, "a");
    EXPECT_EQ(p.clipAt(3.999)->assetID, "a");
    EXPECT_EQ(p.clipAt(4)->assetID, "b");
    EXPECT_FALSE(p.clipAt(6).has_value());
}

TEST(ProjectTest, RippleLaysTheMainTrackBackToBack)
{
    Project p;
    p.videoClips = {clip("a", 7, 2), clip("b", 0, 3), clip("c", 1, 1.5)};
    p.rippleMainTrack();
    EXPECT_EQ(p.videoClips[0].timelineRange.start, 0);
    EXPECT_EQ(p.videoClips[1].timelineRange.start, 2);
    EXPECT_EQ(p.videoClips[2].timelineRange.start, 5);
    EXPECT_EQ(p.videoClips[2].timelineRange.duration, 1.5);
}

TEST(ProjectTest, RenderSizeFollowsTheAspectRatio)
{
    struct Case {
        AspectRatio ratio;
        double longSide;
        Size expected;
    };
    const Case cases[] = {
        {AspectRatio::landscape16x9, 1920, {1920, 1080}},
        {AspectRatio::square1x1, 1920, {1920, 1920}},
        {AspectRatio::portrait4x5, 1920, {1536, 1920}},
        {AspectRatio::classic3x4, 1920, {1440, 1920}},
        {AspectRatio::portrait9x16, 1920, {1080, 1920}},
        {AspectRatio::portrait9x16, 1080, {607.5, 1080}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderSize(c.ratio, c.longSide), c.expected) << rawValue(c.ratio).toStdString();
}

TEST(ProjectTest, NewItemPlacementStaysOnTheMainTrackAndStartsOnAFrame)
{
    struct Case {
        const char* name;
        double mainTrack; // 0: no main-track clip
        double playhead;
        TimeRange expected;
        qint64 frameRate = 30;
    };
    const Case cases[] = {
        {"empty, at 0", 0, 0, {0, 0.5}},
        {"no main track", 0, 4, {0, 0.5}},
        {"early", 10, 2, {2, 3}},
        {"near the end", 10, 8, {8, 2}},
        {"near the end, mid-frame", 10, 8.5, {8.5, 1.5}},
        {"in the last half second", 10, 9.8, {9.5, 0.5}},
        {"after the end", 10, 12, {9.5, 0.5}},
        {"a track shorter than half a second", 0.3, 2, {0, 0.5}},
        // Between two frames: the paused preview shows the earlier one, so
        // the item starts there.
        {"between frames", 10, 3.0932, {92.0 / 30, 3}},
        {"between frames at 25", 10, 7.0652, {7.04, 2.96}, 25},
        {"a hair before a frame", 10, 3.0999999999, {3.1, 3}},
        {"last half second, end between frames", 10.017, 12, {285.0 / 30, 10.017 - 285.0 / 30}},
        {"out-of-range rate: 30", 10, 3.0932, {92.0 / 30, 3}, 0},
    };
    for (const auto& c : cases) {
        Project p;
        p.frameRate = c.frameRate;
        if (c.mainTrack > 0)
            p.videoClips = {clip("a", 0, c.mainTrack)};
        const TimeRange placed = p.placementForNewItem(c.playhead);
        EXPECT_NEAR(placed.start, c.expected.start, 1e-9) << c.name;
        EXPECT_NEAR(placed.duration, c.expected.duration, 1e-9) << c.name;
    }
}

TEST(ProjectTest, FrameStartsAroundATime)
{
    struct Case {
        double t;
        qint64 rate;
        double atOrBefore;
        double atOrAfter;
    };
    const Case cases[] = {
        {0, 30, 0, 0},
        {-1, 30, 0, 0},
        {1, 30, 1, 1},
        {1.0 + 1e-12, 30, 1, 1}, // a rounding step off a frame is on it
        {1.01, 30, 1, 31.0 / 30},
        {91.0 / 30, 30, 91.0 / 30, 91.0 / 30},
        {5.0167, 24, 120.0 / 24, 121.0 / 24},
        {2.5, 1000, 2.5, 2.5}, // out of range: 30
    };
    for (const Case& c : cases) {
        Project p;
        p.frameRate = c.rate;
        EXPECT_NEAR(p.frameStartAtOrBefore(c.t), c.atOrBefore, 1e-12) << c.t << " at " << c.rate;
        EXPECT_NEAR(p.frameStartAtOrAfter(c.t), c.atOrAfter, 1e-12) << c.t << " at " << c.rate;
    }
}

TEST(ProjectTest, TranscriptSignatureFollowsTheSpeechAudioOnly)
{
    Project p;
    p.videoClips = {clip("A", 0, 5)};
    EXPECT_EQ(p.transcriptSignature(), "A|0.0|0.0|5.0|1.0|false|1.0;#");

    AudioClip music;
    music.assetID = "M";
    music.timelineRange = {0.1, 2.5};
    music.volume = AnimatedNumber{0.8};
    p.audioClips = {music};
    EXPECT_EQ(p.transcriptSignature(), "A|0.0|0.0|5.0|1.0|false|1.0;#;M|0.0|0.1|2.5|0.8");

    Project q = p;
    q.textOverlays.append(TextOverlay{});
    q.videoClips[0].transform.scale = AnimatedNumber{2.0};
    EXPECT_EQ(q.transcriptSignature(), p.transcriptSignature());

    // What changes the heard level over time or the pace does: each of these
    // gives a signature of its own.
    const std::vector<std::pair<const char*, std::function<void(Project&)>>> heard = {
        {"clip keyframes", [](Project& r) { r.videoClips[0].volume.setKeyframe(0, 0.2); }},
        {"clip keyframe value", [](Project& r) { r.videoClips[0].volume.setKeyframe(0.5, 0.2); }},
        {"music keyframes", [](Project& r) { r.audioClips[0].volume.setKeyframe(0, 1); }},
        {"fade in", [](Project& r) { r.audioClips[0].fadeIn = 1; }},
        {"fade out", [](Project& r) { r.audioClips[0].fadeOut = 1; }},
        {"music speed", [](Project& r) { r.audioClips[0].speed = 2; }},
    };
    QStringList signatures{p.transcriptSignature()};
    for (const auto& [name, change] : heard) {
        Project r = p;
        change(r);
        EXPECT_FALSE(signatures.contains(r.transcriptSignature())) << name << ": " << r.transcriptSignature().toStdString();
        signatures << r.transcriptSignature();
    }

    // Swapping two clips of equal length keeps the starts but not the signature.
    Project r;
    r.videoClips = {clip("A", 0, 2), clip("B", 2, 2)};
    Project s = r;
    std::swap(s.videoClips[0], s.videoClips[1]);
    s.rippleMainTrack();
    EXPECT_EQ(s.videoClips[0].timelineRange.start, r.videoClips[0].timelineRange.start);
    EXPECT_NE(s.transcriptSignature(), r.transcriptSignature());
}

TEST(ProjectTest, SignatureNumbersAreShortestAndDistinct)
{
    EXPECT_EQ(signatureNumber(0), "0.0");
    EXPECT_EQ(signatureNumber(2.5), "2.5");
    EXPECT_EQ(signatureNumber(0.1), "0.1");
    EXPECT_EQ(signatureNumber(-3), "-3.0");
    EXPECT_NE(signatureNumber(1e-7), signatureNumber(1.0000001e-7));
    EXPECT_NE(signatureNumber(0.1 + 0.2), signatureNumber(0.3));
}

TEST(ProjectTest, CopiesShareListsUntilOneChanges)
{
    Project p;
    for (int i = 0; i < 100; ++i)
        p.videoClips.append(clip("a", i, 1));
    const Project copy = p;
    EXPECT_EQ(copy.videoClips.constData(), p.videoClips.constData());
    p.textOverlays.append(TextOverlay{});
    EXPECT_EQ(copy.videoClips.constData(), p.videoClips.constData()) << "only the changed list detaches";
    p.videoClips[0].speed = 2;
    EXPECT_NE(copy.videoClips.constData(), p.videoClips.constData());
    EXPECT_EQ(copy.videoClips[0].speed, 1);
    EXPECT_NE(copy, p);
}

TEST(ProjectTest, EqualityIsExact)
{
    Project a;
    Project b = a;
    EXPECT_EQ(a, b);
    b.modifiedAt.secondsSinceReferenceDate += 1;
    EXPECT_NE(a, b);

    TextOverlay t1, t2;
    a.textOverlays = {t1, t2};
    Project c = a;
    std::swap(c.textOverlays[0], c.textOverlays[1]);
    EXPECT_NE(a, c);

    // Two projects built apart with a NaN in the same field are unequal.
    Project d = a;
    for (Project* p : {&a, &d}) {
        VideoClip v = clip("x", 0, 1);
        v.speed = std::numeric_limits<double>::quiet_NaN();
        p->videoClips = {v};
    }
    EXPECT_NE(a, d);
}

} // namespace
} // namespace olvo
