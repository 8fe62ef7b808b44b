// The open project's storage: the sync folder keeps its projects when syncing
// stops, copies of outside media that nothing names go, and what an
// interrupted write leaves is removed when the project is opened.
#include "PrivateMounts.h"
#include "SparseFile.h"
#include "StudioModelFixture.h"

#include "document/StorageFiles.h"
#include "document/SyncFolder.h"
#include "document/TestFiles.h"
#include "studio/MediaAdoption.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QFileInfo>


namespace olvo {
namespace {

using test::readFile;
using test::writeFile;

QString localPath(const QString& reference)
{
    return QUrl(reference).toLocalFile();
}

QString fileReference(const QString& path)
{
    return mediaReference(QUrl::fromLocalFile(path));
}

class StudioStorageTest : public StudioModelFixture {
protected:
    void TearDown() override
    {
        model.reset();
        SyncFolder::disable();
    }

    // Stores `project` as it stands: its document names its outside media,
    // as one saved before the copies were made does.
    static void storeUncopied(const Project& project)
    {
        const ProjectStore::AdoptedMedia noCopies;
        ASSERT_EQ(ProjectStore::save(project, {}, nullptr, nullptr, &noCopies), ProjectStore::SaveOutcome::saved);
    }

    static QString folderOf(const QUuid& id) { return ProjectStore::projectFolder(id); }

    // Where the project folder of `id` would be, without making it.
    static QString placeOf(const QUuid& id)
    {
        return ProjectStore::projectsRoot() + u'/' + id.toString(QUuid::WithoutBraces).toUpper();
    }

    static Project clipsOf(const QStringList& references)
    {
        Project project = Project::makeNew();
        project.name = QStringLiteral("Clips");
        double start = 0;
        for (const QString& reference : references) {
            VideoClip clip;
            clip.assetID = reference;
            clip.timelineRange = {start, 2};
            start += 2;
            project.videoClips.append(clip);
        }
        return project;
    }
};

TEST_F(StudioStorageTest, StoppingSyncingLeavesTheProjectsInTheSyncFolderUntilItIsChosenAgain)
{
    const Project first = projectWithClip(QStringLiteral("First"));
    const Project second = projectWithClip(QStringLiteral("Second"));
    ASSERT_EQ(ProjectStore::save(first), ProjectStore::SaveOutcome::saved);
    ASSERT_EQ(ProjectStore::save(second), ProjectStore::SaveOutcome::saved);
    const QString sync = media.filePath(QStringLiteral("Sync"));
    ASSERT_TRUE(QDir().mkpath(sync));
    syncFolderChoice = sync;
    model->chooseSyncFolder();
    ASSERT_TRUE(SyncFolder::isEnabled());
    const auto inSync = [&](const Project& project) {
        const QString folder = sync + "/Projects/" + project.id.toString(QUuid::WithoutBraces).toUpper();
        return QFileInfo(folder + "/project.json").isFile()
            && readFile(folder + "/media/" + project.name + ".mp4") == "media";
    };
    ASSERT_TRUE(inSync(first));
    ASSERT_TRUE(inSync(second));

    model->stopSyncing();
    EXPECT_FALSE(SyncFolder::isEnabled());
    // Other devices reading the folder still find both, whole.
    EXPECT_TRUE(inSync(first));
    EXPECT_TRUE(inSync(second));
    EXPECT_FALSE(isStored(first.id));
    EXPECT_FALSE(isStored(second.id));
    EXPECT_EQ(model->banner(), QStringLiteral("Projects are now kept on this computer only. Those in the sync "
                                              "folder stay there and come back when you choose it again."));

    model->chooseSyncFolder();
    EXPECT_TRUE(isStored(first.id));
    EXPECT_TRUE(isStored(second.id));
}

TEST_F(StudioStorageTest, AFolderMovedWhileItsMediaIsCopiedArrivesWholeAndTheCopyingGoesOn)
{
    const QString big = media.filePath(QStringLiteral("long.mp4"));
    writeFile(big, QByteArray(64 << 20, 'l'));
    const Project project = clipsOf({fileReference(big)});
    storeUncopied(project);
    const QString sync = media.filePath(QStringLiteral("Sync"));
    ASSERT_TRUE(QDir().mkpath(sync));
    syncFolderChoice = sync;

    // "Sync Here" while the copy into the project's folder runs.
    model->open(ProjectStore::load(project.id, StudioModel::registrar()));
    model->chooseSyncFolder();
    EXPECT_EQ(model->banner(),
              QStringLiteral("Syncing projects with “Sync”. Pick the same folder on your other devices."));
    const QString moved = sync + "/Projects/" + project.id.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(moved + "/media/long.mp4").size() == (64 << 20); }, 30000));
    settle();
    EXPECT_EQ(stored(project.id)->videoClips.value(0).assetID, fileReference(moved + "/media/long.mp4"));
    // Nothing half-made or set aside on either side.
    EXPECT_EQ(QDir(moved + "/media").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"long.mp4"});
    EXPECT_EQ(QDir(sync + "/Projects").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(ProjectStore::localProjectsFolder() + "/"
                                   + project.id.toString(QUuid::WithoutBraces).toUpper()));
}

