/*
 * Drives one StudioModel from the outside, by editing its store, setting live messages, opening
 * and saving projects, and checks what comes out: rebuilds and seeks recorded by the player,
 * banner texts, and project documents on disk. An edit passes through two waits in a row: the
 * rebuild goes to the player once edits pause, and the document is written after a further delay.
 * Those waits, worker answers and queued signals need a running event loop, so the tests call
 * processEvents, qWait or settle before they look at results. Checks placed before such a call
 * show that something has not happened yet.
 */
#include "studio/StudioModel.h"

#include "document/ProjectStore.h"
#include "engine/AssetLibrary.h"
#include "streaming/session/LiveController.h"
#include "streaming/moments/SessionMoments.h"
#include "StudioModelFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>

namespace olvo {
namespace {


using StudioModelTest = StudioModelFixture;

TEST_F(StudioModelTest, StartsWithANewUntitledProjectAndWiresTheLibrary)
{
    // Building the model makes exactly one player, and playback() hands out that same object, so
    // what the later tests read from the player is what the model asked of it.
    EXPECT_EQ(playersMade, 1);
    EXPECT_EQ(&model->playback(), player);
    EXPECT_EQ(model->workspace(), Workspace::studio);
    EXPECT_EQ(model->banner(), std::nullopt);
    EXPECT_FALSE(model->isExporting());
    EXPECT_EQ(model->exportProgress(), 0);
    EXPECT_EQ(model->downloadProgress(), std::nullopt);
    EXPECT_EQ(model->syncRevision(), 0);
    EXPECT_FALSE(model->isReloadPending());
    // Construction alone requests no rebuild. Tests that count rebuilds rely on starting from an
    // empty list.
    EXPECT_TRUE(player->rebuilds.isEmpty());

    const Project& project = model->store().project();
    EXPECT_EQ(project.name, "Untitled");
    EXPECT_EQ(project.aspectRatio, AspectRatio::portrait9x16);
    EXPECT_EQ(project.renderSize.width, 1080);
    EXPECT_EQ(project.renderSize.height, 1920);
    EXPECT_EQ(project.frameRate, 30);
    EXPECT_EQ(&model->session().live(), &model->live());

    // Trims learn media lengths from the asset library.
    const QString asset = AssetLibrary::shared().registerAsset(QUrl::fromLocalFile(media.filePath("a.mp4")));
    // The length is set after the model was built, so the lookup has to read the library at the
    // time of the call; a copy taken at construction would not hold 7.5.
    AssetLibrary::shared().setDuration(7.5, asset);
    ASSERT_TRUE(model->store().assetDurationLookup());
    EXPECT_EQ(model->store().assetDurationLookup()(asset), 7.5);
}

// Ten edits about 50 ms apart have to collapse into one rebuild holding all ten clips, followed
// later by one write.
TEST_F(StudioModelTest, ABurstOfEditsGivesOneRebuildAndOneWrite)
{
    const QString asset = mediaFile();
    const QUuid id = model->store().project().id;
    QElapsedTimer clock;
    // qWait runs the event loop, so the delay timer could fire between two edits. It doesn't,
    // because each edit starts the wait again; the gap of 50 ms has to stay below rebuildDelayMs
    // for this to hold.
    for (int i = 0; i < 10; ++i) {
        model->store().appendClip(asset, 1, 0);
        QTest::qWait(50);
    }
    clock.start();
    EXPECT_TRUE(player->rebuilds.isEmpty());

    // The rebuild waits for the edits to pause; a busy machine may fire the
    // timer late, never early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->rebuilds.isEmpty(); }, 5000));
    // A little longer, so that a second rebuild close behind the first would be counted too.
    QTest::qWait(60);
    ASSERT_EQ(player->rebuilds.size(), 1);
    EXPECT_EQ(player->rebuilds.first().project.videoClips.size(), 10);
    EXPECT_EQ(player->rebuilds.first().at, std::optional<double>(0.0)); // paused: at the playhead
    // The write comes after the rebuild, not with it: at this point the player has the ten clips
    // and the disk has nothing.
    EXPECT_FALSE(isStored(id));

    // The document holds the project of the moment of the write.
    model->store().setPlayhead(1); // not a revision change
    // The loop also ends after 3 s without a document; the assertion on isStored below then fails
    // instead of the test hanging.
    while (!isStored(id) && clock.elapsed() < 3000)
        QTest::qWait(20);
    // The two delays add up, as the save delay begins only once the rebuild delay is over. The
    // clock was started some 50 ms after the last edit, so it reads less than the full wait; the
    // 100 ms taken off cover that and timer tolerance.
    EXPECT_GE(clock.elapsed(), StudioModel::rebuildDelayMs + StudioModel::saveDelayMs - 100);
    ASSERT_TRUE(isStored(id));
    EXPECT_EQ(stored(id)->videoClips.size(), 10);
    EXPECT_EQ(player->rebuilds.size(), 1);
    EXPECT_FALSE(model->isReloadPending());
}

// While playing, the player leads and the store's playhead follows it; a rebuild must therefore
// carry no position, or playback would jump.
TEST_F(StudioModelTest, AnEditWhilePlayingRebuildsWithoutMovingThePlayer)
{
    player->publishPlaying(true);
    EXPECT_TRUE(model->store().isPlaying());
    model->store().appendClip(mediaFile(), 3, 0);
    player->publishTime(1.25);
    EXPECT_EQ(model->store().playhead(), 1.25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->rebuilds.isEmpty(); }, 5000));
    QTest::qWait(60);
    ASSERT_EQ(player->rebuilds.size(), 1);
    // No position is given here, whereas the paused rebuild in the burst test carries the
    // playhead, 0.0.
    EXPECT_EQ(player->rebuilds.first().at, std::nullopt);

