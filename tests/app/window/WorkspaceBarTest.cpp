/*
 * Checks the bar at the top of the main window: its workspace buttons, recording dot, export
 * button, download row, moment tag and project name field. Most tests change the model or call a
 * setter on the bar, then read the widgets straight away, so the bar has to follow each change at
 * once. Optional values decide whether the download row and the moment tag are visible. The name
 * field tests go the other way, from typed text to the name in the store.
 */
#include "WindowFixture.h"

#include "app/window/BarButton.h"
#include "app/window/ProjectNameField.h"
#include "engine/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

namespace olvo {
namespace {

using WorkspaceBarTest = WindowFixture;

TEST_F(WorkspaceBarTest, TheShownWorkspacesButtonIsHighlighted)
{
    BarButton* live = bar().liveButton();
    BarButton* studio = bar().studioButton();
    EXPECT_EQ(live->text(), QStringLiteral("LIVE"));
    EXPECT_EQ(studio->text(), QStringLiteral("STUDIO"));
    EXPECT_EQ(live->toolTip(), QStringLiteral("Live console (Ctrl+1)"));
    EXPECT_EQ(studio->toolTip(), QStringLiteral("Editor (Ctrl+2)"));
    // No workspace has been chosen yet, so this also fixes the studio as the one shown at the
    // start.
    EXPECT_EQ(studio->look().fill, Theme::accent());
    EXPECT_EQ(studio->look().textColour, Theme::white());
    EXPECT_EQ(live->look().fill, std::nullopt);
    EXPECT_EQ(live->look().textColour, Theme::secondaryText());
    // QRect's right() is the last column inside the button, hence the extra 1. With live at x 10
    // and 50 wide, right() is 59 and studio must start at 63, leaving a gap of exactly 3.
    EXPECT_LE(std::abs(studio->x() - live->geometry().right() - 1 - 3), 0);

    QTest::mouseClick(live, Qt::LeftButton);
    EXPECT_EQ(live->look().fill, Theme::accent());
    EXPECT_EQ(studio->look().fill, std::nullopt);
}

TEST_F(WorkspaceBarTest, TheRecordingDotShowsOnlyInTheStudioWorkspace)
{
    EXPECT_FALSE(bar().liveButton()->showsDot());
    bar().setRecording(true);
    EXPECT_TRUE(bar().liveButton()->showsDot());
    // Recording stays on here; only the workspace changes. The dot needs both conditions, and it
    // returns with the studio without setRecording being called again.
    model->setWorkspace(Workspace::live);
    EXPECT_FALSE(bar().liveButton()->showsDot());
    model->setWorkspace(Workspace::studio);
    EXPECT_TRUE(bar().liveButton()->showsDot());
    bar().setRecording(false);
    EXPECT_FALSE(bar().liveButton()->showsDot());
}

TEST_F(WorkspaceBarTest, TheExportButtonNeedsAVideoClipAndTheStudioWorkspace)
{
    BarButton* button = bar().exportButton();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Export this project as a video (Ctrl+E)"));
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled()); // a new project has no clip
    EXPECT_FALSE(bar().exportProgressRow()->isVisible());

    load(projectWithClips({2}));
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // exportChoice has no value, so the panel counts as dismissed and the click leaves just the
    // recorded name.
    EXPECT_EQ(exportPanels, QStringList{"Untitled.mp4"});

    model->setWorkspace(Workspace::live);
    EXPECT_FALSE(button->isVisible());
    model->setWorkspace(Workspace::studio);
    EXPECT_TRUE(button->isVisible());

