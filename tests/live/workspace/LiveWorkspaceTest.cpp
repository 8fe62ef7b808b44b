// The Live workspace's sheet routing and the finished-stream sheet's three
// answers, checked through the project store with real recordings.
#include "streaming/moments/SessionMoments.h"
#include "live/momentviews/MomentStrip.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"
#include "live/workspace/DestinationListSheet.h"
#include "live/rail/AudienceRail.h"
#include "live/workspace/FinishedStreamSheet.h"
#include "live/sheets/BeautySheet.h"
#include "live/workspace/LiveStage.h"
#include "live/docks/LiveDock.h"
#include "live/workspace/LiveWorkspace.h"
#include "live/workspace/PreviewCard.h"
#include "ui/PanelActionButton.h"
#include "platform/media/MediaFixtures.h"
#include "streaming/session/RecordingFiles.h"
#include "studio/LiveRecordingProject.h"
#include "FinishedSheetPixels.h"
#include "StudioModelFixture.h"
#include "support/Screenshot.h"

#include <qcorotask.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

namespace olvo {
namespace {

// Drives a LiveWorkspace on the studio model's fixture and checks what its route, sheet, drafts,
// banner and camera do in response. A typical test sets a route or switches the model's workspace,
// presses a button on the sheet that appears, then waits for the route to clear, because drafts
// are made asynchronously after the click. Results are read back from the project store and the
// disk rather than from the sheet. The recordings are short generated clips, and tests work on
// copies of them, since keeping a recording moves its file away.
QString recording(QSize size)
{
    return test::cachedMedia({"-f", "lavfi", "-i",
                              QStringLiteral("testsrc=size=%1x%2:rate=10:duration=2").arg(size.width()).arg(size.height()),
                              "-c:v", "libx264", "-preset", "ultrafast"},
                             "mp4");
}

// Each test gets a fresh workspace over the model that the base fixture provides. The helpers turn
// the store's projects into names and file paths that can be compared directly.
class LiveWorkspaceTest : public StudioModelFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the workspace is constructed from its model.
        StudioModelFixture::SetUp();
        workspace = std::make_unique<LiveWorkspace>(*model);
        workspace->resize(1280, 800);
        workspace->show();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the workspace was built on the model, so it has to be gone before
        // the base fixture takes the model down.
        workspace.reset();
        StudioModelFixture::TearDown();
    }

    // Copies of the shared fixtures, as the sheet's answers move the files.
    QUrl recordingCopy(QSize size, const QString& name)
    {
        const QString path = media.filePath(name);
        // QFile::copy refuses to overwrite, so a copy left by an earlier call must go first. One
        // test calls finishedRecording twice and would otherwise fail on the second live-R.mp4.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(recording(size), path));
        return QUrl::fromLocalFile(path);
    }

    // Builds a recording with a fixed start time, so the draft name a test expects can be derived
    // from it with liveProjectName. Without the vertical file verticalURL stays unset, which is
    // how a stream sent in one format is told from one sent in both.
    FinishedRecording finishedRecording(bool withVertical)
    {
        FinishedRecording r;
        r.url = recordingCopy({320, 180}, QStringLiteral("live-R.mp4"));
        // Matches the generated clip, which is 2 seconds long.
        r.duration = 2;
        r.startedAt = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        if (withVertical)
            r.verticalURL = recordingCopy({180, 320}, QStringLiteral("live-R-vertical.mp4"));
        return r;
    }

    // The files the drafts hold, by draft name.
    static QMap<QString, QString> draftMedia()
    {
        // Keyed by draft name, so a draft with several files would show just the last one
        // inserted. A size of 2 therefore means two differently named drafts that each hold media.
        QMap<QString, QString> files;
        for (const Project& p : ProjectStore::list())
            for (const QUrl& url : ProjectStore::mediaURLs(p))
                files.insert(p.name, url.toLocalFile());
        return files;
    }

