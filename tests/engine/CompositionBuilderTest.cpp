/*
 * Builds compositions from small projects and checks which source frame each track delivers at
 * each timeline time. The sources are videos whose grey level encodes the frame number, and a
 * probe compositor logs the instruction and the decoded numbers for every frame rendered. Tests
 * fill the fixture's project, build it, render chosen frames and compare the log with numbers
 * worked out from start, speed and direction. Main clips alternate between tracks 1 and 2 by
 * position, and overlays come on tracks from 3 up. Several tests build the same project twice: as
 * the preview, which drops what it cannot use, and strictly, which throws a BuildError.
 */
#include "engine/CompositionBuilder.h"
#include "engine/CompositorError.h"
#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"
#include "ProbeCompositor.h"
#include "ProjectFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <set>

#include <unistd.h>

namespace olvo {
namespace {

using test::ClipSpec;

// Frame k of the 30 frames-per-second timeline.
MediaTime frameTime(int k)
{
    // 20/600 is exactly 1/30 s, so a frame's time falls on its boundary with no rounding that
    // could select the neighbour.
    return MediaTime(20 * k, 600);
}

class CompositionBuilderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // 64 × 64, 30 fps, 4 s: frames 0 to 119, told apart up to about 109
        // (brighter greys clip to white).
        test::CountingVideo video;
        video.seconds = 4;
        // 120 frames in all. The tests keep the numbers they read at 104 or below, within what the
        // greys can tell apart.
        counting = library.registerAsset(test::fileUrl(test::countingVideo(video)));
        test::CountingVideo small; // 64 × 48, 3 s: tells overlays apart by size
        small.size = QSize(64, 48);
        // 90 frames, the last being 89, so a test can run off its end while its numbers remain
        // readable.
        other = library.registerAsset(test::fileUrl(test::countingVideo(small)));
    }

    // `leavesOutUnreadableMedia`: as the preview builds.
    CompositionBuild build(bool leavesOutUnreadableMedia = false)
    {
        CompositionBuilder::Options options;
        // The factory shares ownership of this very vector, so the log has to be cleared between
        // runs, not replaced by a new one.
        options.compositor = test::ProbeCompositor::factory(log);
        options.library = &library;
        options.stopToken = stop.get_token();
        options.leavesOutUnreadableMedia = leavesOutUnreadableMedia;
        return CompositionBuilder::build(project, options);
    }

    // Renders the frames through the probe compositor, in order.
    std::vector<test::Probe> probe(const CompositionBuild& built, const std::vector<int>& frames)
    {
        CompositionVideoRenderer renderer(built.composition, built.videoComposition);
        // Drops what an earlier rendering logged, so that entry i belongs to frames[i].
        log->clear();
        for (int k : frames)
            renderer.renderFrame(frameTime(k));
        // A copy, so probes a test still holds survive the next call clearing the log.
        return *log;
    }

    // Half open: range(45, 75) ends with frame 74.
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> out;
        for (int k = from; k < to; ++k)
            out.push_back(k);
        return out;
    }

    // Checks the frame number two tracks deliver at each timeline frame.
    void expectFrames(const CompositionBuild& built, int from, int to, int32_t trackA, const std::function<int(int)>& a,
        int32_t trackB, const std::function<int(int)>& b)
    {
        // Both tracks are compared at every frame of the span, so a jump or a repeat in the middle
        // is caught as well as one at the edges.
        const auto probes = probe(built, range(from, to));
        for (size_t i = 0; i < probes.size(); ++i) {
            const int k = from + int(i);
            EXPECT_EQ(probes[i].frame(trackA), a(k)) << "track " << trackA << " at frame " << k;
            EXPECT_EQ(probes[i].frame(trackB), b(k)) << "track " << trackB << " at frame " << k;
        }
    }

    // The builder receives a plain pointer to this library, so it has to live as long as a build
    // runs.
    AssetLibrary library;
    QString counting;
    QString other;
    Project project;
    std::stop_source stop;
    std::shared_ptr<std::vector<test::Probe>> log = std::make_shared<std::vector<test::Probe>>();
};

TEST_F(CompositionBuilderTest, AnEmptyProjectHasTwoEmptyVideoTracks)
{
    const CompositionBuild built = build();
    // The two main tracks exist even with no clip to put on them, which is why overlays can count
    // on starting at track 3.
    EXPECT_EQ(built.composition->tracks(MediaType::video).size(), 2u);
    EXPECT_TRUE(built.composition->tracks(MediaType::audio).empty());
    for (const CompositionTrack* track : built.composition->tracks())
        EXPECT_TRUE(track->segments().empty());
    EXPECT_TRUE(built.videoComposition->instructions().empty());
    EXPECT_TRUE(built.audioMix.inputParameters().empty());
}

