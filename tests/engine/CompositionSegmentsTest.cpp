#include "engine/CompositionBuilder.h"
#include "engine/CompositionSegments.h"
#include "ProjectFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

using test::ClipSpec;

// What an instruction holds, in one line: its range in seconds, then "X1>2"
// for a transition from track 1 to track 2, then "L<track>" for each layer
// bottom first; "-" for nothing.
std::string describe(const OlvoInstruction& instruction)
{
    QString line = QStringLiteral("%1-%2").arg(instruction.timeRange().start.seconds()).arg(instruction.timeRange().end().seconds());
    QStringList parts;
    if (const auto& t = instruction.transition())
        parts << QStringLiteral("X%1>%2").arg(t->fromTrackID).arg(t->toTrackID);
    for (const LayerDescriptor& layer : instruction.layers())
        parts << QStringLiteral("L%1").arg(layer.trackID);
    line += QLatin1Char(' ') + (parts.isEmpty() ? QStringLiteral("-") : parts.join(QLatin1Char(' ')));
    return line.toStdString();
}

class CompositionSegmentsTest : public testing::Test {
protected:
    // Adds a main-track clip placed on `track` (0: left out, as a clip whose
    // media is missing).
    VideoClip& addClip(const ClipSpec& spec, int32_t track)
    {
        VideoClip clip = test::videoClip(spec);
        if (track > 0) {
            tables.trackIDs.insert(clip.id, track);
            tables.orientations.insert(clip.id, SourceOrientation{track % 4, false});
        }
        project.videoClips.append(clip);
        return project.videoClips.last();
    }

    void addOverlay(const ClipSpec& spec, qint64 layer, int32_t track)
    {
        OverlayClip overlay = test::overlayClip(spec, layer);
        tables.trackIDs.insert(overlay.id, track);
        tables.orientations.insert(overlay.id, SourceOrientation{});
        project.overlays.append(overlay);
    }

    std::vector<std::shared_ptr<const OlvoInstruction>> instructions(MediaTime duration = MediaTime::invalid())
    {
        video = CompositionBuilder::makeVideoComposition(project, tables, duration, {});
        std::vector<std::shared_ptr<const OlvoInstruction>> out;
        for (const auto& instruction : video->instructions()) {
            auto ours = std::dynamic_pointer_cast<const OlvoInstruction>(instruction);
            EXPECT_NE(ours, nullptr);
            out.push_back(ours);
        }
        return out;
    }

    std::vector<std::string> lines(MediaTime duration = MediaTime::invalid())
    {
        std::vector<std::string> out;
        for (const auto& instruction : instructions(duration))
            out.push_back(describe(*instruction));
        return out;
    }

    Project project;
    TrackTables tables;
    std::shared_ptr<VideoComposition> video;
};

TEST_F(CompositionSegmentsTest, AnEmptyProjectHasNoInstructions)
{
    EXPECT_TRUE(lines().empty());
}

TEST_F(CompositionSegmentsTest, TextsOnlyMakeOneGapThatRequiresNoTrack)
{
    project.textOverlays = {test::text(0.5, 2), test::text(1, 3.25)};
    const auto list = instructions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(describe(*list[0]), "0-4.25 -");
    EXPECT_EQ(list[0]->textOverlays().size(), 2u);
    ASSERT_TRUE(list[0]->requiredSourceTrackIDs().has_value());
    EXPECT_TRUE(list[0]->requiredSourceTrackIDs()->empty());
}