    // Null both when no sheet is up and when the sheet is of another kind, so tests use it as a
    // check as well as an accessor. Ask again after a route change instead of keeping the pointer.
    FinishedStreamSheet* finishedSheet() const { return qobject_cast<FinishedStreamSheet*>(workspace->sheet()); }

    static QStringList draftNames()
    {
        QStringList names;
        for (const Project& p : ProjectStore::list())
            names << p.name;
        // Sorted so that expectations don't depend on the store's order. A plain name sorts before
        // the same name with " (vertical)" added.
        names.sort();
        return names;
    }

    // Reset in TearDown; one test also replaces it with a workspace that lives inside a window.
    std::unique_ptr<LiveWorkspace> workspace;
};

TEST_F(LiveWorkspaceTest, EveryRouteShowsOneSheetAndClosingClearsIt)
{
    using Kind = LiveRoute::Kind;
    const QUuid source = QUuid::createUuid();
    // This array and the two after it run in parallel: index i gives a route, its expected
    // identity and the class of its sheet. A new route needs an entry in each of them and a higher
    // loop bound.
    const LiveRoute routes[] = {LiveRoute::destinations(), LiveRoute::sourceProperties(source),
                                LiveRoute::of(Kind::overlays), LiveRoute::of(Kind::beauty),
                                LiveRoute::of(Kind::windowPicker), LiveRoute::finished(finishedRecording(false))};
    // A source's identity carries its id in upper case without braces, and a finished recording's
    // carries its fully encoded URL, so two sources or two recordings get different identities.
    const QString identities[] = {"destinations", "source-" + source.toString(QUuid::WithoutBraces).toUpper(),
                                  "overlays", "beauty", "windowPicker",
                                  "finished-" + routes[5].recording.url.toString(QUrl::FullyEncoded)};
    const char* sheetClasses[] = {"olvo::DestinationListSheet", "olvo::SourcePropertiesSheet",
                                  "olvo::LiveOverlaysSheet",    "olvo::BeautySheet",
                                  "olvo::WindowPickerSheet",    "olvo::FinishedStreamSheet"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(identities[i].toStdString());
        EXPECT_EQ(routes[i].identity(), identities[i]);
        workspace->setRoute(routes[i]);
        ASSERT_TRUE(workspace->sheet());
        EXPECT_STREQ(workspace->sheet()->metaObject()->className(), sheetClasses[i]);
        EXPECT_TRUE(workspace->sheet()->isVisible());
        // Rejecting is what closing the dialog does. The pending events are then run before
        // checking that the route went away together with the sheet.
        workspace->sheet()->reject();
        QCoreApplication::processEvents();
        EXPECT_FALSE(workspace->route());
        EXPECT_FALSE(workspace->sheet());
    }

    // Another destination to edit keeps the destination sheet up.
    workspace->setRoute(LiveRoute::destinations());
    QDialog* shown = workspace->sheet();
    EXPECT_TRUE(qobject_cast<DestinationListSheet*>(shown));
    workspace->setRoute(LiveRoute::destinations(QUuid::createUuid()));
    // Comparing the pointers shows that the same dialog stayed, where a class check would also
    // pass for a rebuilt one.
    EXPECT_EQ(workspace->sheet(), shown);
    // A finished recording replaces it.
    workspace->setRoute(LiveRoute::finished(finishedRecording(false)));
    EXPECT_TRUE(finishedSheet());
    // The other way to close: the route is cleared from the program, without the dialog being
    // rejected.
    workspace->setRoute(std::nullopt);
    EXPECT_FALSE(workspace->sheet());
}

TEST_F(LiveWorkspaceTest, TheDocksHaveTheirPlacesAndTheStageASlotForTheMomentStrip)
{
    for (const char* title : {"Scenes", "Audio", "Outputs"})
        EXPECT_TRUE(workspace->dock(QString::fromUtf8(title))) << title;
    EXPECT_TRUE(workspace->findChild<AudienceRail*>());
    ASSERT_TRUE(workspace->momentStripSlot());
    EXPECT_EQ(workspace->momentStripSlot()->parentWidget()->objectName(), "liveStage");
    // The slot is reached through the workspace and the strip through the stage; this ties the two
    // together by showing that the strip sits in that very slot.
    EXPECT_EQ(workspace->momentStripSlot(), workspace->stage().momentStrip().parentWidget());
    EXPECT_EQ(workspace->stage().momentStrip().height(), 64);
    QCoreApplication::processEvents();
    test::saveScreenshot(*workspace, QStringLiteral("live-workspace-idle"));
}