TEST_F(CompositionBuilderTest, EachTimeShowsTheSourceFrameItMapsTo)
{
    // Speed 1, 2 and 0.5, then reversed, back to back; even positions on
    // track 1, odd on track 2.
    project.videoClips = {
        test::videoClip({.assetID = counting, .start = 0, .duration = 1, .sourceStart = 0}),
        test::videoClip({.assetID = counting, .start = 1, .duration = 1, .sourceStart = 0.5, .speed = 2}),
        test::videoClip({.assetID = counting, .start = 2, .duration = 1, .sourceStart = 1, .speed = 0.5}),
        test::videoClip({.assetID = counting, .start = 3, .duration = 1, .sourceStart = 2, .reversed = true}),
    };
    const CompositionBuild built = build();
    struct Case {
        int k;        // timeline frame
        int32_t track;
        int expected; // source frame
    };
    // The source time is the clip's source start plus elapsed time × speed, and the frame is that
    // time × 30, rounded down. Timeline frame 59 is 29/30 s into the fast clip: 0.5 + 1.933 s
    // gives frame 73. Frame 75 is 0.5 s into the slow clip: 1.25 s is 37.5, so 37 shows. Reversed,
    // the range from 2 to 3 s starts at its last frame, 89, and frame 105 is 15 steps back, at 74.
    const Case cases[] = {
        {0, 1, 0}, {15, 1, 15}, {29, 1, 29},          // speed 1
        {30, 2, 15}, {45, 2, 45}, {59, 2, 73},        // at the cut, then twice as fast
        {60, 1, 30}, {61, 1, 30}, {62, 1, 31}, {75, 1, 37}, {89, 1, 44}, // half as fast
        {90, 2, 89}, {105, 2, 74}, {119, 2, 60},      // backwards from the range's last frame
    };
    std::vector<int> frames;
    for (const Case& c : cases)
        frames.push_back(c.k);
    const auto probes = probe(built, frames);
    // Probes and cases are paired by index below, so the counts must match first.
    ASSERT_EQ(probes.size(), std::size(cases));
    for (size_t i = 0; i < probes.size(); ++i) {
        const Case& c = cases[i];
        const test::Probe& p = probes[i];
        EXPECT_EQ(p.frame(c.track), c.expected) << "frame " << c.k;
        // A solo segment: the one clip, on the track its position gives it.
        ASSERT_EQ(p.instruction->layers().size(), 1u) << c.k;
        EXPECT_FALSE(p.instruction->transition().has_value());
        EXPECT_EQ(p.instruction->layers()[0].trackID, c.track);
        // Each clip lasts 30 frames, so the integer division gives the clip's position.
        EXPECT_EQ(p.instruction->layers()[0].clip, project.videoClips[c.k / 30]);
        EXPECT_EQ(p.frames.size(), 1u) << "only the required track is read at " << c.k;
    }
}

TEST_F(CompositionBuilderTest, SpeedPlacesTheScaledSourceExactlyOnTheClip)
{
    test::CountingVideo slow; // 10 fps, 8 s: frames 0 to 79
    slow.fps = 10;
    slow.seconds = 8;
    const QString eight = library.registerAsset(test::fileUrl(test::countingVideo(slow)));
    project.videoClips = {
        test::videoClip({.assetID = eight, .start = 0, .duration = 3, .speed = 2}),
        test::videoClip({.assetID = eight, .start = 3, .duration = 1.5, .sourceStart = 1}),
    };
    const CompositionBuild built = build();
    // Looked up by track ID, not by index: 1 holds the clips at even positions, counted from 0,
    // and 2 the others.
    const auto& fast = built.composition->track(1)->segments();
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_EQ(fast[0].source, MediaTimeRange::fromSeconds(0, 6));
    EXPECT_EQ(fast[0].target, MediaTimeRange::fromSeconds(0, 3));
    const auto& plain = built.composition->track(2)->segments();
    ASSERT_EQ(plain.size(), 1u);
    // Compared exactly, because at speed 1 even one tick of difference would turn the segment into
    // a scaled one.
    EXPECT_EQ(plain[0].source.duration, plain[0].target.duration);
    // 9/2 is 4.5 s: the two clips' timeline lengths of 3 and 1.5 s, not the 6 s of source the
    // first one uses.
    EXPECT_EQ(built.composition->duration(), MediaTime(9, 2));
    // 2.9 s shows 5.8 s of the source.
    EXPECT_EQ(probe(built, {87})[0].frame(1), 58);
}