TEST_F(CompositionSegmentsTest, TimelineCuts)
{
    // Each case: main-track clips (0 = left out) and the instructions.
    struct Clip {
        double start;
        double duration;
        int32_t track;
        TransitionKind transition = TransitionKind::none;
        double transitionDuration = 0;
    };
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        std::vector<std::string> expected;
    };
    const auto dissolve = TransitionKind::dissolve;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"back to back, a dissolve into the second",
            {{0, 4, 1}, {4, 4, 2, dissolve, 1}, {8, 4, 1}},
            {"0-3.5 L1", "3.5-4.5 X1>2", "4.5-8 L2", "8-12 L1"}},
        {"a clip left out leaves a gap; the next keeps its track",
            {{0, 4, 1}, {4, 4, 0}, {8, 4, 1}},
            {"0-4 L1", "4-8 -", "8-12 L1"}},
        // Without both neighbours there is no window, and nothing gives way
        // to one: no clip loses picture to a transition that is not drawn.
        {"a transition into or out of a left-out clip changes nothing",
            {{0, 4, 1}, {4, 4, 0, dissolve, 1}, {8, 4, 1, dissolve, 1}},
            {"0-4 L1", "4-8 -", "8-12 L1"}},
        {"a transition into the first clip changes nothing",
            {{0, 4, 1, dissolve, 1}, {4, 4, 2}},
            {"0-4 L1", "4-8 L2"}},
        {"windows longer than the clip between them: no solo, the later window trimmed",
            {{0, 4, 1}, {4, 1, 2, dissolve, 1.2}, {5, 4, 1, TransitionKind::slideUp, 1.2}},
            {"0-3.4 L1", "3.4-4.6 X1>2", "4.6-5.6 X2>1", "5.6-9 L1"}},
        {"a window over a whole short clip swallows the next window",
            {{0, 4, 1}, {4, 0.3, 2, dissolve, 2}, {4.3, 4, 1, dissolve, 0.2}},
            {"0-3 L1", "3-5 X1>2", "5-8.3 L1"}},
        {"a zero, negative or NaN duration is no transition",
            {{0, 2, 1}, {2, 2, 2, dissolve, 0}, {4, 2, 1, dissolve, -1}, {6, 2, 2, dissolve, nan}},
            {"0-2 L1", "2-4 L2", "4-6 L1", "6-8 L2"}},
        {"a gap of 0.0005 s is not filled",
            {{0, 2, 1}, {2.0005, 2, 2}},
            {"0-2 L1", "2-4 L2"}},
        {"a gap of 0.5 s is",
            {{0, 2, 1}, {2.5, 2, 2}},
            {"0-2 L1", "2-2.5 -", "2.5-4.5 L2"}},
    };
    for (const Case& c : cases) {
        project = Project{};
        tables = TrackTables{};
        for (const Clip& clip : c.clips)
            addClip({.start = clip.start, .duration = clip.duration, .transition = clip.transition,
                        .transitionDuration = clip.transitionDuration},
                clip.track);
        EXPECT_EQ(lines(), c.expected) << c.name;
    }
}