// The face-effects sheet of the workspace says when no camera is there to
// apply the effects to (the test machine has none).
TEST_F(LiveWorkspaceTest, TheFaceEffectsSheetSaysWhenThereIsNoCamera)
{
    // A precondition, not a result: on a machine with a camera the test stops here with a clear
    // cause rather than at the missing note.
    ASSERT_TRUE(model->live().cameras().isEmpty());
    workspace->setRoute(LiveRoute::of(LiveRoute::Kind::beauty));
    auto* sheet = qobject_cast<BeautySheet*>(workspace->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->cameraNote()->isVisible());
    EXPECT_EQ(sheet->cameraNote()->text(), "No camera is connected, so there is no face to apply these to.");
}

// The Sources header has room for the scene's name whole.
TEST_F(LiveWorkspaceTest, TheSourcesHeaderShowsTheSceneNameWhole)
{
    SceneEngine& scenes = model->scenes();
    // A copy: the new name reaches the engine, and from there the header, with setCollection
    // below.
    SceneCollection collection = scenes.collection();
    ASSERT_FALSE(collection.scenes.isEmpty());
    // Just the active scene is renamed, as its name is the one the header is expected to show.
    for (LiveScene& scene : collection.scenes)
        if (scene.id == collection.activeSceneID)
            scene.name = QStringLiteral("Camera and desk");
    scenes.setCollection(collection);
    QCoreApplication::processEvents();
    LiveDock* sources = workspace->dock(QStringLiteral("Sources"));
    ASSERT_TRUE(sources);
    QLabel* detail = sources->detailLabel();
    EXPECT_EQ(detail->text(), "Camera and desk");
    // The text check alone would pass for a label too narrow to show it, so the width is compared
    // with what the font needs for the whole name.
    EXPECT_GE(detail->width(), detail->fontMetrics().horizontalAdvance(detail->text())) << "the name is cut";
    test::saveScreenshot(*workspace, QStringLiteral("live-workspace-sources-header"));
}

// The sheet's own window shows its choices, whether the stream went out in
// one format or in both.
TEST_F(LiveWorkspaceTest, TheSheetsWindowShowsItsChoicesForOneFormatAndForBoth)
{
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both formats" : "one format");
        const FinishedRecording r = finishedRecording(both);
        workspace->setRoute(LiveRoute::finished(r));
        FinishedStreamSheet* sheet = finishedSheet();
        ASSERT_TRUE(sheet);
        // With a single format there is nothing to choose between, so no segments are made at all.
        EXPECT_EQ(sheet->formatSegments().size(), both ? 2 : 0);
        test::expectChoicesShown(*sheet, both ? QStringLiteral("live-finished-sheet-window-both")
                                              : QStringLiteral("live-finished-sheet-window-one"));
        sheet->reject();
        // Both passes use the same live-R.mp4 path and so the same route identity. Waiting for the
        // route to clear keeps the first sheet from being taken for the second.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace->route(); }, 5000));
    }
}