TEST_F(CompositionBuilderTest, BothClipsArePicturedOverTheWholeTransitionWindow)
{
    // A shows source 1…3 s on [0, 2); B shows 0.5…2.5 s on [2, 4) with a
    // 1 s dissolve: the window [1.5, 2.5) reads A's media on past the cut
    // (3…3.5 s) and B's from before its start (0…0.5 s).
    project.videoClips = {
        test::videoClip({.assetID = counting, .start = 0, .duration = 2, .sourceStart = 1}),
        test::videoClip({.assetID = counting, .start = 2, .duration = 2, .sourceStart = 0.5,
            .transition = TransitionKind::dissolve, .transitionDuration = 1}),
    };
    const CompositionBuild built = build();
    // The window covers frames 45 to 74, so these four are the last before it, its first and last,
    // and the first after it.
    const auto probes = probe(built, {44, 45, 74, 75});
    EXPECT_FALSE(probes[0].instruction->transition().has_value());
    EXPECT_TRUE(probes[1].instruction->transition().has_value());
    EXPECT_TRUE(probes[2].instruction->transition().has_value());
    EXPECT_FALSE(probes[3].instruction->transition().has_value());
    // A started at source frame 30 and runs on at 30 + k, reaching 104 at the end of the window. B
    // begins at k - 45, which brings it to its own source start, frame 15, exactly at the cut at
    // frame 60.
    expectFrames(built, 45, 75, 1, [](int k) { return 30 + k; }, 2, [](int k) { return k - 45; });
    // Outside the window only the clip's own media is there.
    EXPECT_EQ(probes[3].frame(2), 30);
    EXPECT_EQ(built.composition->duration(), MediaTime(4, 1));
}

TEST_F(CompositionBuilderTest, WhereMediaRunsOutInAWindowTheEdgeFrameIsHeld)
{
    // A ends with the last frame of its 3 s media; B starts 0.25 s into its
    // media, so half a second before the cut there is no media for it yet.
    project.videoClips = {
        test::videoClip({.assetID = other, .start = 0, .duration = 2, .sourceStart = 1}),
        test::videoClip({.assetID = counting, .start = 2, .duration = 2, .sourceStart = 0.25,
            .transition = TransitionKind::glitch, .transitionDuration = 1}),
    };
    const CompositionBuild built = build();
    // A gets to frame 89, the last of its media, at frame 59 and stays there. B's start of 0.25 s
    // is 7.5 frames in, so at frame k it is at k - 52.5, rounded down to k - 53; frames 45 to 52
    // would be negative and show frame 0.
    expectFrames(built, 45, 75, 1, [](int k) { return k < 60 ? 30 + k : 89; }, 2, [](int k) { return std::max(0, k - 53); });
}

TEST_F(CompositionBuilderTest, ReversedClipsRunOnBackwardsAcrossAWindow)
{
    // A plays 0.25…2.25 s backwards on [0, 2): past the cut it goes on to
    // the media's first frame and holds it. B plays 1…3 s backwards on
    // [2, 4): before the cut it shows what lies after 3 s.
    project.videoClips = {
        test::videoClip({.assetID = counting, .start = 0, .duration = 2, .sourceStart = 0.25, .reversed = true}),
        test::videoClip({.assetID = counting, .start = 2, .duration = 2, .sourceStart = 1, .reversed = true,
            .transition = TransitionKind::slideLeft, .transitionDuration = 1}),
    };
    const CompositionBuild built = build();
    // A starts at 2.25 s and counts down as 67 - k: 8 at frame 59, 0 at frame 67 and held from
    // there. B shows 89, the last frame of its range, at the cut, so before it the count is
    // higher: 149 - 45 = 104 where the window opens.
    expectFrames(built, 45, 75, 1, [](int k) { return std::max(0, 67 - k); }, 2, [](int k) { return 149 - k; });
}

TEST_F(CompositionBuilderTest, AWindowPastTheLastClipDoesNotLengthenTheComposition)
{
    // B is shorter than half the window: A's media is continued only as far
    // as the composition reaches.
    project.videoClips = {
        test::videoClip({.assetID = counting, .start = 0, .duration = 2}),
        test::videoClip({.assetID = counting, .start = 2, .duration = 0.2, .sourceStart = 3,
            .transition = TransitionKind::zoomBlur, .transitionDuration = 1}),
    };
    const CompositionBuild built = build();
    // Half of the 1 s window would reach 2.5 s, but B ends after 0.2 s, and that end decides the
    // length.
    EXPECT_EQ(built.composition->duration(), MediaTime::fromSeconds(2.2));
    // Frame 65 is the last one, 2.2 s being 66 frames. B has media before its start at frame 90,
    // so it already shows 75 when the window opens at frame 45.
    expectFrames(built, 45, 66, 1, [](int k) { return k; }, 2, [](int k) { return 90 + k - 60; });
    CompositionVideoRenderer renderer(built.composition, built.videoComposition);
    EXPECT_EQ(renderer.frameCount(), 66);
}