    // Paused, the player's time never moves the playhead.
    player->publishPlaying(false);
    EXPECT_FALSE(model->store().isPlaying());
    player->publishTime(2.5);
    EXPECT_EQ(model->store().playhead(), 1.25);
}

TEST_F(StudioModelTest, SeekRequestsSeekThePlayerToThePlayhead)
{
    model->store().appendClip(mediaFile(), 4, 0);
    model->store().seek(2);
    // Events are run before counting, so a request delivered through the event loop has arrived.
    // The same call after setPlayhead matters more: without it an unchanged count would prove
    // nothing.
    QCoreApplication::processEvents();
    ASSERT_EQ(player->seeks.size(), 1);
    EXPECT_EQ(player->seeks.first(), 2);

    // A plain playhead move is no seek request.
    model->store().setPlayhead(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(player->seeks.size(), 1);
}

TEST_F(StudioModelTest, EveryLiveMessageBecomesTheBannerAndIsCleared)
{
    QSignalSpy banner(model.get(), &StudioModel::bannerChanged);
    // The same text twice has to give two changes. The model takes each message out of the live
    // controller, so the second one counts as new there although the banner already shows those
    // words.
    for (int i = 0; i < 2; ++i)
        model->live().setMessage(QStringLiteral("Stream ended."));
    EXPECT_EQ(banner.count(), 2);
    EXPECT_EQ(model->banner(), QStringLiteral("Stream ended."));
    EXPECT_EQ(model->live().message(), std::nullopt);
}

TEST_F(StudioModelTest, TheBannerStaysFourOrNineSeconds)
{
    // The boundary lies between 60 and 61 characters: 60 still count as short and stay 4 s, one
    // more gives 9 s.
    EXPECT_EQ(StudioModel::bannerDisplayMs(QString(60, 'a')), 4000);
    EXPECT_EQ(StudioModel::bannerDisplayMs(QString(61, 'a')), 9000);

    model->setBanner(QStringLiteral("Saved."));
    // The spy is made after the banner was set, so the signal it waits for is the clearing. Six
    // characters stay 4 s, which leaves a second to spare in the 5 s limit.
    QSignalSpy cleared(model.get(), &StudioModel::bannerChanged);
    ASSERT_TRUE(cleared.wait(5000));
    EXPECT_EQ(model->banner(), std::nullopt);
}

// QString::size() counts UTF-16 units, not what is seen: the accented letter has 2, the flag 4 and
// the family 8. Sixty families are 480 units and still a short banner, so the length must be
// counted in grapheme clusters.
TEST_F(StudioModelTest, TheBannersLengthCountsCharactersAsTheUserSeesThem)
{
    const QString accented = QStringLiteral("e\u0301");                          // é as e + combining accent
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F467\u200D\U0001F466"); // one family emoji
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");                // one flag
    for (const QString& character : {accented, family, flag}) {
        EXPECT_EQ(StudioModel::bannerDisplayMs(character.repeated(60)), 4000);
        EXPECT_EQ(StudioModel::bannerDisplayMs(character.repeated(61)), 9000);
    }
}

TEST_F(StudioModelTest, SettingTheBannerToTheTextShownKeepsItsWait)
{
    QElapsedTimer clock;
    clock.start();
    model->setBanner(QStringLiteral("Saved."));
    QTest::qWait(2000);
    model->setBanner(QStringLiteral("Saved."));
    EXPECT_EQ(model->banner(), QStringLiteral("Saved."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->banner(); }, 5000));
    // The clock starts before the first setBanner, so a full 4 s wait can't read as less, apart
    // from the 10 ms allowed for timer rounding.
    EXPECT_GE(clock.elapsed(), 3990);
    EXPECT_LT(clock.elapsed(), 5800); // a restarted wait would end at 6 s
}