TEST_F(LiveWorkspaceTest, KeepMakesADraftOfEveryRecording)
{
    // Keeps the original URLs, which are needed after the files have moved to show that nothing is
    // left in the old place.
    const FinishedRecording r = finishedRecording(true);
    workspace->setRoute(LiveRoute::finished(r));
    ASSERT_TRUE(finishedSheet());
    EXPECT_EQ(finishedSheet()->keepButton()->text(), "Keep both in drafts");
    test::saveScreenshot(*finishedSheet(), QStringLiteral("live-finished-stream-sheet"));
    // Attached before the click because the signal is sent while the click is being handled.
    QSignalSpy keep(finishedSheet(), &FinishedStreamSheet::keepChosen);
    finishedSheet()->keepButton()->click();
    ASSERT_EQ(keep.count(), 1);
    // The order is fixed: the main recording first, the vertical one second.
    EXPECT_EQ(keep[0][0].value<QList<QUrl>>(), QList<QUrl>({r.url, *r.verticalURL}));
    // The cleared route is the sign that the drafts are finished, so the store is read only after
    // it. The 20 seconds are a ceiling; the wait ends as soon as the route is gone.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace->route(); }, 20000));
    const QString name = liveProjectName(r.startedAt);
    EXPECT_EQ(draftNames(), QStringList({name, name + " (vertical)"}));
    EXPECT_FALSE(workspace->route());
    // Moved, not copied: each draft holds its file in its own folder.
    EXPECT_FALSE(QFileInfo::exists(r.url.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(r.verticalURL->toLocalFile()));
    const QMap<QString, QString> held = draftMedia();
    ASSERT_EQ(held.size(), 2);
    for (const QString& file : held) {
        // Being under the projects root shows the draft has its own file and doesn't point back at
        // the recording's old path.
        EXPECT_TRUE(file.startsWith(ProjectStore::projectsRoot())) << file.toStdString();
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    }
}

// A second press while the drafts are made does nothing: one draft per file.
TEST_F(LiveWorkspaceTest, TheAnswersDoNothingWhileADraftIsMade)
{
    const FinishedRecording r = finishedRecording(false);
    workspace->setRoute(LiveRoute::finished(r));
    FinishedStreamSheet* sheet = finishedSheet();
    ASSERT_TRUE(sheet);
    // isVisibleTo asks whether the bar would show if the sheet did, so the answer doesn't depend
    // on the sheet being on screen at that moment.
    EXPECT_FALSE(sheet->progressBar()->isVisibleTo(sheet));
    QSignalSpy keep(sheet, &FinishedStreamSheet::keepChosen);
    QSignalSpy edit(sheet, &FinishedStreamSheet::editChosen);
    sheet->keepButton()->click();
    // Checked with no event loop in between: the sheet has to be busy by the time click() returns,
    // or a quick second press could get through.
    EXPECT_TRUE(sheet->isBusy());
    EXPECT_FALSE(sheet->keepButton()->isEnabled());
    EXPECT_FALSE(sheet->editButton()->isEnabled());
    // The sheet itself may already be going: a quick machine can make the
    // draft before the click returns.
    EXPECT_TRUE(sheet->progressBar()->isVisibleTo(sheet));
    // click() on a disabled button does nothing, so these two presses test the disabled state. The
    // clicked signal sent directly below goes past that and reaches the handlers, which must
    // refuse by themselves.
    sheet->keepButton()->click();
    sheet->editButton()->click();
    // Pressed however it is reached (a shortcut, a test), still nothing.
    QMetaObject::invokeMethod(sheet->keepButton(), "clicked", Q_ARG(bool, false));
    EXPECT_EQ(keep.count(), 1);
    EXPECT_EQ(edit.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace->route(); }, 20000));
    EXPECT_EQ(draftNames(), QStringList({liveProjectName(r.startedAt)}));
}

TEST_F(LiveWorkspaceTest, TheSheetShowsTheClockTheAbbreviatedDateAndTheKeepTime)
{
    FinishedRecording r = finishedRecording(false);
    // Chosen to show rounding: 59.6 seconds becomes 60 and reads 01:00, where cutting the fraction
    // off would give 00:59.
    r.duration = 59.6;
    r.startedAt = QDateTime(QDate(2026, 12, 17), QTime(9, 5));
    workspace->setRoute(LiveRoute::finished(r));
    FinishedStreamSheet* sheet = finishedSheet();
    ASSERT_TRUE(sheet);
    const QString when = abbreviatedDateTime(r.startedAt);
    EXPECT_EQ(sheet->subtitle()->text(), "01:00 recorded · " + when);
    EXPECT_TRUE(when.contains(QLocale().monthName(12, QLocale::ShortFormat))) << when.toStdString();
    // 17 December 2026 is a Thursday, day 4 in Qt's numbering, so this is the weekday a long date
    // format would have included.
    EXPECT_FALSE(when.contains(QLocale().dayName(4, QLocale::LongFormat))) << when.toStdString();
    EXPECT_EQ(liveProjectName(r.startedAt), "Live · " + when);
    EXPECT_EQ(sheet->expiryNote()->text(), "Recordings not kept are deleted after 7 days.");
    auto* edit = qobject_cast<PanelActionButton*>(sheet->editButton());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->systemImage(), "scissors");
    EXPECT_FALSE(sheet->keepButton()->icon().isNull());
}