TEST_F(CompositionBuilderTest, OverlaysAreReadInGapsAndAboveTransitions)
{
    project.videoClips = {
        test::videoClip({.assetID = counting, .start = 0, .duration = 1}),
        test::videoClip({.assetID = counting, .start = 1, .duration = 1, .sourceStart = 2,
            .transition = TransitionKind::dissolve, .transitionDuration = 0.5}),
    };
    project.overlays = {test::overlayClip({.assetID = other, .start = 0.5, .duration = 2.5}, 1)};
    const CompositionBuild built = build();
    ASSERT_EQ(built.composition->tracks(MediaType::video).size(), 3u);
    // In the window [0.75, 1.25): the transition from both main tracks and
    // the overlay above it.
    const auto probes = probe(built, {30, 75});
    // Frame 30 is the cut itself. The first clip has run on to its frame 30, the second is at its
    // start of 2 s, frame 60, and the overlay is 0.5 s in, at frame 15. The two main pictures
    // belong to the transition, so the list of layers holds the overlay alone.
    const test::Probe& window = probes[0];
    ASSERT_TRUE(window.instruction->transition().has_value());
    ASSERT_EQ(window.instruction->layers().size(), 1u);
    EXPECT_EQ(window.instruction->layers()[0].trackID, 3);
    EXPECT_EQ(window.frame(1), 30);
    EXPECT_EQ(window.frame(2), 60);
    EXPECT_EQ(window.frame(3), 15);
    // The two sources differ in size, so this proves that track 3 carries the overlay's file and
    // not a main clip's.
    EXPECT_EQ(window.sizes.at(3), QSize(64, 48));
    // In the gap after the main track the overlay is still drawn.
    const test::Probe& gap = probes[1];
    ASSERT_EQ(gap.instruction->layers().size(), 1u);
    EXPECT_EQ(gap.instruction->layers()[0].clip, project.overlays[0].video);
    // Comparing the whole map also shows that neither main track is read in the gap.
    EXPECT_EQ(gap.frames, (std::map<int32_t, int>{{3, 60}}));
}

TEST_F(CompositionBuilderTest, OverlaysShowingTheSameFramesShareOneTrack)
{
    project.videoClips = {test::videoClip({.assetID = counting, .start = 0, .duration = 2})};
    // Many copies of one overlay (each with its own place on the canvas),
    // and one of the same source that starts its media later.
    for (int i = 0; i < 50; ++i) {
        // The copies are spread over three lanes with a position each, so neither lane nor
        // transform may keep them off a shared track; what counts is showing the same source
        // frames at the same time.
        project.overlays.append(test::overlayClip({.assetID = other, .start = 0.5, .duration = 1}, 1 + i % 3));
        project.overlays.last().video.transform.position = Point{0.01 * i, 0};
    }
    project.overlays.append(test::overlayClip({.assetID = other, .start = 0.5, .duration = 1, .sourceStart = 1}, 1));
    const CompositionBuild built = build();
    // Two main tracks, one for the copies, one for the later start.
    ASSERT_EQ(built.composition->tracks(MediaType::video).size(), 4u);
    // At 1 s the copies are 0.5 s in, at frame 15. The overlay that starts 1 s into its media is
    // at 1.5 s, frame 45, and cannot share their picture.
    const test::Probe frame = probe(built, {30})[0];
    const std::vector<LayerDescriptor>& layers = frame.instruction->layers();
    ASSERT_EQ(layers.size(), 52u) << "the main clip and every overlay above it are still drawn";
    std::set<double> places;
    // Starts at 1 to skip the main clip, which lies at the bottom. The 51 overlays give 50 places
    // because the one with the later start stays at the default position, which coincides with a
    // copy's.
    for (std::size_t i = 1; i < layers.size(); ++i)
        places.insert(layers[i].clip.transform.position.base.x);
    EXPECT_EQ(places.size(), 50u) << "each copy with its own transform";
    EXPECT_EQ(frame.frames.size(), 3u) << "one source frame per track: the main clip's and two overlays'";
    EXPECT_EQ(frame.frame(3), 15);
    EXPECT_EQ(frame.frame(4), 45);
}

