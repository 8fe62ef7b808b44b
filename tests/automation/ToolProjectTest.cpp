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
    plugins().setAllowsEdits(false);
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
    plugins().setAllowsEdits(false);
    for (const char* tool : {"undo", "redo", "set_format", "open_project", "save"})
        EXPECT_TRUE(isError(call(tool, {{"ratio", "1:1"}, {"id", "x"}}))) << tool;
    EXPECT_EQ(store().project().videoClips.size(), 2);
    EXPECT_EQ(store().project().aspectRatio, AspectRatio::portrait9x16);
}

TEST_F(ToolProjectTest, ListProjectsGivesTheFiftyNewestAndMarksTheOpenOne)
{
    QList<QUuid> ids;
    for (int i = 0; i < 60; ++i) {
        Project project = projectWithClip(QStringLiteral("P%1").arg(i));
        ASSERT_EQ(ProjectStore::save(project), ProjectStore::SaveOutcome::saved);
        ids.append(project.id);
    }
    const QList<Project> stored = ProjectStore::list();
    ASSERT_EQ(stored.size(), 60);
    store().loadProject(stored[3]);

    plugins().setAllowsEdits(false); // read-only
    const Json result = call("list_projects");
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(lastSummary(), "Listed 50 projects");
    const Json items = object(result)["projects"];
    ASSERT_EQ(items.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(items[i]["id"], ToolForms::uuidText(stored[i].id).toStdString());
        EXPECT_EQ(items[i]["name"], stored[i].name.toStdString());
        EXPECT_EQ(items[i]["duration"], 2);
        EXPECT_EQ(items[i]["open"], i == 3);
        EXPECT_EQ(items[i]["modified"], ToolForms::internetDate(stored[i].modifiedAt).toStdString());
    }
    EXPECT_TRUE(QString::fromStdString(items[0]["modified"]).endsWith(u'Z'));
}

TEST_F(ToolProjectTest, OpenProjectFindsAnyStoredProjectAndSavesTheCurrentOneFirst)
{
    Project old = projectWithClip("Old");
    ASSERT_EQ(ProjectStore::save(old), ProjectStore::SaveOutcome::saved);
    QTest::qWait(20);
    for (int i = 0; i < 52; ++i)
        ASSERT_EQ(ProjectStore::save(projectWithClip(QStringLiteral("N%1").arg(i))), ProjectStore::SaveOutcome::saved);
    const Project current = loadClips({5});
    call("split", {{"time", 2}});
    model->setWorkspace(Workspace::live);

    // Lower-case id of a project older than the fifty newest.
    const Json result = call("open_project", {{"id", ToolForms::uuidText(old.id).toLower().toStdString()}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(text(result), QString("Opened “Old”."));
    EXPECT_EQ(lastSummary(), "Opened Old");
    EXPECT_EQ(store().project().id, old.id);
    EXPECT_TRUE(store().undoStack().isEmpty());
    EXPECT_EQ(model->workspace(), Workspace::studio);
    ASSERT_TRUE(stored(current.id));
    EXPECT_EQ(stored(current.id)->videoClips.size(), 2); // the split was written first

    for (const char* id : {"not an id", "6F9619FF-8B86-D011-B42D-00CF4FC964FF"})
        EXPECT_EQ(text(call("open_project", {{"id", id}})), QString("No project with that id — see list_projects."));
    EXPECT_EQ(text(call("open_project")), "id is required.");
    EXPECT_EQ(store().project().id, old.id);
}

TEST_F(ToolProjectTest, OpeningTheOpenProjectKeepsItsNewestEdits)
{
    const Project current = loadClips({5});
    call("save");
    call("split", {{"time", 2}});
    const Json result = call("open_project", {{"id", ToolForms::uuidText(current.id).toStdString()}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    EXPECT_EQ(store().project().videoClips.size(), 2);
    EXPECT_EQ(store().undoStack().size(), 1);
    EXPECT_EQ(stored(current.id)->videoClips.size(), 2);
}

TEST_F(ToolProjectTest, OpenProjectStaysWhenTheCurrentProjectCannotBeSaved)
{
    const Project other = projectWithClip("Other");
    ASSERT_EQ(ProjectStore::save(other), ProjectStore::SaveOutcome::saved);
    const Project current = loadClips({5});
    blockStorage(current.id);
    call("split", {{"time", 2}});

    const Json result = call("open_project", {{"id", ToolForms::uuidText(other.id).toStdString()}});
    EXPECT_TRUE(isError(result));
    EXPECT_TRUE(text(result).startsWith(QString("Couldn't open “Other” — saving the current project failed: ")))
        << text(result).toStdString();
    EXPECT_EQ(store().project().id, current.id);
    EXPECT_EQ(store().project().videoClips.size(), 2);
    EXPECT_EQ(model->workspace(), Workspace::studio);
}

TEST_F(ToolProjectTest, SaveSaysSavedOnlyWhenTheWriteSucceeded)
{
    const Project current = loadClips({5});
    Json result = call("save");
    EXPECT_EQ(text(result), "Saved.");
    EXPECT_EQ(lastSummary(), "Saved");
    ASSERT_TRUE(stored(current.id));

    // A project without clips is not written, and that is no failure.
    model->newProject();
    const QUuid empty = store().project().id;
    EXPECT_EQ(text(call("save")), "Saved.");
    EXPECT_FALSE(stored(empty));

    const Project blocked = loadClips({3});
    blockStorage(blocked.id);
    result = call("save");
    EXPECT_TRUE(isError(result));
    EXPECT_TRUE(text(result).startsWith(QString("Couldn't save — "))) << text(result).toStdString();
    EXPECT_GT(text(result).size(), QString("Couldn't save — ").size());
    EXPECT_FALSE(plugins().activity().first().summary.isEmpty());
    EXPECT_TRUE(plugins().activity().first().failed);
}

} // namespace
} // namespace olvo