// A recording an earlier run left undecided is offered when Live first
// shows; closing its sheet offers the next, and each only once.
TEST_F(LiveWorkspaceTest, RecordingsLeftByAnEarlierRunAreOfferedOneAfterAnother)
{
    LiveController& live = model->live();
    const QString folder = RecordingFiles::defaultFolder();
    // The recordings have to be in the folder before Live is shown, since that showing is what
    // sets off the offer.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"live-L1.mp4", "live-L2.mp4"})
        ASSERT_TRUE(QFile::copy(recording({320, 180}), folder + "/" + name));
    model->setWorkspace(Workspace::live);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishedSheet() != nullptr; }, 20000));
    // Remembered instead of assuming which of the two comes first; the next wait just looks for a
    // different URL.
    const QUrl first = workspace->route()->recording.url;
    EXPECT_TRUE(first.toLocalFile().startsWith(folder));
    finishedSheet()->notNowButton()->click();
    // The sheet is tested before the route is read, because between the two offers there may be no
    // route to dereference.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return finishedSheet() != nullptr && workspace->route()->recording.url != first; }, 5000));
    finishedSheet()->notNowButton()->click();
    // That no third sheet comes can't be waited for as a condition, so a fixed pause gives one the
    // time to appear.
    QTest::qWait(200);
    EXPECT_FALSE(workspace->sheet());
    EXPECT_TRUE(live.leftRecordings().isEmpty());
    // "Not now" leaves the files for the next run.
    EXPECT_EQ(QDir(folder).entryList({"live-*.mp4"}, QDir::Files).size(), 2);
    // Switching to Live asked for the camera, so the preview is stopped and the coroutine finished
    // before the fixture is taken down.
    QCoro::waitFor(live.stopPreview());
}

// The program opens in Studio: a recording an earlier run left is offered
// there, and its days count from that first showing.
TEST_F(LiveWorkspaceTest, RecordingsLeftByAnEarlierRunAreOfferedAtStartInStudio)
{
    // The fixture's workspace was built before these files existed. It is dropped so that a new
    // one starts with them already in the folder, as at a program start.
    workspace.reset();
    const QString folder = RecordingFiles::defaultFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Both formats, as a run ended with kill -9 leaves them.
    const QString left = folder + "/live-S1.mp4";
    const QString leftVertical = folder + "/live-S1-vertical.mp4";
    ASSERT_TRUE(QFile::copy(recording({320, 180}), left));
    ASSERT_TRUE(QFile::copy(recording({180, 320}), leftVertical));
    for (const QString& path : {left, leftVertical}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Dates each file three days past the keep limit. Counted from the file's own time it
        // would be due for deletion, so an offer shows that the days count from the first showing
        // instead.
        file.setFileTime(QDateTime::currentDateTime().addDays(-(RecordingFiles::keepDays + 3)),
                         QFileDevice::FileModificationTime);
    }

    ASSERT_EQ(model->workspace(), Workspace::studio);
    // The window becomes the workspace's parent and would delete it as a child, while the
    // unique_ptr would delete it too. Locals are destroyed in reverse order, so the guard declared
    // after the window releases the workspace first.
    QWidget window;
    window.resize(1280, 800);
    // The workspace goes before its window, whatever way the test ends.
    const auto release = qScopeGuard([this] { workspace.reset(); });
    workspace = std::make_unique<LiveWorkspace>(*model, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishedSheet() != nullptr; }, 20000));
    EXPECT_TRUE(finishedSheet()->isVisible());
    EXPECT_EQ(model->workspace(), Workspace::studio);
    // The pair is offered as one recording, with the plain file as the main one and the -vertical
    // file attached to it.
    EXPECT_EQ(workspace->route()->recording.url, QUrl::fromLocalFile(left));
    EXPECT_FALSE(model->live().isPreviewing()) << "the camera waits for Live";
    // Asked of a separate RecordingFiles object on the same folder, not of the one the live
    // controller works with.
    const std::optional<QDateTime> shown = RecordingFiles(folder, 0).firstShown(left);
    ASSERT_TRUE(shown) << "an old file never shown is offered, not deleted";
    // The stored time has to be about now; the file's own modification time would be days away.
    EXPECT_LE(shown->secsTo(QDateTime::currentDateTime()), 30);
    EXPECT_EQ(workspace->route()->recording.verticalURL, QUrl::fromLocalFile(leftVertical));
    test::saveScreenshot(*finishedSheet(), QStringLiteral("live-left-recording-at-start"));
    test::expectChoicesShown(*finishedSheet(), QStringLiteral("live-left-recording-at-start-window"));
    finishedSheet()->notNowButton()->click();
    // Gives any deletion set off by the answer time to happen before the files are looked for.
    QTest::qWait(100);
    EXPECT_TRUE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(leftVertical));
}