TEST_F(CompositionBuilderTest, OverlayPicturesBeyondTheLimitAtOneTimeAreLeftOutOfThePreviewAndRefusedElsewhere)
{
    const int limit = CompositionBuilder::maxOverlayPicturesAtOnce;
    project.videoClips = {test::videoClip({.assetID = counting, .start = 0, .duration = 3})};
    // One more picture than the limit at [1, 2), each from another source
    // time; as many again back to back after them, never two at once.
    for (int i = 0; i <= limit; ++i)
        project.overlays.append(test::overlayClip({.assetID = other, .start = 1, .duration = 1, .sourceStart = 0.1 * i}, 1));
    // These run from 2 s on, 0.05 s each. They show the same source frames at different times, so
    // each takes a track of its own but none counts against the limit.
    for (int i = 0; i <= limit; ++i)
        project.overlays.append(test::overlayClip({.assetID = other, .start = 2 + 0.05 * i, .duration = 0.05}, 2));

    // The capture encloses nothing but the build, as the whole output is compared word for word
    // below.
    testing::internal::CaptureStdout();
    const CompositionBuild preview = build(true);
    const std::string out = testing::internal::GetCapturedStdout();
    // Two main tracks, 6 of the 7 overlays at 1 s and all 7 of the short ones make 15.
    EXPECT_EQ(preview.composition->tracks(MediaType::video).size(), std::size_t(2 + limit + limit + 1));
    EXPECT_EQ(out, "Olvo: More than 6 overlay clips would be shown at one time between 1.0 s and 2.0 s; at most 6 can; "
                   "the preview leaves out those above\n");
    const test::Probe frame = probe(preview, {45})[0];
    EXPECT_EQ(frame.frames.size(), std::size_t(1 + limit)) << "the main clip and the first overlays up to the limit";

    try {
        // The strict build has to throw; reaching the next line means it dropped something in
        // silence.
        build();
        FAIL() << "an export would lack an overlay without a word";
    } catch (const CompositionBuilder::BuildError& error) {
        EXPECT_EQ(error.kind(), CompositionBuilder::BuildError::Kind::tooManyAtOnce);
        EXPECT_STREQ(error.what(), "More than 6 overlay clips would be shown at one time between 1.0 s and 2.0 s; at "
                                   "most 6 can.");
    }
}

TEST_F(CompositionBuilderTest, TextsAndStickersBeyondTheLimitAtOneTimeAreLeftOutOfThePreviewAndRefusedElsewhere)
{
    // The expected messages below contain the number 200, so a changed limit stops compilation
    // here instead of failing on text.
    static_assert(CompositionBuilder::maxTextsAtOnce == 200 && CompositionBuilder::maxStickersAtOnce == 200);
    const int limit = 200;
    project.videoClips = {test::videoClip({.assetID = counting, .start = 0, .duration = 3})};
    // One more of each than the limit at [1, 2): of the texts the first in
    // the list is on a higher lane, so drawn last; as many texts again back
    // to back after them, never two at once.
    TextOverlay above;
    above.text = QStringLiteral("above");
    // Drawing goes by lane before list order: though appended first, this text lies on top and is
    // the one to go when 201 overlap.
    above.lane = 1;
    above.timelineRange = {1, 1};
    project.textOverlays.append(above);
    for (int i = 0; i < limit; ++i) {
        TextOverlay text;
        text.text = QStringLiteral("at once %1").arg(i);
        text.timelineRange = {1, 1};
        project.textOverlays.append(text);
    }
    for (int i = 0; i <= limit; ++i) {
        TextOverlay text;
        // The 201 texts of 4 ms fill 2 to 2.804 s, inside the 3 s of the main clip.
        text.timelineRange = {2 + 0.004 * i, 0.004};
        project.textOverlays.append(text);
    }
    for (int i = 0; i <= limit; ++i) {
        StickerOverlay sticker;
        sticker.timelineRange = {1, 1};
        project.stickers.append(sticker);
    }

    testing::internal::CaptureStdout();
    const CompositionBuild preview = build(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Olvo: More than 200 texts would be shown at one time between 1.0 s and 2.0 s; at most 200 can; "
                   "the preview leaves out those above\n"
                   "Olvo: More than 200 stickers would be shown at one time between 1.0 s and 2.0 s; at most 200 can; "
                   "the preview leaves out those above\n");
    // Frame 45 is at 1.5 s, in the crowd. Frame 61 is at about 2.033 s, inside the ninth short
    // text, which covers 2.032 to 2.036 s.
    const std::vector<test::Probe> frames = probe(preview, {45, 61});
    ASSERT_EQ(frames.size(), 2U);
    // What each frame draws: the items of its instruction that cover it.
    const auto shownAt = [](const auto& items, double time) {
        std::vector<QUuid> shown;
        for (const auto& item : items)
            if (item.timelineRange.contains(time))
                shown.push_back(item.id);
        return shown;
    };
    const OlvoInstruction& crowded = *frames[0].instruction;
    const std::vector<QUuid> texts = shownAt(crowded.textOverlays(), 1.5);
    EXPECT_EQ(texts.size(), std::size_t(limit));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), above.id), 0) << "the text drawn above the others is left out";
    const std::vector<QUuid> stickers = shownAt(crowded.stickers(), 1.5);
    ASSERT_EQ(stickers.size(), std::size_t(limit));
    // Stickers here share a lane, so list order decides: index 199 is the last one kept and index
    // 200 is dropped.
    EXPECT_EQ(stickers.back(), project.stickers[limit - 1].id) << "the last sticker is left out";
    EXPECT_EQ(shownAt(frames[1].instruction->textOverlays(), 61 / 30.0).size(), 1U)
        << "texts one after another are all kept";

    try {
        build();
        FAIL() << "an export would lack a text without a word";
    } catch (const CompositionBuilder::BuildError& error) {
        // Texts and stickers are both over their limit, and the error names the texts.
        EXPECT_EQ(error.kind(), CompositionBuilder::BuildError::Kind::tooManyAtOnce);
        EXPECT_STREQ(error.what(), "More than 200 texts would be shown at one time between 1.0 s and 2.0 s; at most "
                                   "200 can.");
    }
}