// Two conditions meet here: the newest project has no video clip and is passed over, so the older
// one with a clip is opened.
TEST_F(StudioModelTest, LaunchOpensTheNewestStoredProjectWithAVideoClip)
{
    Project older = projectWithClip("Older");
    ASSERT_EQ(ProjectStore::save(older), ProjectStore::SaveOutcome::saved);
    // Keeps the two saves apart in time, so that which project is newer doesn't depend on the
    // resolution of the timestamps.
    QThread::msleep(20);
    Project newer = Project::makeNew();
    newer.name = "Newer, without clips";
    ASSERT_EQ(ProjectStore::save(newer), ProjectStore::SaveOutcome::saved);

    launch();
    EXPECT_EQ(model->store().project().id, older.id);
    ASSERT_EQ(player->rebuilds.size(), 1);
    // The launch rebuild names no position, unlike the one after an edit made while paused.
    EXPECT_EQ(player->rebuilds.first().at, std::nullopt);

    // Once per process.
    model->newProject();
    const QUuid fresh = model->store().project().id;
    // A second call leaves the fresh project in place, although the stored one with a clip is
    // still there to be found.
    model->openLaunchProject();
    EXPECT_EQ(model->store().project().id, fresh);
}

TEST_F(StudioModelTest, TheLaunchReadsTheStoreOnAWorkerAndSaysWhatTheReaderCut)
{
    Project stored = projectWithClip("Long words");
    stored.textOverlays = {TextOverlay{}};
    // One character over the limit, so the reader has to cut exactly one and say so in the banner.
    stored.textOverlays[0].text = QString(TextOverlay::maxLength + 1, QLatin1Char('w'));
    ASSERT_EQ(ProjectStore::save(stored), ProjectStore::SaveOutcome::saved);
    {
        // A large document, near the reader's limit, takes a while to read.
        QFile document(ProjectStore::projectFolder(stored.id) + "/project.json");
        ASSERT_TRUE(document.open(QIODevice::Append));
        // Spaces after the closing brace are valid JSON: the file grows by 12 MiB while its
        // content stays the same. The block's end closes the file, which flushes it before the
        // model reads.
        document.write(QByteArray(12 * 1024 * 1024, ' '));
    }

    model->openLaunchProject();
    // No event loop has run since the call, so the worker's answer can't have been applied yet,
    // however fast it was.
    EXPECT_TRUE(model->isOpeningLaunchProject());
    EXPECT_NE(model->store().project().id, stored.id) << "nothing is read on the GUI thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isOpeningLaunchProject(); }, 20000));
    EXPECT_EQ(model->store().project().id, stored.id);
    EXPECT_EQ(model->store().project().textOverlays[0].text, QString(TextOverlay::maxLength, QLatin1Char('w')));
    EXPECT_EQ(model->banner(), QStringLiteral("A text longer than 5,000 characters was cut to its first 5,000."));
    EXPECT_EQ(player->rebuilds.size(), 1);
}

TEST_F(StudioModelTest, WhatIsBegunWhileTheLaunchReadsIsKept)
{
    ASSERT_EQ(ProjectStore::save(projectWithClip("Stored")), ProjectStore::SaveOutcome::saved);
    model->openLaunchProject();
    // The edit falls between the start of the read and its answer, as no events are run in
    // between. When the answer arrives the project has changed, and the stored one is not opened
    // over it.
    model->store().mutate([](Project& project) { project.name = "Begun meanwhile"; });
    const QUuid begun = model->store().project().id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isOpeningLaunchProject(); }, 20000));
    EXPECT_EQ(model->store().project().id, begun);
    EXPECT_EQ(model->store().project().name, "Begun meanwhile");
}

