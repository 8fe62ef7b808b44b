#include "document/SyncFolder.h"

#include "document/ProjectStore.h"
#include "document/StorageError.h"
#include "document/StorageFiles.h"
#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <sys/stat.h>

namespace olvo {
namespace {

using test::readFile;
using test::writeFile;

QVariant storedFolder()
{
    return QSettings().value(QLatin1String(SyncFolder::kFolderSettingsKey));
}

// Entries of a folder, hidden ones included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class SyncFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyncFolder::disable();
        storage::removeFolder(ProjectStore::localProjectsFolder());
        ASSERT_TRUE(sync.isValid());
    }
    void TearDown() override { SyncFolder::disable(); }

    // A local project with one media file in its folder, saved before syncing.
    Project savedLocalProject(const QByteArray& mediaBytes)
    {
        test::TempDir outside;
        const QString source = outside.filePath("clip.mp4");
        writeFile(source, mediaBytes);
        Project project = Project::makeNew();
        VideoClip clip;
        clip.assetID = mediaReference(QUrl::fromLocalFile(source));
        project.videoClips = {clip};
        EXPECT_EQ(ProjectStore::save(project), ProjectStore::SaveOutcome::saved);
        return project;
    }

    test::TempDir sync;
};

TEST_F(SyncFolderTest, WithoutAStoredFolderProjectsStayLocal)
{
    SyncFolder::detail::forgetResolvedRoot();
    EXPECT_FALSE(SyncFolder::isEnabled());
    EXPECT_EQ(SyncFolder::currentRoot(), std::nullopt);
    EXPECT_EQ(ProjectStore::projectsRoot(), ProjectStore::localProjectsFolder());
    EXPECT_TRUE(ProjectStore::localProjectsFolder().endsWith("/Projects"));
}

TEST_F(SyncFolderTest, EnableTakesEffectAtOnceAndDisableLeavesTheProjectsThere)
{
    SyncFolder::enable(sync.path());
    EXPECT_TRUE(SyncFolder::isEnabled());
    EXPECT_EQ(SyncFolder::currentRoot(), sync.path());
    EXPECT_EQ(storedFolder().toString(), sync.path());
    EXPECT_EQ(ProjectStore::projectsRoot(), sync.filePath("Projects"));

    const Project project = Project::makeNew();
    ASSERT_EQ(ProjectStore::save(project), ProjectStore::SaveOutcome::saved);
    EXPECT_TRUE(QFileInfo::exists(sync.filePath("Projects/" + storage::folderName(project.id) + "/project.json")));

    SyncFolder::disable();
    EXPECT_FALSE(SyncFolder::isEnabled());
    EXPECT_FALSE(storedFolder().isValid());
    EXPECT_TRUE(QFileInfo::exists(sync.filePath("Projects/" + storage::folderName(project.id) + "/project.json")));
    EXPECT_TRUE(ProjectStore::list().isEmpty());
}

TEST_F(SyncFolderTest, TheStoredFolderIsResolvedOnFirstUse)
{
    QSettings().setValue(QLatin1String(SyncFolder::kFolderSettingsKey), sync.path());
    SyncFolder::detail::forgetResolvedRoot();
    EXPECT_EQ(SyncFolder::currentRoot(), sync.path());

    // A folder that is gone leaves syncing off for this process but stays stored.
    const QString gone = sync.filePath("unplugged");
    QSettings().setValue(QLatin1String(SyncFolder::kFolderSettingsKey), gone);
    SyncFolder::detail::forgetResolvedRoot();
    EXPECT_EQ(SyncFolder::currentRoot(), std::nullopt);
    EXPECT_EQ(storedFolder().toString(), gone);
}

TEST_F(SyncFolderTest, UnusableFoldersAreRefusedAndChangeNothing)
{
    const Project local = savedLocalProject("bytes");
    const QString localProject = ProjectStore::projectFolder(local.id);
    writeFile(sync.filePath("a file"), "x");
    const QString otherProject = sync.filePath("Old/Projects/" + storage::folderName(QUuid::createUuid()));
    QDir().mkpath(otherProject + "/media");

    struct Case {
        QString folder;
        StorageError::Kind kind;
    };
    const QList<Case> cases{
        {sync.filePath("missing"), StorageError::Kind::folderNotUsable},
        {sync.filePath("a file"), StorageError::Kind::folderNotUsable},
        {"relative/folder", StorageError::Kind::folderNotUsable},
        {ProjectStore::localProjectsFolder(), StorageError::Kind::folderInsideProjects},
        {localProject + "/media", StorageError::Kind::folderInsideProjects},
        {otherProject + "/media", StorageError::Kind::folderInsideProjects},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        try {
            SyncFolder::enable(c.folder);
            FAIL() << "the folder was taken";
        } catch (const StorageError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_FALSE(error.description().isEmpty());
        }
        EXPECT_FALSE(SyncFolder::isEnabled());
        EXPECT_FALSE(storedFolder().isValid());
        EXPECT_TRUE(QFileInfo::exists(localProject + "/project.json"));
    }
}