TEST_F(CompositionBuilderTest, ItemsWithoutUsableMediaAreLeftOut)
{
    test::Tone sound;
    const QString toneOnly = library.registerAsset(test::fileUrl(test::tone(sound)));
    // Refused as media whatever they hold: left out of the preview as if
    // never registered.
    const QString giant = library.registerAsset(test::fileUrl(test::flatVideo(QSize(9000, 9000))));
    // A device that yields data without end, so it must be turned down for not being a regular
    // file before anything tries to read it through.
    const QString device = library.registerAsset(test::fileUrl(QStringLiteral("/dev/zero")));
    project.videoClips = {
        test::videoClip({.assetID = counting, .start = 0, .duration = 1}),
        test::videoClip({.assetID = giant, .start = 1, .duration = 1}),
        test::videoClip({.assetID = toneOnly, .start = 2, .duration = 1}),
        test::videoClip({.assetID = counting, .start = 3, .duration = 1, .sourceStart = 1}),
    };
    project.overlays = {
        test::overlayClip({.assetID = toneOnly, .start = 0, .duration = 1}, 1),
        test::overlayClip({.assetID = QStringLiteral("file:///never/registered.mp4"), .start = 0, .duration = 1}, 1),
        test::overlayClip({.assetID = device, .start = 0, .duration = 1}, 1),
    };
    AudioClip piped;
    piped.assetID = device;
    piped.timelineRange = {0, 1};
    project.audioClips = {piped};
    // Built as the preview, since a strict build would throw at the media it refuses.
    const CompositionBuild built = build(true);
    // No track for the overlays; the sound of the tone clip is placed.
    EXPECT_EQ(built.composition->tracks(MediaType::video).size(), 2u);
    // The one track is the sound of the tone file used as a video clip; the overlay of the same
    // file adds none, and the audio clip on the device is dropped.
    EXPECT_EQ(built.composition->tracks(MediaType::audio).size(), 1u);
    // One entry per instruction: start, end and the track of the first layer, with 0 for an
    // instruction that draws nothing.
    std::vector<std::string> shape;
    for (const auto& base : built.videoComposition->instructions()) {
        const auto& instruction = static_cast<const OlvoInstruction&>(*base);
        shape.push_back(QStringLiteral("%1-%2 %3")
                            .arg(instruction.timeRange().start.seconds())
                            .arg(instruction.timeRange().end().seconds())
                            .arg(instruction.layers().empty() ? 0 : instruction.layers()[0].trackID)
                            .toStdString());
    }
    // The last clip keeps the track its position gives it.
    EXPECT_EQ(shape, (std::vector<std::string>{"0-1 1", "1-3 0", "3-4 2"}));
    // Frame 95 is 5 frames into the last clip, whose source starts at frame 30.
    EXPECT_EQ(probe(built, {95})[0].frame(2), 35);
}