TEST_F(CompositionSegmentsTest, TransitionWindowsCarryBothClipsAndTracks)
{
    const VideoClip a = addClip({.start = 0, .duration = 4}, 1);
    const VideoClip b = addClip({.start = 4, .duration = 4, .transition = TransitionKind::whipPan, .transitionDuration = 1}, 2);
    const auto list = instructions();
    ASSERT_EQ(list.size(), 3u);
    const auto& t = list[1]->transition();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->kind, TransitionKind::whipPan);
    EXPECT_EQ(t->fromClip, a);
    EXPECT_EQ(t->toClip, b);
    EXPECT_EQ(t->fromOrientation, (SourceOrientation{1, false}));
    EXPECT_EQ(t->toOrientation, (SourceOrientation{2, false}));
    EXPECT_EQ(list[1]->requiredSourceTrackIDs(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(list[1]->layers().empty());
    // The media fields of every instruction.
    for (const auto& instruction : list) {
        EXPECT_FALSE(instruction->enablePostProcessing());
        EXPECT_TRUE(instruction->containsTweening());
        EXPECT_EQ(instruction->passthroughTrackID(), 0);
    }
}

TEST_F(CompositionSegmentsTest, ATransitionBetweenOneTrackListsItOnce)
{
    OlvoInstruction::Content content;
    content.transition = TransitionDescriptor{.kind = TransitionKind::dissolve, .fromTrackID = 3, .toTrackID = 3};
    content.layers.push_back({4, VideoClip{}, {}});
    content.layers.push_back({3, VideoClip{}, {}});
    const OlvoInstruction instruction(MediaTimeRange::fromSeconds(0, 1), content);
    EXPECT_EQ(instruction.requiredSourceTrackIDs(), (std::vector<int32_t>{3, 4}));
}

TEST_F(CompositionSegmentsTest, OverlaysAreDrawnWhereverTheyLie)
{
    // Clips [0, 4) and [4, 8) with a 1 s window; overlays on layers 2 and 1
    // (listed in that order), one over the window, one after the last clip.
    addClip({.start = 0, .duration = 4}, 1);
    addClip({.start = 4, .duration = 4, .transition = TransitionKind::dissolve, .transitionDuration = 1}, 2);
    addOverlay({.start = 2, .duration = 2.2}, 2, 4);   // [2, 4.2): clip A, window
    addOverlay({.start = 3, .duration = 0.25}, 1, 3);  // [3, 3.25): clip A only
    addOverlay({.start = 7, .duration = 3}, 1, 5);     // [7, 10): clip B, then the gap
    const auto list = instructions();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(describe(*list[0]), "0-3.5 L1 L3 L4");
    EXPECT_EQ(describe(*list[1]), "3.5-4.5 X1>2 L4");
    EXPECT_EQ(describe(*list[2]), "4.5-8 L2 L5");
    EXPECT_EQ(describe(*list[3]), "8-10 L5"); // a gap lists the overlays over it
    EXPECT_EQ(list[1]->requiredSourceTrackIDs(), (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(list[3]->requiredSourceTrackIDs(), (std::vector<int32_t>{5}));
    // The overlay layer carries the overlay's own video record.
    EXPECT_EQ(list[3]->layers()[0].clip, project.overlays[2].video);
}

TEST_F(CompositionSegmentsTest, TextsAndStickersListedForTheSegmentsTheyTouch)
{
    addClip({.start = 0, .duration = 2}, 1);
    addClip({.start = 2, .duration = 2}, 2);
    const TextOverlay upper = test::text(0, 4, 1, QStringLiteral("upper"));
    const TextOverlay lower = test::text(1, 3, 0, QStringLiteral("lower"));
    const TextOverlay endsAtCut = test::text(1, 1, 0, QStringLiteral("ends at the cut"));
    project.textOverlays = {upper, lower, endsAtCut};
    project.stickers = {test::sticker(2, 0.5), test::sticker(0, 1)};
    const auto list = instructions();
    ASSERT_EQ(list.size(), 2u);
    auto names = [](const std::vector<TextOverlay>& texts) {
        QStringList out;
        for (const TextOverlay& t : texts)
            out << t.text;
        return out.join(QLatin1Char(','));
    };
    // By lane ascending, project order within a lane.
    EXPECT_EQ(names(list[0]->textOverlays()), QStringLiteral("lower,ends at the cut,upper"));
    // A text that ends exactly where a segment starts is not listed there.
    EXPECT_EQ(names(list[1]->textOverlays()), QStringLiteral("lower,upper"));
    ASSERT_EQ(list[0]->stickers().size(), 1u);
    EXPECT_EQ(list[0]->stickers()[0], project.stickers[1]);
    ASSERT_EQ(list[1]->stickers().size(), 1u);
    EXPECT_EQ(list[1]->stickers()[0], project.stickers[0]);
}

TEST_F(CompositionSegmentsTest, TheLastInstructionReachesTheEnd)
{
    addClip({.start = 0, .duration = 2}, 1);
    // The composition runs a little longer (media rounded to ticks): the
    // last instruction is stretched to it.
    auto list = instructions(MediaTime(1203, 600));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->timeRange().end(), MediaTime(1203, 600));
    // A shorter composition does not shorten it.
    list = instructions(MediaTime(1000, 600));
    EXPECT_EQ(list.back()->timeRange().end(), MediaTime(2, 1));
    // A text past all media: a gap up to the project's duration.
    project.textOverlays = {test::text(1, 2.5)};
    list = instructions(MediaTime(1200, 600));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(describe(*list[1]), "2-3.5 -");
}

TEST_F(CompositionSegmentsTest, FrameRateAndRenderSize)
{
    struct Case {
        qint64 frameRate;
        int expected;
    };
    const Case cases[] = {{24, 24}, {25, 25}, {30, 30}, {60, 60}, {1, 1}, {240, 240}, {0, 30}, {-25, 30}, {241, 30},
        {std::numeric_limits<qint64>::max(), 30}};
    for (const Case& c : cases) {
        project.frameRate = c.frameRate;
        EXPECT_EQ(CompositionBuilder::frameRate(project), c.expected) << c.frameRate;
        instructions();
        EXPECT_EQ(video->frameDuration(), MediaTime(1, c.expected)) << c.frameRate;
    }
    // A size H.264 in 4:2:0 cannot take renders at the nearest even size;
    // the project keeps its own.
    project.renderSize = {607.5, 1080};
    instructions();
    EXPECT_EQ(video->renderSize(), QSize(608, 1080));
    EXPECT_EQ(project.renderSize.width, 607.5);
}

} // namespace
} // namespace olvo