TEST_F(SyncFolderTest, EnablingMovesTheLocalProjectsAndTheirMedia)
{
    const Project first = savedLocalProject("first");
    const Project second = savedLocalProject("second");
    const QString local = ProjectStore::localProjectsFolder();
    QDir().mkpath(local + "/not a project");

    SyncFolder::enable(sync.path());

    EXPECT_EQ(entries(local), QStringList{"not a project"});
    QStringList expected{storage::folderName(first.id), storage::folderName(second.id)};
    expected.sort();
    EXPECT_EQ(entries(sync.filePath("Projects")), expected);

    // The documents still name the old local paths; loading finds the media by name.
    for (const Project& project : {first, second}) {
        const Project loaded = ProjectStore::load(project.id);
        const QString media = sync.filePath("Projects/" + storage::folderName(project.id) + "/media/clip.mp4");
        EXPECT_EQ(loaded.videoClips[0].assetID, mediaReference(QUrl::fromLocalFile(media)));
    }
    EXPECT_EQ(readFile(sync.filePath("Projects/" + storage::folderName(first.id) + "/media/clip.mp4")), "first");
    EXPECT_EQ(ProjectStore::list().size(), 2);
}

TEST_F(SyncFolderTest, AProjectAlreadyInTheSyncFolderIsLeftAloneOnBothSides)
{
    const Project project = savedLocalProject("local bytes");
    const QString localFolder = ProjectStore::projectFolder(project.id);
    const QString target = sync.filePath("Projects/" + storage::folderName(project.id).toLower());
    writeFile(target + "/project.json", "{\"name\": \"There first\"}");

    testing::internal::CaptureStdout();
    SyncFolder::enable(sync.path());
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "Olvo: couldn't move " + storage::folderName(project.id).toStdString()
                          + " into the sync folder — A project folder of that name is already there.\n");
    EXPECT_EQ(readFile(target + "/project.json"), "{\"name\": \"There first\"}");
    EXPECT_TRUE(QFileInfo::exists(localFolder + "/media/clip.mp4"));
    EXPECT_EQ(entries(sync.filePath("Projects")).size(), 1);
}

TEST_F(SyncFolderTest, AFailedCopyLeavesNoPartialFolderAndKeepsTheLocalOne)
{
    const Project project = savedLocalProject("bytes");
    const QString localFolder = ProjectStore::projectFolder(project.id);
    // A pipe cannot be copied; it comes after a regular file in the folder.
    ASSERT_EQ(::mkfifo(QFile::encodeName(localFolder + "/media/zz-pipe").constData(), 0600), 0);

    testing::internal::CaptureStdout();
    SyncFolder::enable(sync.path());
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "Olvo: couldn't move " + storage::folderName(project.id).toStdString()
                          + " into the sync folder — “zz-pipe” is not a regular file.\n");
    EXPECT_TRUE(entries(sync.filePath("Projects")).isEmpty());
    EXPECT_EQ(readFile(localFolder + "/media/clip.mp4"), "bytes");
    EXPECT_TRUE(QFileInfo::exists(localFolder + "/project.json"));
}

TEST_F(SyncFolderTest, MovingOutOfTheSyncFolderBringsDocumentAndMediaBack)
{
    const Project first = savedLocalProject("first");
    const Project second = savedLocalProject("second");
    ASSERT_TRUE(SyncFolder::enable(sync.path()).isEmpty());
    QDir().mkpath(sync.filePath("Projects/not a project"));
    SyncFolder::disable();

    EXPECT_TRUE(ProjectStore::moveProjectsOutOfSyncFolder(sync.path()).isEmpty());

    EXPECT_EQ(entries(sync.filePath("Projects")), QStringList{"not a project"});
    const QString local = ProjectStore::localProjectsFolder();
    QStringList expected{storage::folderName(first.id), storage::folderName(second.id)};
    expected.sort();
    EXPECT_EQ(entries(local), expected);
    EXPECT_EQ(readFile(local + '/' + storage::folderName(second.id) + "/media/clip.mp4"), "second");
    // The documents name the sync folder's copies; loading finds the local ones.
    const Project loaded = ProjectStore::load(first.id);
    EXPECT_EQ(loaded.videoClips[0].assetID,
              mediaReference(QUrl::fromLocalFile(local + '/' + storage::folderName(first.id) + "/media/clip.mp4")));
}

