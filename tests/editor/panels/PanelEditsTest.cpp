// Edits the panels share: where a new text or sticker goes.
#include "editor/panels/PanelEdits.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

// The new item is 3 s long, cut to what is left of the main track but never below 0.5 s. At 8 of
// 10 that leaves 2 s; at 9.8 the start moves back to 10 − 0.5 = 9.5. On a 0.3 s track the start
// stops at 0 and the item outlasts the track.
TEST(PanelEditsTest, ANewItemStartsAtThePlayheadWithinTheMainTrack)
{
    struct Case {
        const char* name;
        double mainTrackEnd; // 0: no main-track clip
        double playhead;
        TimeRange expected;
    };
    const Case cases[] = {
        {"no main track", 0, 4, {0, 0.5}},
        {"early", 10, 2, {2, 3}},
        {"near the end", 10, 8, {8, 2}},
        {"in the last half second", 10, 9.8, {9.5, 0.5}},
        {"after the end", 10, 12, {9.5, 0.5}},
        {"a track shorter than half a second", 0.3, 2, {0, 0.5}},
    };
    for (const Case& c : cases) {
        Project project = Project::makeNew();
        // An end of 0 adds no clip at all, rather than one of zero length.
        if (c.mainTrackEnd > 0) {
            VideoClip clip;
            clip.timelineRange = {0, c.mainTrackEnd};
            project.videoClips.append(clip);
        }
        const TimeRange range = newItemRange(project, c.playhead);
        EXPECT_NEAR(range.start, c.expected.start, 1e-9) << c.name;
        EXPECT_NEAR(range.duration, c.expected.duration, 1e-9) << c.name;
    }
}

} // namespace
} // namespace olvo