TEST_F(CompositionBuilderTest, TheSourceOrientationComesFromItsTransform)
{
    test::CountingVideo turned;
    turned.seconds = 1;
    turned.rotateTag = 90;
    const QString rotated = library.registerAsset(test::fileUrl(test::countingVideo(turned)));
    project.videoClips = {test::videoClip({.assetID = rotated, .start = 0, .duration = 1})};
    project.overlays = {test::overlayClip({.assetID = rotated, .start = 0, .duration = 1}, 1)};
    const CompositionBuild built = build();
    const auto& instruction = static_cast<const OlvoInstruction&>(*built.videoComposition->instructions().at(0));
    ASSERT_EQ(instruction.layers().size(), 2u);
    const AffineTransform transform = library.asset(rotated)->tracks(MediaType::video).at(0).preferredTransform;
    // If the fixture came out unrotated, the comparison below would match trivially and prove
    // nothing.
    ASSERT_FALSE(transform.isIdentity());
    // The same file is both main clip and overlay, so each of the two paths must carry the
    // rotation over.
    for (const LayerDescriptor& layer : instruction.layers()) {
        EXPECT_EQ(layer.orientation, SourceOrientation::fromTransform(transform));
        EXPECT_NE(layer.orientation.quarterTurns, 0);
    }
}

TEST_F(CompositionBuilderTest, UnreadableMediaIsLeftOutOfThePreviewAndNamedByOtherBuilds)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Returns the full path. The QFile closes as the lambda returns, so the bytes are on disk
    // before a build opens the file.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile whole(test::countingVideo({}));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray movie = whole.readAll();
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.mp4"));
    const QString locked = write("locked.mp4", movie);
    // Taking away all permissions leaves a complete movie that cannot be opened, unlike the
    // damaged files in the table.
    ASSERT_TRUE(QFile::setPermissions(locked, {}));

    struct Case {
        QString path;
        MediaError::Kind kind;
    };
    std::vector<Case> cases = {
        {folder.filePath("gone.mp4"), MediaError::Kind::cannotOpen},
        {write("notes.mp4", "not a movie"), MediaError::Kind::cannotOpen},
        {write("cut.mp4", movie.left(movie.size() / 3)), MediaError::Kind::cannotOpen},
        {folder.filePath("folder.mp4"), MediaError::Kind::notRegularFile},
        {QStringLiteral("/dev/zero"), MediaError::Kind::notRegularFile},
        {test::flatVideo(QSize(9000, 9000)), MediaError::Kind::frameTooLarge},
    };
    // Permissions stop no reads of the superuser.
    if (::geteuid() != 0)
        cases.push_back({locked, MediaError::Kind::cannotOpen});

    // The unreadable file as a clip between two readable ones, as an overlay
    // and as an audio clip.
    enum class Place { clip, overlay, sound };
    for (const Case& c : cases) {
        const QString id = library.registerAsset(test::fileUrl(c.path));
        for (const Place place : {Place::clip, Place::overlay, Place::sound}) {
            const std::string name = c.path.toStdString() + (place == Place::clip ? " as a clip"
                    : place == Place::overlay                                      ? " as an overlay"
                                                                                   : " as a sound");
            // Starts afresh so that an overlay or audio clip of the previous round cannot cause
            // the error expected in this one.
            project = Project();
            project.videoClips = {test::videoClip({.assetID = counting, .start = 0, .duration = 1}),
                test::videoClip({.assetID = counting, .start = 2, .duration = 1, .sourceStart = 2})};
            // Either way there are three clips of 1 s, so the outer two keep track 1 and the
            // middle position keeps track 2. When the overlay or sound is the bad item, the middle
            // clip is a readable one.
            if (place == Place::clip)
                project.videoClips.insert(1, test::videoClip({.assetID = id, .start = 1, .duration = 1}));
            else
                project.videoClips.insert(1, test::videoClip({.assetID = counting, .start = 1, .duration = 1, .sourceStart = 1}));
            if (place == Place::overlay)
                project.overlays = {test::overlayClip({.assetID = id, .start = 0, .duration = 3}, 1)};
            if (place == Place::sound)
                project.audioClips = {test::audioClip(id, 0, 3)};

            try {
                build();
                ADD_FAILURE() << name << ": built";
            } catch (const CompositionBuilder::BuildError& error) {
                EXPECT_EQ(error.kind(), CompositionBuilder::BuildError::Kind::unreadableMedia) << name;
                // The message quotes the file name without its folder, then gives the general
                // reason; the closing colon requires that a more specific detail follows, which is
                // not compared.
                const QString prefix = QStringLiteral("“") + QFileInfo(c.path).fileName() + QStringLiteral("” cannot be read: ")
                    + MediaError::description(c.kind) + QStringLiteral(": ");
                EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(prefix)) << name << ": " << error.what();
            }

            const CompositionBuild built = build(true);
            // A third track would mean that the unreadable overlay had been given one.
            EXPECT_EQ(built.composition->tracks(MediaType::video).size(), 2u) << name;
            // A dropped clip leaves its second empty; the clip after it does not move up.
            EXPECT_EQ(built.composition->duration(), MediaTime(3, 1)) << name;
            // The middle of each clip. The readable clips each start in their source where they
            // start on the timeline, so the expected frame number equals the timeline frame.
            const auto probes = probe(built, {15, 45, 75});
            ASSERT_EQ(probes.size(), 3u) << name;
            EXPECT_EQ(probes[0].frame(1), 15) << name;
            EXPECT_EQ(probes[2].frame(1), 75) << name;
            if (place == Place::clip)
                EXPECT_TRUE(probes[1].frames.empty()) << name;
            else
                EXPECT_EQ(probes[1].frame(2), 45) << name;
            // The loop has to go by reference, because the middle probe is recognised by its
            // address. A dropped clip leaves that probe without layers; in the other cases the
            // main clip is the one layer.
            for (const test::Probe& p : probes)
                EXPECT_EQ(p.instruction->layers().size(), place == Place::clip && &p == &probes[1] ? 0u : 1u) << name;
        }
    }
}