    // Only audio or texts: no video to export.
    Project audioOnly = Project::makeNew();
    AudioClip audio;
    audio.assetID = mediaFile(QStringLiteral("music.m4a"));
    audio.timelineRange = {0, 3};
    audioOnly.audioClips.append(audio);
    load(audioOnly);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(WorkspaceBarTest, WholePercentTruncates)
{
    const struct {
        double fraction;
        // The fraction is cut off, not rounded: 0.999 gives 99.9 and so 99, which keeps 100 for
        // work that is really done. Values outside 0 to 1 are held to the ends, so -0.2 gives 0
        // and 7 gives 100, and NaN, which no comparison would catch, counts as 0.
        int percent;
    } cases[] = {{0, 0}, {0.004, 0}, {0.5, 50}, {0.999, 99}, {1.0, 100}, {std::nan(""), 0}, {-0.2, 0}, {7, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceBar::wholePercent(c.fraction), c.percent) << c.fraction;
}

TEST_F(WorkspaceBarTest, TheDownloadRowShowsWhileProgressIsSet)
{
    EXPECT_FALSE(bar().downloadRow()->isVisible());
    // 0.004 is shown as 0%, yet the row is visible: what hides it is the missing value, not a low
    // one.
    model->setDownloadProgress(0.004);
    EXPECT_TRUE(bar().downloadRow()->isVisible());
    EXPECT_EQ(bar().downloadLabel()->text(), QStringLiteral("Downloading media 0%"));
    model->setDownloadProgress(0.999);
    EXPECT_EQ(bar().downloadLabel()->text(), QStringLiteral("Downloading media 99%"));
    model->setDownloadProgress(std::nullopt);
    EXPECT_FALSE(bar().downloadRow()->isVisible());
}

TEST_F(WorkspaceBarTest, TheMomentTagShowsTheMomentsTime)
{
    EXPECT_FALSE(bar().momentTag()->isVisible());
    bar().setMomentTimeLabel(QStringLiteral("01:02:06"));
    EXPECT_TRUE(bar().momentTag()->isVisible());
    EXPECT_EQ(bar().momentTag()->text(), QStringLiteral("· moment 01:02:06"));
    bar().setMomentTimeLabel(std::nullopt);
    EXPECT_FALSE(bar().momentTag()->isVisible());
}

// Starts each test with a project named "Trip" whose name field is ready to be edited.
class ProjectNameFieldTest : public WindowFixture {
protected:
    void SetUp() override
    {
        // The base class creates the window that owns the field, so it has to run before the field
        // can be fetched.
        WindowFixture::SetUp();
        Project project = projectWithClips({2});
        project.name = QStringLiteral("Trip");
        load(project);
        field = bar().nameField();
    }

    // A failed ASSERT here ends this helper but not the test that called it.
    void startEditing()
    {
        QTest::mouseDClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->isEditing());
        ASSERT_TRUE(field->editor()->isVisible());
        ASSERT_TRUE(field->editor()->hasFocus());
    }

    // Reads the store rather than the label, so a rename that only changed the display would be
    // noticed.
    QString name() { return model->store().project().name; }

    ProjectNameField* field = nullptr;
};

TEST_F(ProjectNameFieldTest, ShowsTheNameAndRenamesOnReturn)
{
    EXPECT_EQ(field->nameLabel()->text(), QStringLiteral("Trip"));
    EXPECT_EQ(field->nameLabel()->toolTip(), QStringLiteral("Double-click to rename"));
    startEditing();
    EXPECT_EQ(field->editor()->text(), QStringLiteral("Trip"));
    EXPECT_EQ(field->editor()->placeholderText(), QStringLiteral("Project name"));
    EXPECT_EQ(field->editor()->width(), 220);
    field->editor()->setText(QStringLiteral("  Road trip "));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_FALSE(field->isEditing());
    // The spaces around the typed name are trimmed before it is stored.
    EXPECT_EQ(name(), QStringLiteral("Road trip"));
    EXPECT_EQ(field->nameLabel()->text(), QStringLiteral("Road trip"));
    EXPECT_TRUE(field->nameLabel()->isVisible());
}

TEST_F(ProjectNameFieldTest, EscLeavesTheNameAndClickingElsewhereCommits)
{
    startEditing();
    field->editor()->setText(QStringLiteral("Other"));
    QTest::keyClick(field->editor(), Qt::Key_Escape);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(name(), QStringLiteral("Trip"));
    // Cancelling must not leave an undo step either, not even one that sets the same name.
    EXPECT_TRUE(model->store().undoStack().isEmpty());

    startEditing();
    field->editor()->setText(QStringLiteral("Clicked away"));
    // A click in the workspace takes the editor out of use and, unlike Esc, stores the text.
    QTest::mouseClick(root().studioWorkspace(), Qt::LeftButton, {}, QPoint(300, 300));
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(name(), QStringLiteral("Clicked away"));

    // Only spaces: committed, but the name stays.
    startEditing();
    // Trimmed, this is empty, and an empty name is not taken: the field closes with the former
    // name in place.
    field->editor()->setText(QStringLiteral("   "));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(name(), QStringLiteral("Clicked away"));
}

} // namespace
} // namespace olvo