TEST_F(LiveWorkspaceTest, EditNowOpensTheChosenRecordingAndKeepsTheOther)
{
    const FinishedRecording r = finishedRecording(true);
    workspace->setRoute(LiveRoute::finished(r));
    ASSERT_TRUE(finishedSheet());
    // Picks the vertical recording, so the signal must carry its URL first and the horizontal one
    // as the other file to keep.
    finishedSheet()->setVerticalChosen(true);
    QSignalSpy chosen(finishedSheet(), &FinishedStreamSheet::editChosen);
    finishedSheet()->editButton()->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toUrl(), *r.verticalURL);
    EXPECT_EQ(chosen[0][1].value<std::optional<QUrl>>(), std::optional<QUrl>(r.url));

    // The sheet's click runs the workspace's edit; the sheet closes once done.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !workspace->route(); }, 20000));
    const QString name = liveProjectName(r.startedAt);
    // The chosen recording is the open project, while the draft list below shows that the other
    // one was kept as well.
    EXPECT_EQ(model->store().project().name, name + " (vertical)");
    EXPECT_EQ(model->workspace(), Workspace::studio);
    EXPECT_EQ(draftNames(), QStringList({name, name + " (vertical)"}));
    EXPECT_FALSE(workspace->route());
}

TEST_F(LiveWorkspaceTest, ADraftThatCannotBeMadeSaysSoAndTheSheetStays)
{
    FinishedRecording r = finishedRecording(false);
    const QString garbage = media.filePath("broken.mp4");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    // Closing flushes the text to disk, so the file is complete when the workspace tries to read
    // it as a movie.
    file.close();
    r.url = QUrl::fromLocalFile(garbage);
    workspace->setRoute(LiveRoute::finished(r));
    // Called directly instead of through the button so the coroutine can be awaited: when waitFor
    // returns, the failure has been dealt with and the banner can be read.
    QCoro::waitFor(workspace->keepRecordings({r.url}, r));
    EXPECT_EQ(model->banner().value_or(""), "Couldn't keep the stream recording.");
    // The route survives a failure, so the user can still give another answer.
    EXPECT_TRUE(finishedSheet());
    EXPECT_TRUE(draftNames().isEmpty());

    // "Not now" makes nothing and closes.
    QSignalSpy keep(finishedSheet(), &FinishedStreamSheet::keepChosen);
    finishedSheet()->notNowButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(keep.count(), 0);
    EXPECT_FALSE(workspace->route());
    EXPECT_TRUE(draftNames().isEmpty());
}