TEST_F(SyncFolderTest, AFailedMoveOutLeavesBothSidesAsTheyWere)
{
    const Project taken = savedLocalProject("taken");
    const Project pipe = savedLocalProject("pipe");
    ASSERT_TRUE(SyncFolder::enable(sync.path()).isEmpty());
    SyncFolder::disable();
    const QString local = ProjectStore::localProjectsFolder();
    const QString takenInSync = sync.filePath("Projects/" + storage::folderName(taken.id));
    const QString pipeInSync = sync.filePath("Projects/" + storage::folderName(pipe.id));
    // One name already taken locally, one folder that cannot be copied whole.
    writeFile(local + '/' + storage::folderName(taken.id) + "/project.json", "{\"name\": \"Local one\"}");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipeInSync + "/media/zz-pipe").constData(), 0600), 0);

    testing::internal::CaptureStdout();
    const QList<ProjectStore::MoveFailure> failures = ProjectStore::moveProjectsOutOfSyncFolder(sync.path());
    const std::string output = testing::internal::GetCapturedStdout();

    ASSERT_EQ(failures.size(), 2);
    QSet<QUuid> failed{failures[0].id, failures[1].id};
    EXPECT_EQ(failed, (QSet<QUuid>{taken.id, pipe.id}));
    EXPECT_NE(output.find("Olvo: couldn't move " + storage::folderName(pipe.id).toStdString()
                          + " out of the sync folder — “zz-pipe” is not a regular file.\n"),
              std::string::npos);
    EXPECT_EQ(readFile(local + '/' + storage::folderName(taken.id) + "/project.json"), "{\"name\": \"Local one\"}");
    EXPECT_EQ(readFile(takenInSync + "/media/clip.mp4"), "taken");
    EXPECT_EQ(readFile(pipeInSync + "/media/clip.mp4"), "pipe");
    EXPECT_TRUE(QFileInfo::exists(pipeInSync + "/project.json"));
    // No hidden copy or set-aside folder is left on either side.
    EXPECT_EQ(entries(local), QStringList{storage::folderName(taken.id)});
    EXPECT_EQ(entries(sync.filePath("Projects")).size(), 2);
}

TEST_F(SyncFolderTest, ReadsAndWritesWholeFiles)
{
    const QString document = sync.filePath("doc.json");
    EXPECT_THROW(SyncFolder::coordinatedRead(document), StorageError);

    SyncFolder::coordinatedWrite("first version, rather long", document);
    SyncFolder::coordinatedWrite("second", document);
    EXPECT_EQ(SyncFolder::coordinatedRead(document), "second");

    try {
        SyncFolder::coordinatedRead(sync.path());
        FAIL() << "a folder was read";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.kind(), StorageError::Kind::notARegularFile);
    }
    EXPECT_THROW(SyncFolder::coordinatedWrite("x", sync.filePath("no/such/folder/doc.json")), StorageError);
}

TEST_F(SyncFolderTest, AFailingWriteLeavesTheOldFileWhole)
{
    const QString document = sync.filePath("doc.json");
    SyncFolder::coordinatedWrite("old", document);

    bool threw = false;
    {
        test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.isActive());
        try {
            SyncFolder::coordinatedWrite(QByteArray(4096, 'x'), document);
        } catch (const StorageError& error) {
            threw = error.kind() == StorageError::Kind::writeFailed;
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(readFile(document), "old");
    EXPECT_EQ(entries(sync.path()), QStringList{"doc.json"});
}

TEST_F(SyncFolderTest, NothingEverWaitsForADownload)
{
    const QString file = sync.filePath("clip.mp4");
    writeFile(file, "x");
    EXPECT_FALSE(SyncFolder::needsDownload(file));
    EXPECT_FALSE(SyncFolder::needsDownload(sync.filePath("missing.mp4")));

    int reports = 0;
    QFuture<void> wait = SyncFolder::ensureDownloaded({QUrl::fromLocalFile(file)}, [&reports](double) { ++reports; },
                                                      1800);
    EXPECT_TRUE(wait.isFinished());
    EXPECT_EQ(reports, 0);
}

} // namespace
} // namespace olvo
