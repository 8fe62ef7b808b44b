// set_format, seek, undo, redo, list_projects, open_project and save on a
// studio model with real project storage.
#include "ToolFixture.h"

#include "automation/ToolForms.h"
#include "document/ProjectStore.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Json = McpJson::Json;
using ToolProjectTest = test::ToolFixture;

TEST_F(ToolProjectTest, SetFormatChangesTheShapeFromTheLongSide)
{
    loadClips({3});
    Json result = call("set_format", {{"ratio", "1:1"}});
    EXPECT_EQ(text(result), "Format is now 1:1.");
    EXPECT_EQ(lastSummary(), "Format 1:1");
    EXPECT_EQ(store().project().renderSize, (Size{1920, 1920}));
    EXPECT_EQ(store().undoStack().size(), 1);

    result = call("set_format", {{"ratio", "3:4"}});
    EXPECT_EQ(text(result), "Format is now 3:4.");
    EXPECT_EQ(store().project().aspectRatio, AspectRatio::classic3x4);

    // The shape the project has already records nothing.
    call("set_format", {{"ratio", "3:4"}});
    EXPECT_EQ(store().undoStack().size(), 2);

    const QString refusal = "ratio must be one of 9:16, 1:1, 16:9, 4:5 or 3:4.";
    for (const char* ratio : {"16:10", "9 : 16", " 9:16"})
        EXPECT_EQ(text(call("set_format", {{"ratio", ratio}})), refusal) << ratio;
    EXPECT_EQ(text(call("set_format")), "ratio is required.");
    EXPECT_EQ(store().undoStack().size(), 2);
}

TEST_F(ToolProjectTest, SeekClampsIntoTheProjectAndRunsWithEditsOff)
{
    loadClips({3, 4});
    model->plugins().setAllowsEdits(false);
    Json result = call("seek", {{"time", -5}});
    EXPECT_EQ(text(result), "Playhead at 0 s.");
    EXPECT_EQ(lastSummary(), "Seek 00:00");
    result = call("seek", {{"time", 100}});
    EXPECT_EQ(text(result), "Playhead at 7 s.");
    EXPECT_DOUBLE_EQ(store().playhead(), 7);
    ASSERT_TRUE(store().seekRequest());
    EXPECT_DOUBLE_EQ(store().seekRequest()->time, 7);
    EXPECT_EQ(text(call("seek", {{"time", "soon"}})), "time is required (seconds).");
    EXPECT_TRUE(store().undoStack().isEmpty());
}

TEST_F(ToolProjectTest, UndoAndRedoWalkTheHistory)
{
    loadClips({10});
    call("split", {{"time", 4}});
    call("cut", {{"ranges", {{{"start", 0}, {"end", 1}}}}});
    ASSERT_EQ(store().undoStack().size(), 2);

    Json result = call("undo", {{"steps", 3}});
    EXPECT_EQ(text(result), "Undid 2 step(s). Duration 10 s.");
    EXPECT_EQ(lastSummary(), "Undid 2");
    EXPECT_EQ(store().project().videoClips.size(), 1);

    result = call("redo");
    EXPECT_EQ(text(result), "Redid 1 step(s). Duration 10 s.");
    EXPECT_EQ(store().project().videoClips.size(), 2);
    result = call("redo", {{"steps", 2.9}});
    EXPECT_EQ(text(result), "Redid 1 step(s). Duration 9 s.");

    struct Case {
        Json steps;
        int made;
    };
    const Case cases[] = {{0, 1}, {-4, 1}, {"1e300", 1}, {2.9, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(store().undoStack().size(), 2);
        EXPECT_EQ(text(call("undo", {{"steps", c.steps}})).section(u' ', 1, 1), QString::number(c.made))
            << c.steps.dump();
        call("redo", {{"steps", 50}});
    }

    // An edit empties the redo stack: redo then makes 0 steps.
    call("undo");
    call("split", {{"time", 1}});
    EXPECT_EQ(text(call("redo")), "Redid 0 step(s). Duration 10 s.");
}

TEST_F(ToolProjectTest, UndoMakesAtMostFiftySteps)
{
    loadClips({100});
    for (int i = 1; i <= 60; ++i)
        store().mutate([i](Project& p) { p.name = QString::number(i); });
    EXPECT_EQ(text(call("undo", {{"steps", 200}})), "Undid 50 step(s). Duration 100 s.");
    EXPECT_EQ(store().project().name, "10");
}

TEST_F(ToolProjectTest, HistoryToolsAreRefusedWithEditsOff)
{
    loadClips({10});
    call("split", {{"time", 4}});
    model->plugins().setAllowsEdits(false);
    for (const char* tool : {"undo", "redo", "set_format", "open_project", "save"})
        EXPECT_TRUE(isError(call(tool, {{"ratio", "1:1"}, {"id", "x"}}))) << tool;
    EXPECT_EQ(store().project().videoClips.size(), 2);
    EXPECT_EQ(store().project().aspectRatio, AspectRatio::portrait9x16);
}

} // namespace
} // namespace olvo