TEST_F(LiveWorkspaceTest, PropertiesOfAFaceEffectsSourceAreTheFaceEffectsSheet)
{
    SceneEngine& scenes = model->scenes();
    // The text source is added first and the face-effects source second, yet the cases below
    // expect the latter at index 0: a new source goes to the front.
    scenes.addTextSource();
    scenes.addFaceEffectsSource();
    const QList<LiveSource> sources = scenes.activeScene().sources;
    ASSERT_GE(sources.size(), 2);
    struct Case {
        QUuid id;
        QString identity;
    };
    // An id that no source has still opens the ordinary properties route under that id; only the
    // face-effects source is redirected.
    const QUuid unknown = QUuid::createUuid();
    const auto sourceIdentity = [](const QUuid& id) { return LiveRoute::sourceProperties(id).identity(); };
    for (const Case& c : {Case{sources[0].id, "beauty"}, Case{sources[1].id, sourceIdentity(sources[1].id)},
                          Case{unknown, sourceIdentity(unknown)}}) {
        // The route isn't cleared between the cases, so each call also has to replace the one
        // before it.
        workspace->openProperties(c.id);
        ASSERT_TRUE(workspace->route());
        EXPECT_EQ(workspace->route()->identity(), c.identity);
    }
    workspace->setRoute(std::nullopt);
}

TEST_F(LiveWorkspaceTest, TheCameraRunsWhileLiveIsShownOrSomethingStreams)
{
    LiveController& live = model->live();
    PreviewCard& card = workspace->stage().card(LiveFormat::horizontal);
    QCoreApplication::processEvents();
    // Built on the Studio workspace: nothing asked for yet.
    EXPECT_FALSE(workspace->hasRequestedCamera());
    EXPECT_FALSE(live.isPreviewing());
    EXPECT_EQ(card.cameraStateText(), "Camera starts when you open Live");

    model->setWorkspace(Workspace::live);
    EXPECT_TRUE(workspace->hasRequestedCamera());
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.isPreviewing(); }, 20000));
    EXPECT_EQ(card.cameraStateText(), "");
    model->setWorkspace(Workspace::studio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isPreviewing(); }, 20000));
    // Not the first text again: once Live has been opened, a stopped preview reads as a camera
    // about to start.
    EXPECT_EQ(card.cameraStateText(), "Starting camera…");

    // Leaving while a stream runs keeps the camera; it stops once the
    // stream has ended, without coming back to Live.
    model->setWorkspace(Workspace::live);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.isPreviewing(); }, 20000));
    // Sets the phase by hand, so the camera rule is tested without any real stream or server.
    live.setPhase(LiveController::Phase::live);
    model->setWorkspace(Workspace::studio);
    QTest::qWait(200);
    EXPECT_TRUE(live.isPreviewing());
    // A stream that is still ending counts as running, so the camera has to stay on through this
    // phase and may stop only at idle.
    live.setPhase(LiveController::Phase::stopping);
    QTest::qWait(100);
    EXPECT_TRUE(live.isPreviewing());
    live.setPhase(LiveController::Phase::idle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !live.isPreviewing(); }, 20000));
}

TEST_F(LiveWorkspaceTest, TheMomentStripAsksTheStudioModel)
{
    // A click while nothing records: the strip's sentence in the banner.
    MomentStrip& strip = workspace->stage().momentStrip();
    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.body().center().toPoint());
    EXPECT_EQ(model->banner().value_or(""), "Go live with Recording (VOD) on — then click the strip to mark a moment.");
    // Opening a moment goes to the studio model, which says what it lacks.
    Moment moment;
    moment.time = 12;
    // Stands in for the user opening a moment on the strip, so no moment has to be recorded first.
    emit strip.openRequested(moment);
    // The banner still holds the sentence from the click above, so the wait looks for the start of
    // the new one.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return model->banner().value_or("").startsWith("Turn on Recording (VOD) in Outputs"); }, 10000))
        << model->banner().value_or("").toStdString();
}

} // namespace
} // namespace olvo