TEST_F(StudioStorageTest, AProjectThatCannotMoveIsNamedFromItsOwnDocument)
{
    const Project kept = projectWithClip(QStringLiteral("Kept"));
    ASSERT_EQ(ProjectStore::save(kept), ProjectStore::SaveOutcome::saved);
    const QString sync = media.filePath(QStringLiteral("Sync"));
    // Another device's project of the same id is there already.
    writeFile(sync + "/Projects/" + kept.id.toString(QUuid::WithoutBraces).toUpper() + "/project.json", "{}");
    syncFolderChoice = sync;
    model->chooseSyncFolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->banner() && model->banner()->contains(u'“'); }, 20000));
    EXPECT_EQ(model->banner(), QStringLiteral("Couldn't move “Kept” into the sync folder — A project folder of "
                                              "that name is already there. It stays on this computer."));
}

TEST_F(StudioStorageTest, OpeningAProjectRemovesWhatItsInterruptedWritesLeftAndNothingElse)
{
    const Project project = projectWithClip(QStringLiteral("Trip"));
    ASSERT_EQ(ProjectStore::save(project), ProjectStore::SaveOutcome::saved);
    const QString folder = folderOf(project.id);
    const QString outside = media.filePath(QStringLiteral("outside.txt"));
    writeFile(outside, "not ours");
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-300);
    struct Entry {
        QString path;
        bool leftover;
        bool stale = false;
    };
    const QList<Entry> entries{
        {folder + "/project.json.Ab12Cd", true},         // a document write cut short
        {folder + "/project.json.Ab12C", false},         // other names stay
        {folder + "/project.json.tmp", false},
        {folder + "/project.json.Ab12Cd.bak", false},
        {folder + "/notes.txt", false},
        {folder + "/media/.olvo-copy-Qw34Er", true, true}, // a copy cut short long ago
        {folder + "/media/.olvo-copy-Zx56Cv", false},       // a copy that may still run elsewhere
        {folder + "/media/project.json.Ab12Cd", false},     // the document's name belongs to the folder itself
    };
    for (const Entry& entry : entries) {
        writeFile(entry.path, QByteArray(691, 'x'));
        if (entry.stale) {
            QFile file(entry.path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(stale, QFileDevice::FileModificationTime));
        }
    }
    // A link of the leftover's kind is no file of ours: it stays, and so does
    // what it points at.
    ASSERT_TRUE(QFile::link(outside, folder + "/project.json.Lk78Mn"));

    model->open(ProjectStore::load(project.id, StudioModel::registrar()));

    for (const Entry& entry : entries)
        EXPECT_EQ(QFileInfo::exists(entry.path), !entry.leftover) << entry.path.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/project.json.Lk78Mn").isSymLink());
    EXPECT_EQ(readFile(outside), "not ours");
    EXPECT_EQ(model->store().project().videoClips.size(), 1);
}

TEST_F(StudioStorageTest, ACopyThatNothingNamesGoesLikeAnyOtherFile)
{
    const QString source = mediaFile(QStringLiteral("Gone.mp4"));
    const Project project = clipsOf({source});
    storeUncopied(project);
    const QString folder = folderOf(project.id);
    writeFile(folder + "/media/notes.mp4", "put here by hand");
    const QString copy = folder + "/media/Gone.mp4";

    // The clip goes before its copy can have been named by any document:
    // the copy goes with the save that follows it (an undo plays the
    // outside file again, and copies it again).
    model->open(ProjectStore::load(project.id, StudioModel::registrar()));
    model->store().mutate([](Project& p) { p.videoClips.clear(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(copy); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(copy); }, 20000)) << "the copy stayed";
    EXPECT_EQ(readFile(folder + "/media/notes.mp4"), "put here by hand");
    EXPECT_EQ(readFile(localPath(source)), "media");

    // A copy the document named, of a clip deleted since: it stays while
    // an undo step has the clip, and goes with the project's history.
    model->store().undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(copy); }, 20000));
    settle();
    ASSERT_EQ(stored(project.id)->videoClips.value(0).assetID, fileReference(copy));
    model->open(ProjectStore::load(project.id, StudioModel::registrar()));
    model->store().mutate([](Project& p) { p.videoClips.clear(); });
    settle();
    EXPECT_EQ(readFile(copy), "media");
    model->newProject();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(readFile(folder + "/media/notes.mp4"), "put here by hand");
    ASSERT_TRUE(stored(project.id));
    EXPECT_TRUE(stored(project.id)->videoClips.isEmpty());
}

