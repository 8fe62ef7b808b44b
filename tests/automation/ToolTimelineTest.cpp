// cut, split, trim_clip, delete_clip and set_clip on a studio model,
// through the endpoint's tool call on the main thread.
#include "ToolFixture.h"

#include "automation/ToolForms.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Json = McpJson::Json;
using ToolTimelineTest = test::ToolFixture;

TEST_F(ToolTimelineTest, CutRemovesRangesAsOneStepAndUndoRestoresIt)
{
    loadClips({10, 10, 10});
    const Json result = call("cut", {{"ranges", {{{"start", 2}, {"end", 4}}, {{"start", "10"}, {"end", 11}}}}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(text(result), QString("Cut 2 range(s), 3 s removed. Duration now 27 s. Later times have shifted — "
                                    "re-read before further cuts."));
    EXPECT_EQ(lastSummary(), QString("Cut 2 ranges (−3 s)"));
    EXPECT_EQ(store().undoStack().size(), 1);
    EXPECT_DOUBLE_EQ(store().project().duration(), 27);

    EXPECT_FALSE(isError(call("undo")));
    EXPECT_DOUBLE_EQ(store().project().duration(), 30);
}

TEST_F(ToolTimelineTest, CutMergesOverlapsAndClampsToTheProject)
{
    loadClips({30});
    call("cut", {{"ranges", {{{"start", 2}, {"end", 5}}, {{"start", 4}, {"end", 6}}}}});
    EXPECT_EQ(lastSummary(), QString("Cut 2 ranges (−4 s)"));
    EXPECT_DOUBLE_EQ(store().project().duration(), 26);

    call("cut", {{"ranges", {{{"start", -5}, {"end", 1}}, {{"start", 25}, {"end", 99}}}}});
    EXPECT_EQ(lastSummary(), QString("Cut 2 ranges (−2 s)"));
    EXPECT_DOUBLE_EQ(store().project().duration(), 24);
}

TEST_F(ToolTimelineTest, CutRefusalsChangeNothing)
{
    loadClips({30});
    store().mutate([](Project&) {}); // one step, so that a redo stack can be kept
    store().undo();
    ASSERT_EQ(store().redoStack().size(), 1);
    const Project before = store().project();

    struct Case {
        const char* name;
        Json arguments;
        const char* message;
    };
    const Case cases[] = {
        {"no ranges", Json::object(), "ranges is empty."},
        {"empty list", {{"ranges", Json::array()}}, "ranges is empty."},
        {"not a list of objects", {{"ranges", {{{"start", 1}, {"end", 2}}, 3}}}, "ranges is empty."},
        {"no start", {{"ranges", {{{"end", 2}}}}}, "start is required (seconds)."},
        {"start with a comma", {{"ranges", {{{"start", "2,5"}, {"end", 4}}}}}, "start is required (seconds)."},
        {"start not finite", {{"ranges", {{{"start", "nan"}, {"end", 4}}}}}, "start is required (seconds)."},
        {"no end", {{"ranges", {{{"start", 2}}}}}, "end is required (seconds)."},
        {"end before start", {{"ranges", {{{"start", 4}, {"end", 2}}}}}, "Each range needs end > start."},
        {"past the end, beside a good range",
         {{"ranges", {{{"start", 1}, {"end", 2}}, {{"start", 40}, {"end", 50}}}}},
         "Each range needs end > start."},
    };
    for (const Case& c : cases) {
        const Json result = call("cut", c.arguments);
        EXPECT_TRUE(isError(result)) << c.name;
        EXPECT_EQ(text(result), c.message) << c.name;
    }
    EXPECT_EQ(store().project(), before);
    EXPECT_TRUE(store().undoStack().isEmpty());
    EXPECT_EQ(store().redoStack().size(), 1);
}

TEST_F(ToolTimelineTest, ACutThatRemovesNothingRecordsNoStep)
{
    loadClips({30});
    const Json result = call("cut", {{"ranges", {{{"start", 2}, {"end", 2.005}}}}});
    EXPECT_FALSE(isError(result));
    EXPECT_EQ(lastSummary(), QString("Cut 1 ranges (−0 s)"));
    EXPECT_TRUE(store().undoStack().isEmpty());
}

TEST_F(ToolTimelineTest, SplitCutsTheClipUnderTheTime)
{
    loadClips({10});
    const Json result = call("split", {{"time", "7.4"}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(text(result), "Split at 7.4 s.");
    EXPECT_EQ(lastSummary(), "Split at 00:07");
    ASSERT_EQ(store().project().videoClips.size(), 2);
    EXPECT_DOUBLE_EQ(store().project().videoClips[1].timelineRange.start, 7.4);
    EXPECT_DOUBLE_EQ(store().playhead(), 7.4);
    ASSERT_TRUE(store().seekRequest());
    EXPECT_DOUBLE_EQ(store().seekRequest()->time, 7.4);
    EXPECT_EQ(store().undoStack().size(), 1);
}

TEST_F(ToolTimelineTest, SplitTooCloseToAnEdgeFailsAndLeavesThePlayheadThere)
{
    loadClips({10});
    const Json close = call("split", {{"time", 0.02}});
    EXPECT_TRUE(isError(close));
    EXPECT_EQ(text(close), "Nothing to split there (too close to a cut, or no clip).");
    EXPECT_DOUBLE_EQ(store().playhead(), 0.02);
    EXPECT_TRUE(store().undoStack().isEmpty());
    EXPECT_EQ(text(call("split", {{"time", "3,5"}})), "time is required (seconds).");
    EXPECT_EQ(text(call("split")), "time is required (seconds).");
}

TEST_F(ToolTimelineTest, TrimClipMovesAnEdgeWithinTheMedia)
{
    Project project = Project::makeNew();
    project.videoClips = {clip(0, 4, 6, "a.mp4"), clip(4, 4, 0, "b.mp4")};
    store().loadProject(project);

    // The end edge of the first clip stops where its media ends.
    Json result = call("trim_clip", {{"clip", 0}, {"edge", "end"}, {"time", 9}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(text(result), QString("Clip now 0–6. Duration 10 s."));
    EXPECT_EQ(lastSummary(), "Trimmed clip end");
    EXPECT_EQ(store().undoStack().size(), 1);

    // The start edge, named in capitals, of the second clip by its id in
    // lower case; the clips close up.
    const QString second = ToolForms::uuidText(store().project().videoClips[1].id).toLower();
    result = call("trim_clip", {{"clip", second.toStdString()}, {"edge", "START"}, {"time", 7}});
    EXPECT_EQ(text(result), QString("Clip now 6–9. Duration 9 s."));
    EXPECT_EQ(lastSummary(), "Trimmed clip start");
    EXPECT_DOUBLE_EQ(store().project().videoClips[1].sourceStart, 1);
    EXPECT_EQ(store().undoStack().size(), 2);
}

TEST_F(ToolTimelineTest, ATrimThatChangesNothingRecordsNoStep)
{
    loadClips({4});
    store().mutate([](Project&) {});
    store().undo();
    const Json result = call("trim_clip", {{"clip", "0"}, {"edge", "end"}, {"time", 0.05}});
    EXPECT_FALSE(isError(result));
    EXPECT_EQ(text(result), QString("Clip now 0–4. Duration 4 s."));
    EXPECT_TRUE(store().undoStack().isEmpty());
    EXPECT_EQ(store().redoStack().size(), 1);
}

TEST_F(ToolTimelineTest, TrimClipRefusals)
{
    Project project = loadClips({4, 4});
    OverlayClip overlay;
    overlay.video.timelineRange = {0, 1};
    store().mutate([&](Project& p) { p.overlays.append(overlay); });
    const Project before = store().project();
    const std::string overlayID = ToolForms::uuidText(overlay.id).toStdString();

    struct Case {
        const char* name;
        Json arguments;
        QString message;
    };
    const Case cases[] = {
        {"no clip", {{"edge", "end"}, {"time", 1}}, "clip is required."},
        {"empty clip", {{"clip", ""}, {"edge", "end"}, {"time", 1}}, "clip is required."},
        {"index past the end", {{"clip", 2}, {"edge", "end"}, {"time", 1}},
         "No clip 2. Use an id or index from get_project."},
        {"a fraction", {{"clip", "1.0"}, {"edge", "end"}, {"time", 1}},
         "No clip 1.0. Use an id or index from get_project."},
        {"a space before", {{"clip", " 1"}, {"edge", "end"}, {"time", 1}},
         "No clip  1. Use an id or index from get_project."},
        {"an overlay's id", {{"clip", overlayID}, {"edge", "end"}, {"time", 1}},
         "No clip " + QString::fromStdString(overlayID) + ". Use an id or index from get_project."},
        {"no edge", {{"clip", 0}, {"time", 1}}, "edge is required."},
        {"another edge", {{"clip", 0}, {"edge", "middle"}, {"time", 1}}, "edge is start or end, got middle."},
        {"no time", {{"clip", 0}, {"edge", "end"}}, "time is required (seconds)."},
        {"time not finite", {{"clip", 0}, {"edge", "end"}, {"time", "inf"}}, "time is required (seconds)."},
    };
    for (const Case& c : cases) {
        const Json result = call("trim_clip", c.arguments);
        EXPECT_TRUE(isError(result)) << c.name;
        EXPECT_EQ(text(result), c.message) << c.name;
    }
    EXPECT_EQ(store().project(), before);
    EXPECT_EQ(store().undoStack().size(), 1);
}

TEST_F(ToolTimelineTest, ClipIndexesInOtherWritings)
{
    loadClips({1, 2, 3});
    // "+1" is the second clip, "-0" the first.
    call("trim_clip", {{"clip", "+1"}, {"edge", "end"}, {"time", 2}});
    EXPECT_DOUBLE_EQ(store().project().videoClips[1].timelineRange.duration, 1);
    call("trim_clip", {{"clip", "-0"}, {"edge", "end"}, {"time", 0.5}});
    EXPECT_DOUBLE_EQ(store().project().videoClips[0].timelineRange.duration, 0.5);
}

TEST_F(ToolTimelineTest, DeleteClipClosesTheGapAndClearsItsSelection)
{
    Project project = loadClips({2, 3, 4});
    store().setSelection(Selection::videoClip(project.videoClips[0].id));
    store().setMultiSelection({Selection::videoClip(project.videoClips[1].id)});
    store().setPlayhead(8);

    // Another clip: the selection stays.
    Json result = call("delete_clip", {{"clip", "2"}});
    EXPECT_EQ(text(result), "Deleted. Duration now 5 s.");
    EXPECT_EQ(lastSummary(), "Deleted a clip");
    EXPECT_EQ(store().selection(), Selection::videoClip(project.videoClips[0].id));
    EXPECT_DOUBLE_EQ(store().playhead(), 8); // not moved

    result = call("delete_clip", {{"clip", ToolForms::uuidText(project.videoClips[0].id).toStdString()}});
    EXPECT_EQ(text(result), "Deleted. Duration now 3 s.");
    EXPECT_TRUE(store().selection().isNone());
    EXPECT_TRUE(store().multiSelection().isEmpty());
    EXPECT_DOUBLE_EQ(store().project().videoClips[0].timelineRange.start, 0);
    EXPECT_EQ(store().undoStack().size(), 2);
    EXPECT_EQ(text(call("delete_clip", {{"clip", 5}})), "No clip 5. Use an id or index from get_project.");
    EXPECT_EQ(store().undoStack().size(), 2);
}

TEST_F(ToolTimelineTest, SetClipWritesOnlyWhatIsGiven)
{
    loadClips({4, 4});
    store().mutate([](Project& p) {
        p.videoClips[0].isReversed = true;
        p.videoClips[0].volume.setKeyframe(0.5, 1);
    });
    const qsizetype steps = store().undoStack().size();

    // Volume alone keeps the direction and the keyframes.
    Json result = call("set_clip", {{"clip", 0}, {"volume", 3}});
    EXPECT_EQ(text(result), "Clip: volume 3.0.");
    EXPECT_EQ(lastSummary(), "volume 3.0");
    VideoClip first = store().project().videoClips[0];
    EXPECT_EQ(first.volume.base, 2);
    EXPECT_EQ(first.volume.keyframes.size(), 1);
    EXPECT_TRUE(first.isReversed);
    EXPECT_EQ(store().undoStack().size(), steps + 1);

    // Speed and volume are two steps; the speed keeps the same footage.
    result = call("set_clip", {{"clip", 0}, {"speed", 20}, {"volume", "0.5"}, {"reversed", false}});
    EXPECT_EQ(text(result), "Clip: speed 20.0, volume 0.5, forward.");
    first = store().project().videoClips[0];
    EXPECT_EQ(first.speed, 10);
    EXPECT_DOUBLE_EQ(first.timelineRange.duration, 0.4);
    EXPECT_DOUBLE_EQ(store().project().videoClips[1].timelineRange.start, 0.4);
    EXPECT_FALSE(first.isReversed);
    EXPECT_EQ(store().undoStack().size(), steps + 3);

    // The same values again change nothing and record nothing.
    result = call("set_clip", {{"clip", 0}, {"speed", 10}, {"volume", 0.5}});
    EXPECT_EQ(text(result), "Clip: speed 10.0, volume 0.5.");
    EXPECT_EQ(store().undoStack().size(), steps + 3);

    result = call("set_clip", {{"clip", 1}, {"speed", "fast"}, {"reversed", "yes"}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(text(result), "Pass speed, volume or reversed.");
    EXPECT_EQ(store().undoStack().size(), steps + 3);
}

TEST_F(ToolTimelineTest, EditingToolsAreRefusedWithEditsOff)
{
    loadClips({10});
    plugins().setAllowsEdits(false);
    for (const char* tool : {"cut", "split", "trim_clip", "delete_clip", "set_clip"}) {
        const Json result = call(tool, {{"clip", 0}, {"time", 5}, {"edge", "end"}, {"speed", 2},
                                        {"ranges", {{{"start", 1}, {"end", 2}}}}});
        EXPECT_TRUE(isError(result)) << tool;
        EXPECT_EQ(text(result), QString("Editing is turned off in Olvo Studio › Settings › Plugins. Ask the user to "
                                        "allow edits.")) << tool;
        EXPECT_EQ(lastSummary(), QString("Blocked — editing is off")) << tool;
    }
    EXPECT_TRUE(store().undoStack().isEmpty());
    EXPECT_EQ(store().project().videoClips.size(), 1);
}

} // namespace
} // namespace olvo
