/*
 * Exports projects and saves single frames through the studio model, with real generated media and
 * files in a temporary folder. The panels are replaced by callbacks that record each request and
 * answer with `choice` or `frameChoice`, so a test sets the answer before it calls the command.
 * Both commands finish later, on the event loop: tests wait for the exporting signal or the banner
 * before they look at files. Failures and cancels must leave nothing at the chosen path and reveal
 * nothing in the file manager.
 */
#include "StudioModelFixture.h"

#include "engine/AssetLibrary.h"
#include "engine/CompositionBuilder.h"
#include "engine/GpuCompositor.h"
#include "ExportFixtures.h"
#include "platform/media/CompositionVideoRenderer.h"

#include <QDir>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <QFileInfo>

#include <cstring>
#include <QSignalSpy>

namespace olvo {
namespace {

// The callbacks capture the fixture and read the answers when called, so a test may change them
// between commands. An answer left empty is a dismissed panel.
class StudioExportTest : public StudioModelFixture {
protected:
    void SetUp() override
    {
        // The base empties the project storage and sets the timeline's width; the model it makes
        // is replaced below.
        StudioModelFixture::SetUp();
        // A model whose save panel answers with `choice` and whose file
        // manager records what it is asked to show.
        StudioModelOptions options;
        // This player is not stored in the base's `player`, so tests of this class must not use
        // that pointer.
        options.makePlayer = [] { return std::make_unique<RecordingPlayer>(); };
        options.chooseExportDestination = [this](const ExportPanel& panel) {
            panels.append(panel);
            return choice;
        };
        options.revealFile = [this](const QUrl& url) { revealed.append(url); };
        options.chooseFrameDestination = [this](const QString& name) {
            framePanels.append(name);
            return frameChoice;
        };
        model = std::make_unique<StudioModel>(options);
        // Made in the shared asset library, the one the tests register their own media with. If
        // this fails, the assertion keeps the test's body from running.
        exportMedia = test::ExportMedia::make(AssetLibrary::shared());
        ASSERT_TRUE(exportMedia.isValid());
    }

    // Call it after an export was asked for and before it can have ended: once it is over, the
    // first wait finds no further change and fails. A failed assertion in here leaves only this
    // helper, not the test.
    void waitForExportToEnd()
    {
        QSignalSpy exporting(model.get(), &StudioModel::isExportingChanged);
        if (!model->isExporting()) {
            ASSERT_TRUE(exporting.wait(5000)); // started by a task of its own
        }
        // Each change of state wakes the wait, so the state itself is checked again.
        while (model->isExporting()) {
            ASSERT_TRUE(exporting.wait(60000));
        }
    }