TEST_F(StudioStorageTest, ANewProjectLeftUnsavedTakesItsCopiesWithIt)
{
    const QUuid id = model->store().project().id;
    const QString copy = placeOf(id) + "/media/Draft.mp4";
    const QString source = mediaFile(QStringLiteral("Draft.mp4"));
    const qsizetype rebuilds = player->rebuilds.size();
    model->store().appendClip(source, 2, 0);
    // The reload starts the copy; the clip goes again before anything is written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->rebuilds.size() > rebuilds; }, 20000));
    model->store().mutate([](Project& p) { p.videoClips.clear(); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            model->saveNow(); // writes nothing here, and keeps the autosave from writing
            return QFileInfo::exists(copy);
        },
        20000));
    ASSERT_FALSE(QFileInfo::exists(placeOf(id) + "/project.json"));

    model->newProject();
    EXPECT_FALSE(QFileInfo::exists(placeOf(id))) << "the never-saved project left its folder";
    EXPECT_EQ(readFile(localPath(source)), "media");
}

TEST_F(StudioStorageTest, SmallFilesAreCopiedFirstAndASparseFileStaysSparse)
{
    const QString big = media.filePath(QStringLiteral("big.mp4"));
    writeFile(big, QByteArray(8 << 20, 'b'));
    const QString huge = media.filePath(QStringLiteral("huge.mp4"));
    test::writeSparseFile(huge);
    const QString small = localPath(mediaFile(QStringLiteral("small.mp4")));
    const Project project = clipsOf({fileReference(big), fileReference(huge), fileReference(small)});
    // Each copy is registered as it is complete.
    QStringList completed;
    MediaAdoption adoption([&](const QUrl& url) {
        completed.append(url.fileName());
        return mediaReference(url);
    });
    QSignalSpy copied(&adoption, &MediaAdoption::copied);

    adoption.adopt(project);
    ASSERT_TRUE(copied.wait(60000));
    // By what they take on disk: 4 KiB, two blocks of the 2 GiB, 8 MiB.
    EXPECT_EQ(completed, QStringList({"small.mp4", "huge.mp4", "big.mp4"}));
    const QString copies = folderOf(project.id) + "/media/";
    test::expectSparseCopy(copies + "huge.mp4");
    EXPECT_EQ(readFile(copies + "big.mp4").size(), 8 << 20);
    EXPECT_EQ(readFile(copies + "small.mp4"), "media");
}

TEST_F(StudioStorageTest, AFileThatWouldFillTheDiskIsNotCopiedAndTheBannerSaysSo)
{
    OLVO_RUN_IN_PRIVATE_MOUNTS();
    // The projects live on a small disk of their own.
    const QString disk = media.filePath(QStringLiteral("Small"));
    ASSERT_TRUE(QDir().mkpath(disk));
    test::mountSmallDisk(disk, 24);
    syncFolderChoice = disk;
    model->chooseSyncFolder();
    ASSERT_TRUE(SyncFolder::isEnabled());

    const QString big = media.filePath(QStringLiteral("big.mp4"));
    writeFile(big, QByteArray(30 << 20, 'b'));
    const QString small = mediaFile(QStringLiteral("small.mp4"));
    const Project project = clipsOf({fileReference(big), small});
    storeUncopied(project);
    const QString copies = folderOf(project.id) + "/media/";

    // Every sentence shown (the stand-in media also read as unreadable).
    QStringList banners;
    QObject::connect(model.get(), &StudioModel::bannerChanged, model.get(), [&] {
        if (model->banner())
            banners.append(*model->banner());
    });
    const QString tooFull = QStringLiteral("Couldn't copy “big.mp4” into the project — the disk is too full. "
                                           "The project uses the file where it is.");

    model->open(ProjectStore::load(project.id, StudioModel::registrar()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banners.contains(tooFull); }, 20000)) << banners.join('\n').toStdString();
    EXPECT_EQ(readFile(copies + "small.mp4"), "media");
    EXPECT_FALSE(QFileInfo::exists(copies + "big.mp4"));
    model->saveNow();
    ASSERT_TRUE(stored(project.id));
    EXPECT_EQ(stored(project.id)->videoClips[0].assetID, fileReference(big));
    EXPECT_EQ(stored(project.id)->videoClips[1].assetID, fileReference(copies + "small.mp4"));
}

} // namespace
} // namespace olvo