// With nothing to open, the launch keeps an untitled project and still asks for one rebuild. The
// document follows only after the delays, even though the project is empty; the delayed write does
// not skip empty projects as saveNow does.
TEST_F(StudioModelTest, LaunchWithoutStoredClipsWritesANewUntitledProject)
{
    launch();
    const QUuid id = model->store().project().id;
    EXPECT_EQ(model->store().project().name, "Untitled");
    EXPECT_EQ(player->rebuilds.size(), 1);
    EXPECT_FALSE(isStored(id));
    settle();
    EXPECT_TRUE(isStored(id));
}

TEST_F(StudioModelTest, SaveNowKeepsPendingEditsWithoutVideoClips)
{
    // A never-saved project without items is skipped, and the pending
    // reload is cancelled anyway.
    launch();
    // The launch's change becomes a pending reload only once events have run; without this the
    // next assertion would fail.
    QCoreApplication::processEvents();
    ASSERT_TRUE(model->isReloadPending());
    const StudioModel::SaveResult skipped = model->saveNow();
    EXPECT_FALSE(skipped.wrote);
    EXPECT_FALSE(model->isReloadPending());
    // Waiting out the delays shows that the reload was really cancelled: a timer left running
    // would add a second rebuild or write the document.
    settle();
    EXPECT_FALSE(isStored(model->store().project().id));
    EXPECT_EQ(player->rebuilds.size(), 1); // only the launch's own

    // Once the empty project has a document, its edits are written, video
    // clips or not.
    model->store().mutate([](Project& project) { project.name = "First"; });
    settle();
    ASSERT_TRUE(isStored(model->store().project().id));
    model->store().mutate([](Project& project) { project.name = "Only a title"; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->saveNow().wrote);
    EXPECT_EQ(stored(model->store().project().id)->name, "Only a title");

    // So are the items of a project never written before.
    model->newProject();
    // A text overlay alone makes the project worth a first write by saveNow; a video clip is not
    // required.
    model->store().mutate([](Project& project) { project.textOverlays.append(TextOverlay()); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->saveNow().wrote);
    ASSERT_TRUE(isStored(model->store().project().id));
    EXPECT_EQ(stored(model->store().project().id)->textOverlays.size(), 1);
}

TEST_F(StudioModelTest, SaveSaysWhetherTheWriteSucceeded)
{
    model->store().appendClip(mediaFile(), 2, 0);
    model->save();
    EXPECT_EQ(model->banner(), QStringLiteral("Saved."));
    EXPECT_TRUE(isStored(model->store().project().id));

    blockStorage(model->store().project().id);
    model->store().appendClip(mediaFile(), 2, 0);
    model->save();
    ASSERT_TRUE(model->banner());
    EXPECT_TRUE(model->banner()->startsWith(QStringLiteral("Couldn't save — "))) << model->banner()->toStdString();
    // The banner has to be longer than its fixed opening words, so a reason follows them.
    EXPECT_GT(model->banner()->size(), QStringLiteral("Couldn't save — ").size());
}

TEST_F(StudioModelTest, AFailedAutosaveIsSaidOnceAndTheNextChangeWritesAgain)
{
    // What the banner says of writes (the stand-in media has its own banner).
    QStringList shown;
    // Texts are collected rather than signals counted, since other banners and clearings emit
    // bannerChanged as well.
    QObject::connect(model.get(), &StudioModel::bannerChanged, [&] {
        if (model->banner() && model->banner()->startsWith(QStringLiteral("Couldn't save")))
            shown.append(*model->banner());
    });
    model->store().appendClip(mediaFile(), 2, 0);
    settle();
    const QUuid id = model->store().project().id;
    ASSERT_TRUE(isStored(id));
    ASSERT_TRUE(shown.isEmpty());

    // A file where the project's folder goes fails every write, also one
    // made as root.
    blockStorage(id);
    model->store().mutate([](Project& project) { project.name = "First try"; });
    settle();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Couldn't save — "))) << shown[0].toStdString();
    EXPECT_GT(shown[0].size(), QStringLiteral("Couldn't save — ").size());

    // Later failures keep quiet; the edits stay in memory.
    model->store().mutate([](Project& project) { project.name = "Second try"; });
    settle();
    model->store().appendClip(mediaFile("second.mp4"), 2, 0);
    settle();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(model->store().project().name, "Second try");
    EXPECT_EQ(model->store().project().videoClips.size(), 2);

    // With storage back, the next change writes them all, and nothing is said.
    ASSERT_TRUE(QFile::remove(ProjectStore::localProjectsFolder() + "/" + id.toString(QUuid::WithoutBraces).toUpper()));
    model->store().mutate([](Project& project) { project.name = "Written"; });
    settle();
    EXPECT_EQ(shown.size(), 1);
    const std::optional<Project> written = stored(id);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->name, "Written");
    EXPECT_EQ(written->videoClips.size(), 2);

    // A failure after a write that succeeded is said again.
    blockStorage(id);
    model->store().mutate([](Project& project) { project.name = "Blocked again"; });
    settle();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Couldn't save — ")));
}

TEST_F(StudioModelTest, OpeningStaysWhenSavingTheCurrentProjectFails)
{
    Project other = projectWithClip("Other");
    model->store().appendClip(mediaFile(), 2, 0);
    const QUuid current = model->store().project().id;
    blockStorage(current);

    // Opening saves the current project first and goes on only if that worked. Otherwise the
    // unsaved clip would be lost with the project it belongs to.
    model->open(other);
    EXPECT_EQ(model->store().project().id, current);
    EXPECT_EQ(model->store().project().videoClips.size(), 1);
    ASSERT_TRUE(model->banner());
    EXPECT_TRUE(model->banner()->startsWith(QStringLiteral("Couldn't open “Other” — saving the current project failed: ")));
    EXPECT_TRUE(player->rebuilds.isEmpty());

    // With storage back, it opens and writes the current project first.
    QFile::remove(ProjectStore::localProjectsFolder() + "/" + current.toString(QUuid::WithoutBraces).toUpper());
    model->open(other);
    EXPECT_EQ(model->store().project().id, other.id);
    EXPECT_TRUE(isStored(current));
}

TEST_F(StudioModelTest, ADeletedOpenDraftIsNeverWrittenAgain)
{
    model->store().appendClip(mediaFile(), 2, 0);
    const QUuid deleted = model->store().project().id;
    ASSERT_TRUE(model->saveNow().wrote);
    // The document is deleted through the store, without the model being told. The model finds out
    // when the next edit is due to be written, and starts a new project instead of bringing the
    // deleted one back.
    ProjectStore::deleteProject(deleted);

    model->store().appendClip(mediaFile(), 2, 0);
    settle();
    EXPECT_NE(model->store().project().id, deleted);
    EXPECT_EQ(model->store().project().name, "Untitled");
    EXPECT_EQ(model->banner(), QStringLiteral("The open draft was deleted — started a new project."));
    EXPECT_FALSE(isStored(deleted));
}

TEST_F(StudioModelTest, NewProjectSavesTheCurrentOneAndWritesTheNewOneLater)
{
    model->store().appendClip(mediaFile(), 2, 0);
    const QUuid first = model->store().project().id;
    model->setWorkspace(Workspace::live);
    model->newProject();
    // The current project is written at once, inside newProject, with no events run; the new one
    // waits for the delayed write.
    EXPECT_TRUE(isStored(first));
    EXPECT_NE(model->store().project().id, first);
    EXPECT_EQ(model->workspace(), Workspace::live);
    settle();
    EXPECT_TRUE(isStored(model->store().project().id));
}

TEST_F(StudioModelTest, DownloadProgressIsPublishedOnTheMainThread)
{
    QSignalSpy changed(model.get(), &StudioModel::downloadProgressChanged);
    std::unique_ptr<QThread> worker(QThread::create([this] {
        model->reportDownloadProgress(0.25);
        model->reportDownloadProgress(0.5);
    }));
    worker->start();
    // wait() blocks this thread without running its event loop, so both reports are still queued
    // when the value is read. processEvents then delivers them in order: two changes, ending at
    // 0.5.
    worker->wait();
    EXPECT_EQ(model->downloadProgress(), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->downloadProgress(), 0.5);
    EXPECT_EQ(changed.count(), 2);

    // Media present locally: opening waits for nothing.
    model->setDownloadProgress(std::nullopt);
    model->open(projectWithClip("Local"));
    EXPECT_EQ(model->downloadProgress(), std::nullopt);
    EXPECT_EQ(player->rebuilds.size(), 1);
}

} // namespace
} // namespace olvo