TEST_F(CompositionBuilderTest, MediaThatNamesNoLocalFileReadsAsAMissingFile)
{
    struct Case {
        QString reference;
        QString name; // in the words
    };
    const Case cases[] = {
        {QStringLiteral("http://example.com/clip.mp4"), QStringLiteral("clip.mp4")},
        {QStringLiteral("qrc:/media/clip.mp4"), QStringLiteral("clip.mp4")},
        {QStringLiteral("file://elsewhere/tmp/clip.mp4"), QStringLiteral("clip.mp4")},
        {QStringLiteral("file:relative.mp4"), QStringLiteral("relative.mp4")},
        {QStringLiteral("file:///tmp/cut%00short.mp4"), QStringLiteral("cut%00short.mp4")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        // Media can be named through a registered asset or by a clip's asset ID that is itself the
        // reference; both must give the same words.
        for (const bool registered : {false, true}) {
            const std::string label = "“" + c.reference.toStdString() + (registered ? "” registered" : "”");
            const QString id = registered ? library.registerAsset(QUrl(c.reference)) : c.reference;
            project = Project();
            project.videoClips = {test::videoClip({.assetID = counting, .start = 0, .duration = 1}),
                test::videoClip({.assetID = id, .start = 1, .duration = 1}),
                test::videoClip({.assetID = counting, .start = 2, .duration = 1, .sourceStart = 2})};
            try {
                build();
                ADD_FAILURE() << label << ": built";
            } catch (const CompositionBuilder::BuildError& error) {
                EXPECT_EQ(error.kind(), CompositionBuilder::BuildError::Kind::unreadableMedia) << label;
                // The name is the last part of the reference, still encoded, so %00 appears as
                // written. The reason is that of a file that cannot be opened, whatever the
                // scheme.
                const QString words = QStringLiteral("“") + c.name + QStringLiteral("” cannot be read: ")
                    + MediaError::description(MediaError::Kind::cannotOpen);
                EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(words)) << label << ": " << error.what();
            }
            // The preview leaves it out and plays the rest.
            const CompositionBuild built = build(true);
            EXPECT_EQ(built.composition->tracks(MediaType::video).size(), 2u) << label;
            // The middle clip's second stays in the timeline as a gap.
            EXPECT_EQ(built.composition->duration(), MediaTime(3, 1)) << label;
        }
    }
}

TEST_F(CompositionBuilderTest, AStopRequestEndsTheBuild)
{
    // A stop request ends it at the first item.
    project.videoClips = {test::videoClip({.assetID = counting, .start = 0, .duration = 1})};
    // Requested before the build, whose token is therefore already stopped when it starts. A
    // stop_source cannot be reset, but the fixture is new for each test.
    stop.request_stop();
    try {
        build();
        ADD_FAILURE() << "a stopped build finished";
    } catch (const CompositionBuilder::BuildError& error) {
        EXPECT_EQ(error.kind(), CompositionBuilder::BuildError::Kind::cancelled);
    }
}

TEST(CompositorErrorTest, CodesAreCasePositions)
{
    // A code is the kind's position in its enum, counted from 0, so inserting or reordering kinds
    // would change the codes checked here.
    EXPECT_EQ(CompositorError(CompositorError::Kind::noGpuDevice).code(), 0);
    EXPECT_EQ(CompositorError(CompositorError::Kind::noRenderContext).code(), 2);
    EXPECT_EQ(CompositorError(CompositorError::Kind::textureCreationFailed).code(), 4);
    // Two errors made separately compare equal when their kind is the same.
    EXPECT_EQ(CompositorError(CompositorError::Kind::noRenderContext), CompositorError(CompositorError::Kind::noRenderContext));
}

} // namespace
} // namespace olvo