    test::ExportMedia exportMedia;
    QList<ExportPanel> panels;
    QList<QUrl> revealed;
    std::optional<ExportChoice> choice;
    QStringList framePanels;
    std::optional<QUrl> frameChoice;
};

TEST_F(StudioExportTest, ThePanelNamesTheFileAndShowsSizeAndLength)
{
    Project project = projectWithClip("Untitled");
    // 83.4 s is one minute and 23 s, with the fraction dropped from the text.
    project.videoClips[0].timelineRange = {0, 83.4};
    ExportPanel panel = StudioModel::exportPanel(project);
    EXPECT_EQ(panel.proposedFileName, "Untitled.mp4");
    EXPECT_EQ(panel.message, QStringLiteral("1080×1920 · 01:23"));

    // The height loses its fraction, 1920.6 giving 1920 and not 1921, and the odd width is kept.
    project.renderSize = {1083, 1920.6};
    EXPECT_EQ(StudioModel::exportPanel(project).message, QStringLiteral("1083×1920 · 01:23"));
    // Neither value fits an integer, so each is shown as 0 instead of being converted.
    project.renderSize = {std::numeric_limits<double>::infinity(), 1e30};
    EXPECT_EQ(StudioModel::exportPanel(project).message, QStringLiteral("0×0 · 01:23"));

    EXPECT_EQ(StudioModel::exportQualityItems(),
        (QStringList{"Standard — smaller file", "High — recommended", "Maximum — largest file"}));
    // An index below the list falls back to the first quality.
    EXPECT_EQ(StudioModel::exportQuality(-1), Exporter::Quality::standard);
    EXPECT_EQ(StudioModel::exportQuality(1), Exporter::Quality::high);
    EXPECT_EQ(StudioModel::exportQuality(2), Exporter::Quality::max);
}

TEST_F(StudioExportTest, ExportsTheOpenProjectAfterSavingIt)
{
    Project project = exportMedia.generatedProject();
    project.name = "Trip";
    model->store().loadProject(project);
    QSignalSpy progress(model.get(), &StudioModel::exportProgressChanged);

    model->exportProject(); // dismissed: nothing
    EXPECT_EQ(panels.size(), 1);
    EXPECT_EQ(model->banner(), std::nullopt);
    // The project is saved before the panel's answer counts, so even a dismissed export leaves it
    // stored.
    EXPECT_TRUE(isStored(project.id));

    const QString path = media.filePath("Trip.mp4");
    choice = ExportChoice{QUrl::fromLocalFile(path), 1};
    model->exportProject();
    EXPECT_EQ(panels.last().proposedFileName, "Trip.mp4");
    waitForExportToEnd();
    EXPECT_EQ(model->banner(), QStringLiteral("Exported Trip.mp4."));
    EXPECT_EQ(revealed, QList<QUrl>{QUrl::fromLocalFile(path)});
    // The exporter exists only while an export runs.
    EXPECT_EQ(model->exporter(), nullptr);
    EXPECT_GT(QFileInfo(path).size(), 0);
    EXPECT_GT(progress.count(), 0);
}

TEST_F(StudioExportTest, RefusalsAndCancelWhileExporting)
{
    Project draft = exportMedia.busyProject();
    choice = ExportChoice{QUrl::fromLocalFile(media.filePath("draft.mp4")), -1};
    model->exportProject(draft); // a stored draft: the open project stays unsaved
    // The export starts from the event loop, not inside the call above, so a spy made now still
    // sees the change.
    QSignalSpy exporting(model.get(), &StudioModel::isExportingChanged);
    ASSERT_TRUE(exporting.wait(5000));
    ASSERT_TRUE(model->isExporting());
    ASSERT_NE(model->exporter(), nullptr);
    EXPECT_FALSE(isStored(model->store().project().id));

    // The open project has no clip: that refusal comes first.
    model->exportProject();
    EXPECT_EQ(model->banner(), QStringLiteral("Nothing to export — add a clip first."));
    model->exportProject(draft);
    EXPECT_EQ(model->banner(), QStringLiteral("Already exporting — wait for it to finish or cancel it."));
    // Both refusals come before the panel is asked for; the one panel belongs to the running
    // export.
    EXPECT_EQ(panels.size(), 1);

    // Cancelling is a request: the export ends later, through the same signal as a finished one.
    model->exporter()->cancel();
    waitForExportToEnd();
    EXPECT_EQ(model->banner(), QStringLiteral("Export cancelled."));
    EXPECT_EQ(model->exporter(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(media.filePath("draft.mp4")));
    EXPECT_TRUE(revealed.isEmpty());
}

TEST_F(StudioExportTest, QuittingDuringAnExportStopsItAndLeavesNoFile)
{
    // Two minutes of the busy picture at 720 × 1280: far more than is
    // written before the quit.
    Project project = exportMedia.busyProject();
    project.renderSize = {720, 1280};
    // Clips 1 to 59 join the first, each starting 2 s after the one before, so the last runs from
    // 118 to 120 s. Every copy needs an id of its own.
    for (int i = 1; i < 60; ++i) {
        VideoClip clip = project.videoClips.first();
        clip.id = QUuid::createUuid();
        clip.timelineRange.start = 2.0 * i;
        project.videoClips.append(clip);
    }
    const QString path = media.filePath("quit.mp4");
    choice = ExportChoice{QUrl::fromLocalFile(path), 1};
    model->exportProject(project);
    QSignalSpy progress(model.get(), &StudioModel::exportProgressChanged);
    // Progress above zero shows that writing has begun; before that the partial file might not be
    // there to find.
    while (model->exportProgress() <= 0)
        ASSERT_TRUE(progress.wait(60000)) << "the export did not start";
    // Written under a name of its own beside the chosen one.
    const QStringList partial{QStringLiteral(".quit.mp4.partial-*")};
    const QDir folder(media.path());
    // The partial file's name starts with a dot, so it is listed only with QDir::Hidden.
    EXPECT_EQ(folder.entryList(partial, QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path));

    // Runs the event loop until the model has finished its preparations, so what follows sees the
    // final state.
    QCoro::waitFor(model->prepareToQuit());
    EXPECT_FALSE(model->isExporting()) << "quitting left the export running";
    // Tells a stopped export from one that quitting waited for to the end.
    EXPECT_LT(model->exportProgress(), 0.5);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(folder.entryList(partial, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(StudioExportTest, AFailedExportSaysWhyAndLeavesNoFile)
{
    // The parent folder does not exist, so the output cannot be created.
    const QString path = media.filePath("no-such-folder/out.mp4");
    choice = ExportChoice{QUrl::fromLocalFile(path), 2};
    model->exportProject(exportMedia.generatedProject());
    waitForExportToEnd();
    ASSERT_TRUE(model->banner());
    EXPECT_TRUE(model->banner()->startsWith(QStringLiteral("Export failed — "))) << model->banner()->toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(model->isExporting());
}

TEST_F(StudioExportTest, SaveFrameWritesTheExactFrameAtThePlayhead)
{
    // The time is written with a dot, as a colon is not allowed in file names everywhere.
    EXPECT_EQ(StudioModel::frameFileName("Untitled", 83.4), "Untitled 01.23.png");
    model->saveFrame(); // no clip: no panel
    EXPECT_TRUE(framePanels.isEmpty());

    const Project project = exportMedia.generatedProject();
    model->store().loadProject(project);
    model->store().setPlayhead(0.5);
    model->saveFrame(); // dismissed: nothing
    ASSERT_EQ(framePanels.size(), 1);
    EXPECT_EQ(framePanels.first(), project.name + " 00.01.png");
    // Gives a wrongly started save the chance to run before the banner is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->banner(), std::nullopt);

    const QString path = media.filePath("frame.png");
    frameChoice = QUrl::fromLocalFile(path);
    // The frame is drawn on a worker thread: wait for the banner's text (a
    // loaded machine may take long, and an earlier text may clear meanwhile).
    const auto bannerSays = [this](const QString& start) {
        return QTest::qWaitFor([&] { return model->banner() && model->banner()->startsWith(start); }, 60000);
    };
    model->saveFrame();
    // The time is taken when saveFrame is called: the file must hold the frame at 0.5 s, not at
    // 1.5 s.
    model->store().setPlayhead(1.5); // later moves change nothing
    ASSERT_TRUE(bannerSays(QStringLiteral("Saved frame")));
    EXPECT_EQ(model->banner(), QStringLiteral("Saved frame 00:01."));
    EXPECT_EQ(revealed, QList<QUrl>{*frameChoice});

    QImage saved(path, "png");
    ASSERT_FALSE(saved.isNull());
    // A PNG may load in another pixel format; the comparison below needs four bytes a pixel.
    saved = saved.convertToFormat(QImage::Format_ARGB32);
    // The expected picture is rendered here from the same project, without the model, so the saved
    // file is checked against the compositor's own pixels.
    CompositionBuilder::Options options;
    options.compositor = GpuCompositor::factory({});
    const CompositionBuild build = CompositionBuilder::build(project, options);
    CompositionVideoRenderer renderer(build.composition, build.videoComposition);
    const VideoFrame expected = renderer.renderFrame(MediaTime::fromSeconds(0.5));
    ASSERT_EQ(saved.size(), expected.size());
    // Compared row by row over the visible width, since the two images may pad their rows
    // differently.
    for (int y = 0; y < saved.height(); ++y)
        ASSERT_EQ(std::memcmp(saved.constScanLine(y), expected.scanLine(y), size_t(saved.width()) * 4), 0) << "row " << y;
    // A temporary file left beside the picture, with its name inside its own, would make this two.
    EXPECT_TRUE(QDir(media.path()).entryList(QDir::Files | QDir::Hidden).filter("frame.png").size() == 1);

    frameChoice = QUrl::fromLocalFile(media.filePath("no-such-folder/frame.png"));
    model->saveFrame();
    EXPECT_TRUE(bannerSays(QStringLiteral("Couldn't save the frame — "))) << model->banner().value_or("").toStdString();
}

TEST_F(StudioExportTest, MediaThatCannotBeReadFailsTheExportAndTheSavedFrameNamingTheFile)
{
    // The blue clip's file is gone; the frame asked for shows the red one.
    const QString gone = media.filePath("gone.mp4");
    Project project = exportMedia.generatedProject();
    // Registering does not need the file to exist; the failure comes when the media is read.
    project.videoClips[1].assetID = AssetLibrary::shared().registerAsset(QUrl::fromLocalFile(gone));
    const QString why = QStringLiteral("“gone.mp4” cannot be read: The media file cannot be opened: ") + gone
        + QStringLiteral(" (No such file or directory)");

    const QString path = media.filePath("out.mp4");
    choice = ExportChoice{QUrl::fromLocalFile(path), 1};
    model->exportProject(project);
    waitForExportToEnd();
    EXPECT_EQ(model->banner(), QStringLiteral("Export failed — ") + why);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(revealed.isEmpty());

    // saveFrame takes no project: it works on the open one at its playhead, so the broken project
    // has to be loaded first.
    model->store().loadProject(project);
    model->store().setPlayhead(0.5);
    frameChoice = QUrl::fromLocalFile(media.filePath("frame.png"));
    model->saveFrame();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->banner() != QStringLiteral("Export failed — ") + why; }, 60000));
    // The red clip at 0.5 s is readable, yet the save fails with the same reason as the export:
    // one unreadable clip is enough, even when the frame does not show it.
    EXPECT_EQ(model->banner(), QStringLiteral("Couldn't save the frame — ") + why);
    EXPECT_FALSE(QFileInfo::exists(media.filePath("frame.png")));
}

} // namespace
} // namespace olvo
