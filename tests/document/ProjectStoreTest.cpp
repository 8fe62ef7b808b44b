/*
 * Exercises project storage through real files: saving, listing, loading and deleting projects,
 * copying outside media in, finding moved media again and removing copies that nothing uses. Tests
 * build a Project in memory, save it or plant a project.json by hand, and compare what load and
 * list return with the bytes on disk. The fixture clears the local projects folder and turns the
 * sync folder off first, because both are shared between tests. Registrars passed to the store
 * record each reference handed out, or request a stop at that moment. Failures are provoked with a
 * file size limit, pipes, a file in a folder's place and NaN values.
 */
#include "document/ProjectStore.h"

#include "document/DocumentError.h"
#include "document/ProjectStoreMedia.h"
#include "document/StorageError.h"
#include "document/StorageFiles.h"
#include "document/SyncFolder.h"
#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <sys/stat.h>

namespace olvo {
namespace {

// Goes through mediaReference just as RecordingRegistrar does, so expected and registered
// references have the same spelling, for example for the space in "clip one.mp4".
QString fileRef(const QString& path)
{
    return mediaReference(QUrl::fromLocalFile(path));
}

// Undoes fileRef for local files. A reference that is not a file URL gives an empty path, so a
// test that reads the result fails instead of opening something else.
QString pathOf(const QString& reference)
{
    return QUrl(reference).toLocalFile();
}

using test::readFile;
using test::writeFile;

// The clip carries a reference and a range of start 0 and length 1. Tests that lay clips out in
// sequence set their own range afterwards.
VideoClip videoClip(const QString& reference)
{
    VideoClip clip;
    clip.assetID = reference;
    clip.timelineRange = {0, 1};
    return clip;
}

// Remembers what was registered and answers with the URL's absolute string.
struct RecordingRegistrar {
    QStringList registered;
    MediaRegistrar registrar()
    {
        // The lambda holds a pointer to this recorder, so the recorder has to stay in place while
        // the registrar is in use. Repeated calls append again, which lets a test check both the
        // order of registrations and that no file was registered twice.
        return [this](const QUrl& url) {
            registered.append(mediaReference(url));
            return mediaReference(url);
        };
    }
};

// Gives each test an empty local projects folder, no sync folder and a temporary directory for
// media that belongs to no project. GoogleTest builds a new fixture object for each test, so the
// temporary directory is never shared.
class ProjectStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyncFolder::disable();
        // Drafts left by an earlier test would be listed too and would break the checks that
        // expect exactly one project, or none.
        storage::removeFolder(ProjectStore::localProjectsFolder());
        // A fatal failure in SetUp keeps the test body from running, so no test writes its media
        // to a directory that was not made.
        ASSERT_TRUE(outside.isValid());
    }
    // Tests that enable syncing point it at a TempDir local to their body. Turning it off here,
    // and not at the end of those tests, also covers a body that returns early at a failed
    // assertion.
    void TearDown() override { SyncFolder::disable(); }

    // A media file outside any project, as plain bytes.
    QString outsideFile(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = outside.filePath(relativePath);
        writeFile(path, bytes);
        return path;
    }

    // Decodes project.json directly instead of calling load, which would relink references and
    // take the id from the folder. Tests thereby see what the save really wrote.
    Project storedDocument(const QUuid& id)
    {
        return Project::decodeJSON(readFile(ProjectStore::projectFolder(id) + "/project.json"));
    }

    // A failed assertion leaves only this helper; the calling test continues with the failure
    // recorded. Without a registrar the store works with an empty function, so saving must not
    // depend on one.
    void saveOrFail(const Project& project, const MediaRegistrar& registrar = {})
    {
        ASSERT_EQ(ProjectStore::save(project, registrar), ProjectStore::SaveOutcome::saved);
    }

    test::TempDir outside;
};

TEST_F(ProjectStoreTest, SaveListLoadAndDeleteAProject)
{
    Project project = Project::makeNew();
    project.name = QStringLiteral("Trip — día 1");
    // A time of 100 is far in the past, so a time stamped by the save cannot be mistaken for the
    // one set here.
    project.createdAt = project.modifiedAt = Date{100};
    saveOrFail(project);

    const QString folder = ProjectStore::localProjectsFolder() + "/" + storage::folderName(project.id);
    EXPECT_TRUE(QFileInfo(folder + "/project.json").isFile());
    EXPECT_TRUE(QFileInfo(folder + "/media").isDir());
    EXPECT_EQ(ProjectStore::projectFolder(project.id), folder);

    const QList<Project> listed = ProjectStore::list();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, project.id);
    EXPECT_EQ(listed[0].name, project.name);
    // The value 7e8 lies far beyond the 100 set above, so this holds only if the save wrote its
    // own time into the document.
    EXPECT_GT(listed[0].modifiedAt.secondsSinceReferenceDate, 7e8);
    EXPECT_EQ(project.modifiedAt, Date{100}); // the caller's value is untouched

    Project loaded = ProjectStore::load(project.id);
    // The stored time is the one known difference. Levelling it lets the next line compare all
    // other fields at once.
    loaded.modifiedAt = project.modifiedAt;
    EXPECT_EQ(loaded, project);

    ProjectStore::deleteProject(project.id);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(ProjectStore::list().isEmpty());

    // A pending autosave of the deleted project writes nothing and says so.
    EXPECT_EQ(ProjectStore::save(project), ProjectStore::SaveOutcome::projectDeleted);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(ProjectStore::list().isEmpty());
}

TEST_F(ProjectStoreTest, SaveAdoptsOutsideMediaOnceAndLeavesTheCallersReferences)
{
    const QString clipPath = outsideFile("footage/clip one.mp4", "video bytes");
    const QString musicPath = outsideFile("music.m4a", "music bytes");
    const QString dryPath = outsideFile("dry.wav", "dry voice");
    const QString missing = fileRef(outside.filePath("gone.mp4"));
    const QString web = QStringLiteral("https://example.com/clip.mp4");

    Project project = Project::makeNew();
    // Three references, two here and the overlay's below, name one file and must share one copy.
    // The missing file and the web address have nothing to copy and must come through unchanged.
    project.videoClips = {videoClip(fileRef(clipPath)), videoClip(fileRef(clipPath)), videoClip(missing),
                          videoClip(web)};
    OverlayClip overlay;
    overlay.video = videoClip(fileRef(clipPath));
    project.overlays = {overlay};
    AudioClip audio;
    audio.assetID = fileRef(musicPath);
    audio.originalAssetID = fileRef(dryPath);
    project.audioClips = {audio};
    const Project before = project;

    RecordingRegistrar recorder;
    saveOrFail(project, recorder.registrar());
    EXPECT_EQ(project, before);

    const QString media = ProjectStore::projectFolder(project.id) + "/media";
    const QString adoptedClip = fileRef(media + "/clip one.mp4");
    EXPECT_EQ(readFile(media + "/clip one.mp4"), "video bytes");
    // The three files are the shared clip, the music and the dry voice. Hidden entries are counted
    // too, so a leftover temporary file with a dot name would show.
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary files left
    // Each copy is registered once, however many clips use it. The order is fixed as well: video
    // clips come before audio clips, and an audio clip's assetID before its originalAssetID.
    EXPECT_EQ(recorder.registered, (QStringList{adoptedClip, fileRef(media + "/music.m4a"), fileRef(media + "/dry.wav")}));

    const Project stored = storedDocument(project.id);
    EXPECT_EQ(stored.videoClips[0].assetID, adoptedClip);
    EXPECT_EQ(stored.videoClips[1].assetID, adoptedClip);
    // A file that cannot be found keeps its old reference instead of being dropped, so a later
    // load can still look for it by name.
    EXPECT_EQ(stored.videoClips[2].assetID, missing);
    EXPECT_EQ(stored.videoClips[3].assetID, web);
    EXPECT_EQ(stored.overlays[0].video.assetID, adoptedClip);
    EXPECT_EQ(stored.audioClips[0].assetID, fileRef(media + "/music.m4a"));
    EXPECT_EQ(stored.audioClips[0].originalAssetID, fileRef(media + "/dry.wav"));

    // Saving the stored form again copies nothing more.
    recorder.registered.clear();
    // The stored references already point into the project's own media folder, so there is nothing
    // to copy or register.
    saveOrFail(stored, recorder.registrar());
    EXPECT_TRUE(recorder.registered.isEmpty());
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_EQ(storedDocument(project.id).videoClips[0].assetID, adoptedClip);
}

TEST_F(ProjectStoreTest, AdoptionCopiesAheadAndASaveGivenItsCopiesNeitherCopiesNorReads)
{
    const QString clipPath = outsideFile("clip.mp4", "video bytes");
    const QString musicPath = outsideFile("music.m4a", "music bytes");
    const QString web = QStringLiteral("https://example.com/clip.mp4");
    Project project = Project::makeNew();
    project.videoClips = {videoClip(fileRef(clipPath)), videoClip(web)};
    AudioClip audio;
    audio.assetID = fileRef(musicPath);
    project.audioClips = {audio};
    const QString folder = ProjectStore::projectFolder(project.id);
    const QString media = folder + "/media";

    RecordingRegistrar recorder;
    const ProjectStore::AdoptedMedia adopted = ProjectStore::adoptMedia(project, recorder.registrar());
    // The result maps each reference to the one that a document should store. The web address maps
    // to itself, which marks it as examined although nothing was copied.
    EXPECT_EQ(adopted, (ProjectStore::AdoptedMedia{{fileRef(clipPath), fileRef(media + "/clip.mp4")},
                                                   {web, web},
                                                   {fileRef(musicPath), fileRef(media + "/music.m4a")}}));
    EXPECT_EQ(readFile(media + "/clip.mp4"), "video bytes");
    EXPECT_EQ(recorder.registered, (QStringList{fileRef(media + "/clip.mp4"), fileRef(media + "/music.m4a")}));
    EXPECT_FALSE(QFileInfo::exists(folder + "/project.json")) << "adoption writes no document";

    // Known references are not examined again.
    recorder.registered.clear();
    // References in the given map are skipped, and the result holds only new entries. An empty
    // result here means that nothing was left to do, not that adoption failed.
    EXPECT_TRUE(ProjectStore::adoptMedia(project, recorder.registrar(), adopted).isEmpty());
    EXPECT_TRUE(recorder.registered.isEmpty());

    // The save names the copies that are there; a copy gone since, and a
    // file it knows nothing of, keep their outside references, uncopied.
    const QString laterPath = outsideFile("later.mp4", "later bytes");
    project.videoClips.append(videoClip(fileRef(laterPath)));
    // The map still names this copy, so the save has to check that the file exists before it
    // writes the reference. Trusting the map would store a path to nothing while the outside
    // original is still there.
    ASSERT_TRUE(QFile::remove(media + "/music.m4a"));
    recorder.registered.clear();
    // A non-null map changes how the save works: it looks references up there instead of copying
    // files itself. The two null arguments before it are the media sweep and the place to return
    // the written document.
    ASSERT_EQ(ProjectStore::save(project, recorder.registrar(), nullptr, nullptr, &adopted),
              ProjectStore::SaveOutcome::saved);
    const Project stored = storedDocument(project.id);
    EXPECT_EQ(stored.videoClips[0].assetID, fileRef(media + "/clip.mp4"));
    EXPECT_EQ(stored.videoClips[1].assetID, web);
    EXPECT_EQ(stored.videoClips[2].assetID, fileRef(laterPath));
    EXPECT_EQ(stored.audioClips[0].assetID, fileRef(musicPath));
    // One file shows both halves of the rule: the save neither replaced the removed music copy nor
    // made one of later.mp4.
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden), QStringList{"clip.mp4"});
    EXPECT_TRUE(recorder.registered.isEmpty());

    // A project deleted in this process gets no copies.
    ProjectStore::deleteProject(project.id);
    // Copying would create the folder again, so adoption has to respect the deletion just as
    // saving does.
    EXPECT_TRUE(ProjectStore::adoptMedia(project, recorder.registrar()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ProjectStoreTest, OnlyFinishedCopiesAreAdoptedWhenAdoptionIsStoppedOrACopyFails)
{
    // 3 << 20 is 3,145,728 bytes, three times the 1 << 20 limit set further down, so a copy made
    // under that limit is certain to break off partway.
    const QString first = outsideFile("first.mp4", QByteArray(3 << 20, 'a'));
    const QString second = outsideFile("second.mp4", QByteArray(3 << 20, 'b'));
    Project project = Project::makeNew();
    project.videoClips = {videoClip(fileRef(first)), videoClip(fileRef(second))};
    const QString media = ProjectStore::projectFolder(project.id) + "/media";

    // The stop comes as the first copy is done: the second is not begun.
    std::stop_source stop;
    // The registrar is called once a copy is complete, which makes it a reliable place to stop
    // between two files without timing or threads. The finished copy still counts and is returned.
    const MediaRegistrar stopping = [&](const QUrl& url) {
        stop.request_stop();
        return mediaReference(url);
    };
    EXPECT_EQ(ProjectStore::adoptMedia(project, stopping, {}, stop.get_token()),
              (ProjectStore::AdoptedMedia{{fileRef(first), fileRef(media + "/first.mp4")}}));
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden), QStringList{"first.mp4"});
    // With the stop already requested, not even first.mp4 is reported, although its copy is in
    // place.
    EXPECT_TRUE(ProjectStore::adoptMedia(project, {}, {}, stop.get_token()).isEmpty());

    // A copy the disk cuts short is no copy: it is left out, so that the
    // next run tries again, and nothing of it stays.
    const ProjectStore::AdoptedMedia known{{fileRef(first), fileRef(media + "/first.mp4")}};
    {
        test::FileSizeLimit limit(1 << 20);
        // If the limit were not in force, the copy would succeed and the test would no longer show
        // what a failed one leaves behind.
        ASSERT_TRUE(limit.isActive());
        EXPECT_TRUE(ProjectStore::adoptMedia(project, {}, known).isEmpty());
    }
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden), QStringList{"first.mp4"});
    // The limit ended with the block above, so the retry succeeds. Only the new copy is returned;
    // callers that want the full map have to join it with what they passed in.
    EXPECT_EQ(ProjectStore::adoptMedia(project, {}, known),
              (ProjectStore::AdoptedMedia{{fileRef(second), fileRef(media + "/second.mp4")}}));
    EXPECT_EQ(readFile(media + "/second.mp4"), QByteArray(3 << 20, 'b'));
}

TEST_F(ProjectStoreTest, FilesOfTheSameNameAreReusedOnlyWhenTheyHoldTheSameBytes)
{
    struct Case {
        const char* what;
        QByteArray alreadyThere;
        QByteArray incoming;
        QString expectedName;
    };
    // The middle row has two files of four bytes each, so comparing sizes is not enough to tell
    // them apart and the contents have to be read. In the rows that differ, the incoming file gets
    // the suffix -2.
    const QList<Case> cases{
        {"same bytes", "same", "same", "clip.mp4"},
        {"other bytes of the same size", "aaaa", "bbbb", "clip-2.mp4"},
        {"other size", "short", "longer bytes", "clip-2.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Project project = Project::makeNew();
        const QString media = ProjectStore::projectFolder(project.id) + "/media";
        writeFile(media + "/clip.mp4", c.alreadyThere);
        Project withClip = project;
        // Each source lies in a folder named after its case, so that the file itself can be called
        // clip.mp4 every time and meet the one already in the media folder.
        withClip.videoClips = {videoClip(fileRef(outsideFile(QString(c.what) + "/clip.mp4", c.incoming)))};
        saveOrFail(withClip);

        const QString adopted = pathOf(storedDocument(project.id).videoClips[0].assetID);
        EXPECT_EQ(QFileInfo(adopted).fileName(), c.expectedName);
        EXPECT_EQ(readFile(adopted), c.incoming);
        // Whatever the outcome, the file that was there first keeps its bytes, because other clips
        // may refer to it.
        EXPECT_EQ(readFile(media + "/clip.mp4"), c.alreadyThere);
    }
}

TEST_F(ProjectStoreTest, TwoDifferentFilesOfOneNameStayTwoFiles)
{
    const QString first = outsideFile("a/clip.mp4", "first take");
    const QString second = outsideFile("b/clip.mp4", "second take");
    const QString third = outsideFile("c/clip.mp4", "first take");
    Project project = Project::makeNew();
    // The order matters. The first file becomes clip.mp4, the second finds that name taken by
    // other bytes and becomes clip-2.mp4, and the third matches the bytes of clip.mp4 and reuses
    // it instead of becoming a third copy.
    project.videoClips = {videoClip(fileRef(first)), videoClip(fileRef(second)), videoClip(fileRef(third))};
    saveOrFail(project);

    const Project stored = storedDocument(project.id);
    EXPECT_EQ(readFile(pathOf(stored.videoClips[0].assetID)), "first take");
    EXPECT_EQ(readFile(pathOf(stored.videoClips[1].assetID)), "second take");
    EXPECT_NE(stored.videoClips[0].assetID, stored.videoClips[1].assetID);
    EXPECT_EQ(stored.videoClips[2].assetID, stored.videoClips[0].assetID);
    EXPECT_EQ(QFileInfo(pathOf(stored.videoClips[1].assetID)).fileName(), "clip-2.mp4");
}

TEST_F(ProjectStoreTest, ACopyCutShortIsNeverTakenAsAdopted)
{
    // The file has 8,192 bytes against a limit of 4,096, so half of it could be written. The
    // project document has to stay under the same limit, since this save is expected to succeed.
    const QString source = outsideFile("big.mp4", QByteArray(8 * 1024, 'v'));
    Project project = Project::makeNew();
    project.videoClips = {videoClip(fileRef(source))};
    const QString media = ProjectStore::projectFolder(project.id) + "/media";
    {
        test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isActive());
        saveOrFail(project);
    }
    // A copy that fails does not fail the save. The document keeps the outside reference, which
    // still works on this machine and lets the next save try again.
    EXPECT_EQ(storedDocument(project.id).videoClips[0].assetID, fileRef(source));
    EXPECT_TRUE(QDir(media).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The next save, with room again, adopts it whole.
    saveOrFail(project);
    EXPECT_EQ(readFile(pathOf(storedDocument(project.id).videoClips[0].assetID)), QByteArray(8 * 1024, 'v'));
}

TEST_F(ProjectStoreTest, InsideTheProjectFolderIsDecidedByPathComponents)
{
    const Project project = Project::makeNew();
    const QString folder = ProjectStore::projectFolder(project.id);
    // A sibling whose name merely begins with the project folder's name.
    const QString lookalike = folder + "-old/clip.mp4";
    writeFile(lookalike, "old take");
    const QString inside = folder + "/media/sub/take.mp4";
    writeFile(inside, "inside");

    Project withClips = project;
    withClips.videoClips = {videoClip(fileRef(lookalike)), videoClip(fileRef(inside))};
    saveOrFail(withClips);

    const Project stored = storedDocument(project.id);
    EXPECT_EQ(stored.videoClips[0].assetID, fileRef(folder + "/media/clip.mp4"));
    EXPECT_EQ(readFile(folder + "/media/clip.mp4"), "old take");
    // A file in a subfolder of media also counts as inside, so its reference stays as it is and
    // the file is not moved up.
    EXPECT_EQ(stored.videoClips[1].assetID, fileRef(inside));
    // This folder lies beside the project folder, so deleting the project would not remove it.
    storage::removeFolder(folder + "-old");
}

TEST_F(ProjectStoreTest, RecordingsGoToTheSharedFolderOnlyWithASyncFolder)
{
    // Neither the bytes nor the clip's fields mark this as a recording, so the file name is all
    // the store has to recognise it by.
    const QString recording = outsideFile("live-1234.mp4", "stream");
    Project local = Project::makeNew();
    local.videoClips = {videoClip(fileRef(recording))};
    saveOrFail(local);
    EXPECT_EQ(storedDocument(local.id).videoClips[0].assetID,
              fileRef(ProjectStore::projectFolder(local.id) + "/media/live-1234.mp4"));

    test::TempDir sync;
    // From here on recordings have a shared place. The same source file, saved from a second
    // project, now ends up in Recordings and no longer in that project's media folder.
    SyncFolder::enable(sync.path());
    Project synced = Project::makeNew();
    synced.videoClips = {videoClip(fileRef(recording))};
    saveOrFail(synced);
    const QString shared = sync.filePath("Recordings/live-1234.mp4");
    EXPECT_EQ(storedDocument(synced.id).videoClips[0].assetID, fileRef(shared));
    EXPECT_EQ(readFile(shared), "stream");
    EXPECT_FALSE(QFileInfo::exists(ProjectStore::projectFolder(synced.id) + "/media/live-1234.mp4"));

    // A recording already in the shared folder is referenced where it is.
    const QString already = sync.filePath("Recordings/live-9.mp4");
    writeFile(already, "other stream");
    Project another = Project::makeNew();
    another.videoClips = {videoClip(fileRef(already))};
    saveOrFail(another);
    EXPECT_EQ(storedDocument(another.id).videoClips[0].assetID, fileRef(already));
    // The two files are live-1234.mp4 from the save above and live-9.mp4. Had the second been
    // copied onto itself under a new name, there would be three.
    EXPECT_EQ(QDir(sync.filePath("Recordings")).entryList(QDir::Files).size(), 2);
}

TEST_F(ProjectStoreTest, LoadFindsMovedMediaByNameAndRegistersEveryFile)
{
    test::TempDir sync;
    SyncFolder::enable(sync.path());
    const Project base = Project::makeNew();
    const QString folder = ProjectStore::projectFolder(base.id);
    writeFile(folder + "/media/clip.mp4", "clip");
    writeFile(sync.filePath("Recordings/live-7.mp4"), "recording");
    // The same name exists in both places with different bytes, to show the search order: the
    // project's media folder wins over the shared recordings.
    writeFile(folder + "/media/in-both.mp4", "from media");
    writeFile(sync.filePath("Recordings/in-both.mp4"), "from recordings");
    const QString present = outsideFile("present.mp4", "here");

    // The document still names the paths of another machine.
    Project project = base;
    // Each clip is one case: found in media, found in Recordings, found in both, still present at
    // its own path, found nowhere, and not a file at all.
    project.videoClips = {videoClip("file:///Users/someone/Projects/X/media/clip.mp4"),
                          videoClip("file:///Users/someone/Recordings/live-7.mp4"),
                          videoClip("file:///elsewhere/in-both.mp4"), videoClip(fileRef(present)),
                          videoClip("file:///nowhere/lost.mp4"), videoClip("https://example.com/clip.mp4")};
    AudioClip audio;
    // This has another old path but the same file name as the first video clip, so both end up at
    // one file, which must then be registered only once.
    audio.assetID = "file:///old/clip.mp4";
    audio.originalAssetID = "file:///old/lost-original.wav";
    project.audioClips = {audio};
    // Written by hand because save would copy present.mp4 into the project and so change the
    // reference this test wants to see left alone.
    writeFile(folder + "/project.json", project.encodeJSON());

    // Eight references lead to six registrations: the web address is left out, and the audio
    // clip's clip.mp4 is the same file as the first video's. Lost files are registered under their
    // old reference.
    RecordingRegistrar recorder;
    const Project loaded = ProjectStore::load(base.id, recorder.registrar());
    const QStringList expected{fileRef(folder + "/media/clip.mp4"), fileRef(sync.filePath("Recordings/live-7.mp4")),
                               fileRef(folder + "/media/in-both.mp4"), fileRef(present),
                               "file:///nowhere/lost.mp4", "https://example.com/clip.mp4"};
    QStringList references;
    for (const VideoClip& clip : loaded.videoClips)
        references.append(clip.assetID);
    EXPECT_EQ(references, expected);
    EXPECT_EQ(loaded.audioClips[0].assetID, fileRef(folder + "/media/clip.mp4"));
    EXPECT_EQ(loaded.audioClips[0].originalAssetID, "file:///old/lost-original.wav");

    // Every distinct file reference is registered, found or not; others are not.
    EXPECT_EQ(recorder.registered,
              (QStringList{expected[0], expected[1], expected[2], expected[3], expected[4],
                           "file:///old/lost-original.wav"}));
    // The relinked references reach the disk only with the next save.
    EXPECT_EQ(readFile(folder + "/project.json"), project.encodeJSON());
}

TEST_F(ProjectStoreTest, ACorruptDocumentIsReportedAndNeverTouched)
{
    Project good = Project::makeNew();
    saveOrFail(good);
    const QUuid id = QUuid::createUuid();
    const QString folder = ProjectStore::projectFolder(id);
    writeFile(folder + "/project.json", "{ not json");
    writeFile(folder + "/media/keep.mp4", "keep");

    testing::internal::CaptureStdout();
    const QList<Project> listed = ProjectStore::list();
    // Capturing ends before the first assertion, since a fatal one would leave the test with
    // standard output still redirected.
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, good.id);
    // The message identifies the draft by its folder name, because a document that cannot be
    // parsed has no project name to offer.
    EXPECT_EQ(output, "Olvo: couldn't load draft " + storage::folderName(id).toStdString()
                          + " — The project document is not valid JSON\n");

    // Listing reports a bad draft and goes on with the others, while loading that draft has no
    // other result to give and throws.
    EXPECT_THROW(ProjectStore::load(id), DocumentError);
    EXPECT_EQ(readFile(folder + "/project.json"), "{ not json");
    EXPECT_EQ(readFile(folder + "/media/keep.mp4"), "keep");
}

TEST_F(ProjectStoreTest, ADocumentLargerThanTheLimitIsRefusedUnread)
{
    Project good = Project::makeNew();
    saveOrFail(good);
    const QUuid id = QUuid::createUuid();
    // QFile does not create parent folders, so opening the document below relies on projectFolder
    // having made the project's folder.
    const QString document = ProjectStore::projectFolder(id) + "/project.json";
    {
        // Sparse: a valid start and then a hole up to one byte past the limit.
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Project::makeNew().encodeJSON());
        // One byte over is the smallest size that must be refused. The file closes at the end of
        // this block, so that its contents and size are on disk before the listing looks at it.
        ASSERT_TRUE(file.resize(Project::maxDocumentBytes + 1));
    }

    testing::internal::CaptureStdout();
    const QList<Project> listed = ProjectStore::list();
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, good.id);
    EXPECT_EQ(output, "Olvo: couldn't load draft " + storage::folderName(id).toStdString()
                          + " — The project is too large to open: its document is larger than "
                          + std::to_string(Project::maxDocumentBytes / (1024 * 1024)) + " MB.\n");
    // The catch block is needed to check the kind of the error, which EXPECT_THROW would not show.
    try {
        ProjectStore::load(id);
        ADD_FAILURE() << "the document was opened";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
    }
    EXPECT_EQ(QFileInfo(document).size(), Project::maxDocumentBytes + 1) << "the document is left as it is";
}

// Hours of speech captioned one word a caption over a long recording cut
// into thousands of clips: what the editor and its tools make of real work
// is written, listed and opened again as it was.
TEST_F(ProjectStoreTest, TwentyThousandCaptionsOverFiveThousandClipsAreStoredListedAndOpened)
{
    Project project = Project::makeNew();
    const QString recording = fileRef(outsideFile("stream.mp4", "recording"));
    project.videoClips.reserve(5000);
    for (int i = 0; i < 5000; ++i) {
        VideoClip clip = videoClip(recording);
        // Clips and captions cover the same stretch: 5,000 clips of 1.5 and 20,000 captions of
        // 0.375 both end at 7,500. Both steps are exact in binary, so the comparisons after
        // reading back need no tolerance.
        clip.timelineRange = {1.5 * i, 1.5};
        clip.sourceStart = 2.0 * i;
        project.videoClips.append(clip);
    }
    project.textOverlays.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        TextOverlay caption;
        caption.isCaption = true;
        caption.text = QStringLiteral("word%1").arg(i);
        caption.captionSource = caption.text;
        caption.timelineRange = {0.375 * i, 0.375};
        project.textOverlays.append(caption);
    }

    QElapsedTimer clock;
    clock.start();
    Project written;
    // The save fills `written` with the document as it went to disk, including the new
    // modification time and the adopted reference. The results below are compared with that, since
    // `project` keeps its old values.
    ASSERT_EQ(ProjectStore::save(project, {}, nullptr, &written), ProjectStore::SaveOutcome::saved);
    const qint64 saveMs = clock.restart();
    const QList<Project> listed = ProjectStore::list();
    const qint64 listMs = clock.restart();
    QStringList warnings;
    const Project loaded = ProjectStore::load(project.id, {}, &warnings);
    const qint64 loadMs = clock.elapsed();

    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0], written);
    EXPECT_EQ(loaded, written);
    EXPECT_EQ(warnings, QStringList());
    const qint64 bytes = QFileInfo(ProjectStore::projectFolder(project.id) + "/project.json").size();
    // Keeps the test honest about its size: should the document format become more compact, this
    // fails instead of letting the test check a smaller case unnoticed.
    EXPECT_GT(bytes, 16 * 1024 * 1024) << "larger than the reader once opened";
    // The times are only printed. No limit is asserted, so a slow machine does not fail the test.
    std::printf("20,000 captions over 5,000 clips: %.1f MB; save %lld ms, list %lld ms, load %lld ms\n",
                double(bytes) / (1024 * 1024), qlonglong(saveMs), qlonglong(listMs), qlonglong(loadMs));
}

// Nothing is written that would not open again: the save fails with the
// writer's sentence and the draft on disk stays as it was.
TEST_F(ProjectStoreTest, ASaveTheReaderWouldRefuseLeavesTheStoredDraft)
{
    Project project = Project::makeNew();
    project.videoClips = {videoClip(QStringLiteral("file:///nowhere/clip.mp4"))};
    saveOrFail(project);
    const QString document = ProjectStore::projectFolder(project.id) + "/project.json";
    const QByteArray before = readFile(document);

    Project keyed = project;
    // The loop includes its upper bound, so it sets 2,001 keyframes, one more than allowed. The
    // times are 0.002 apart, up to 4.0, so that each stays a keyframe of its own.
    for (qsizetype k = 0; k <= Project::maxKeyframes; ++k)
        keyed.videoClips[0].volume.setKeyframe(0.5, 0.002 * double(k));
    try {
        ProjectStore::save(keyed);
        ADD_FAILURE() << "a document the reader refuses was written";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
        EXPECT_STREQ(error.what(),
                     "The project is too large to save: a list holds 2,001 keyframes, and at most 2,000 could be "
                     "opened again.");
    }
    EXPECT_EQ(readFile(document), before);
    ASSERT_EQ(ProjectStore::list().size(), 1);
    // The stored draft still has no keyframes, which shows through the reader as well that nothing
    // of the refused version was written.
    EXPECT_EQ(ProjectStore::list()[0].videoClips[0].volume.keyframes.size(), 0);
}

// The drafts list renames a stored draft by loading, naming and saving it:
// the stored name is cut as the open project's is, so it reads back whole.
TEST_F(ProjectStoreTest, ARenamedDraftKeepsWhatTheReaderKeepsOfItsName)
{
    Project project = Project::makeNew();
    project.videoClips = {videoClip(QStringLiteral("file:///nowhere/clip.mp4"))};
    saveOrFail(project);

    Project renamed = ProjectStore::load(project.id);
    // 1 << 20 is 1,048,576 characters, far more than a stored name may have.
    renamed.name = QString(1 << 20, QLatin1Char('n'));
    // An empty map is not the same as no map. Its address tells the save that no copies exist and
    // that it must make none, whereas a null pointer would let it copy media itself.
    const ProjectStore::AdoptedMedia noCopies;
    ASSERT_EQ(ProjectStore::save(renamed, {}, nullptr, nullptr, &noCopies), ProjectStore::SaveOutcome::saved);

    const QString name(Project::maxNameLength, QLatin1Char('n'));
    EXPECT_EQ(storedDocument(project.id).name, name);
    QHash<QUuid, QStringList> warnings;
    const QList<Project> listed = ProjectStore::list({}, {.warnings = &warnings, .stop = {}});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, name);
    // A warning here would mean that the full name had been stored and was cut only on reading.
    EXPECT_TRUE(warnings.isEmpty()) << "nothing was left for the reader to cut";
    EXPECT_EQ(renamed.name.size(), 1 << 20) << "the caller's value is untouched";
}

TEST_F(ProjectStoreTest, ADocumentNestedTooDeeplyIsRefusedBeforeItIsParsed)
{
    // A project document whose clip list holds `depth` arrays inside each other.
    const auto nested = [](int depth) {
        // The outer object is itself one level, so depth - 1 arrays complete the count: a depth of
        // 3 gives [[]] inside the object.
        return QByteArray(R"({"name":"Nested","videoClips":)") + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']')
            + '}';
    };
    struct Case {
        const char* what;
        int depth;
        bool refused;
    };
    // The first two rows pin the limit from both sides. The third has about ten million bytes,
    // which is still below the size limit, so it is the depth that has to refuse it.
    const Case cases[] = {
        {"at the limit", ProjectStore::maxDocumentDepth, false},
        {"one level more", ProjectStore::maxDocumentDepth + 1, true},
        // Ten megabytes of brackets, as a hostile or damaged folder may hold.
        {"five million levels", 5'000'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid id = QUuid::createUuid();
        const QString document = ProjectStore::projectFolder(id) + "/project.json";
        const QByteArray bytes = nested(c.depth);
        writeFile(document, bytes);

        testing::internal::CaptureStdout();
        const QList<Project> listed = ProjectStore::list();
        const std::string output = testing::internal::GetCapturedStdout();
        if (!c.refused) {
            EXPECT_EQ(ProjectStore::load(id).name, "Nested");
            EXPECT_TRUE(output.empty()) << output;
        } else {
            // Looks for this id alone, so the check does not depend on what else the listing
            // returns.
            EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), [&](const Project& p) { return p.id == id; }));
            const QString sentence = QStringLiteral("The project can't be opened: its document nests deeper than %1 levels.")
                                         .arg(ProjectStore::maxDocumentDepth);
            EXPECT_EQ(output, "Olvo: couldn't load draft " + storage::folderName(id).toStdString() + " — "
                                  + sentence.toStdString() + "\n");
            try {
                ProjectStore::load(id);
                ADD_FAILURE() << "the document was opened";
            } catch (const DocumentError& error) {
                EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
                EXPECT_EQ(QString::fromUtf8(error.what()), sentence);
            }
        }
        EXPECT_EQ(readFile(document), bytes) << "the document is left as it is";
        // Removes the draft before the next row. Otherwise its complaint would appear again in the
        // output captured there and break the exact comparison.
        ProjectStore::deleteProject(id);
    }
}

TEST_F(ProjectStoreTest, WhatTheReaderCutIsSaidByLoadAndList)
{
    Project plain = Project::makeNew();
    saveOrFail(plain);
    Project wordy = Project::makeNew();
    wordy.textOverlays = {TextOverlay{}};
    // The save stores all 5,010 characters, unlike a project name, which it cuts. The reader makes
    // the cut, so both load and list have something to report.
    wordy.textOverlays[0].text = QString(TextOverlay::maxLength + 10, QLatin1Char('x'));
    saveOrFail(wordy);

    const QStringList expected{QStringLiteral("A text longer than 5,000 characters was cut to its first 5,000.")};
    QStringList warnings;
    const Project loaded = ProjectStore::load(wordy.id, {}, &warnings);
    EXPECT_EQ(loaded.textOverlays[0].text.size(), TextOverlay::maxLength);
    EXPECT_EQ(warnings, expected);

    QHash<QUuid, QStringList> listed;
    EXPECT_EQ(ProjectStore::list({}, {.warnings = &listed, .stop = {}}).size(), 2);
    // Only projects that lost something get an entry; the plain one is absent from the map instead
    // of having an empty list.
    EXPECT_EQ(listed, (QHash<QUuid, QStringList>{{wordy.id, expected}}));
}

TEST_F(ProjectStoreTest, AStoppedListingReadsNoFurtherProject)
{
    for (int i = 0; i < 3; ++i) {
        Project project = Project::makeNew();
        // These files do not exist, so saving copies nothing, but loading still registers their
        // references. With one reference in each project, the registrar runs once for each project
        // read.
        project.videoClips = {videoClip(fileRef(outside.filePath(QStringLiteral("clip%1.mp4").arg(i))))};
        saveOrFail(project);
    }
    // The stop comes while the first project is read: it is the last.
    std::stop_source source;
    int registered = 0;
    const MediaRegistrar stopping = [&](const QUrl& url) {
        ++registered;
        source.request_stop();
        return mediaReference(url);
    };
    // The project being read when the stop arrives is still finished and returned. The caller gets
    // a shorter list, not an error, and has to look at its own stop source to know that the list
    // is incomplete.
    EXPECT_EQ(ProjectStore::list(stopping, {.warnings = nullptr, .stop = source.get_token()}).size(), 1);
    EXPECT_EQ(registered, 1);
    // A token that is already stopped prevents even the first read.
    EXPECT_TRUE(ProjectStore::list({}, {.warnings = nullptr, .stop = source.get_token()}).isEmpty());
    EXPECT_EQ(ProjectStore::list().size(), 3);
}

TEST_F(ProjectStoreTest, ListSkipsWhatIsNoProjectWithoutAWord)
{
    // Four things a projects folder may hold without being a project: a stray file, a folder not
    // named by an id, an id folder with no document in it, and a plain file whose name is an id.
    const QString root = ProjectStore::projectsRoot();
    writeFile(root + "/.DS_Store", "junk");
    writeFile(root + "/notes/project.json", Project::makeNew().encodeJSON());
    QDir().mkpath(root + "/" + storage::folderName(QUuid::createUuid()));
    writeFile(root + "/" + storage::folderName(QUuid::createUuid()), "a file named like a project");

    testing::internal::CaptureStdout();
    EXPECT_TRUE(ProjectStore::list().isEmpty());
    // Silence is part of the rule: only a project whose document is there but cannot be opened
    // earns a message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ProjectStoreTest, ListsNewestFirstAndKeepsFolderOrderForEqualTimes)
{
    const QString root = ProjectStore::projectsRoot();
    // Writes the document directly, because save would replace modifiedAt with the current time
    // and the order could not be chosen.
    const auto store = [&root](double modifiedAt) {
        Project project = Project::makeNew();
        project.modifiedAt = Date{modifiedAt};
        writeFile(root + "/" + storage::folderName(project.id) + "/project.json", project.encodeJSON());
        return project.id;
    };
    const QUuid newest = store(500);
    // Five projects share one time, so an unstable sort has a real chance of mixing them up; with
    // two it could easily pass by luck.
    for (int i = 0; i < 5; ++i)
        store(100);
    const QUuid oldest = store(50);

    QList<QUuid> folderOrder;
    // Asks for the entries unsorted, because the ids are random and the expected order of equal
    // times is the one in which the disk returns the folders.
    for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        // Dereferenced without a check: the root holds only folders that `store` named with
        // folderName, so each name converts back to an id.
        const QUuid id = *storage::uuidFromFolderName(name);
        if (id != newest && id != oldest)
            folderOrder.append(id);
    }
    QList<QUuid> expected{newest};
    expected += folderOrder;
    expected.append(oldest);

    QList<QUuid> listed;
    for (const Project& project : ProjectStore::list())
        listed.append(project.id);
    EXPECT_EQ(listed, expected);
}

TEST_F(ProjectStoreTest, FolderNamesAreMatchedInEitherLetterCase)
{
    const QString root = ProjectStore::projectsRoot();
    Project project = Project::makeNew();
    const QString lower = root + "/" + storage::folderName(project.id).toLower();
    writeFile(lower + "/project.json", project.encodeJSON());

    const QList<Project> listed = ProjectStore::list();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, project.id);
    // The existing folder is found in its own spelling. Building the path from the id alone would
    // name a second folder on a file system that tells letter cases apart.
    EXPECT_EQ(ProjectStore::projectFolder(project.id), lower);

    project.name = QStringLiteral("Renamed");
    saveOrFail(project);
    // Still one folder, so the save wrote into the lower-case one instead of making a twin that
    // would list the project twice.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(ProjectStore::load(project.id).name, "Renamed");

    ProjectStore::deleteProject(project.id);
    EXPECT_FALSE(QFileInfo::exists(lower));
}

TEST_F(ProjectStoreTest, ALoadedProjectTakesTheIdOfItsFolder)
{
    const QString root = ProjectStore::projectsRoot();
    Project original = Project::makeNew();
    saveOrFail(original);

    // A copy of the folder under another id, and a document without an id.
    const QUuid copyID = QUuid::createUuid();
    // The copied document still contains the original's id, so folder and document now disagree.
    writeFile(root + "/" + storage::folderName(copyID) + "/project.json",
              readFile(ProjectStore::projectFolder(original.id) + "/project.json"));
    const QUuid bareID = QUuid::createUuid();
    writeFile(root + "/" + storage::folderName(bareID) + "/project.json", R"({"name": "No id"})");

    QSet<QUuid> listed;
    for (const Project& project : ProjectStore::list())
        listed.insert(project.id);
    EXPECT_EQ(listed, (QSet<QUuid>{original.id, copyID, bareID}));

    Project copy = ProjectStore::load(copyID);
    EXPECT_EQ(copy.id, copyID);
    copy.name = QStringLiteral("Edited copy");
    // This is where the rule matters: had the loaded copy kept the id in its document, this save
    // would have overwritten the original project.
    saveOrFail(copy);
    EXPECT_EQ(ProjectStore::load(original.id).name, original.name);
    EXPECT_EQ(ProjectStore::load(copyID).name, "Edited copy");
    EXPECT_EQ(ProjectStore::load(bareID).id, bareID);
    EXPECT_EQ(ProjectStore::load(bareID).id, bareID); // stable, not a new id each time
}

TEST_F(ProjectStoreTest, SpecialFilesAndForeignReferencesAreNeverOpened)
{
    const QString fifo = outside.filePath("pipe.mp4");
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. Code that opens the file before checking its type would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Devices, a pipe, a folder, other hosts, relative and empty paths and plain text: each has to
    // pass through save and load unchanged, and the clip has to stay even though its reference
    // leads to no usable file.
    const QStringList references{
        "file:///dev/zero",
        "file:///proc/self/environ",
        fileRef(fifo),
        fileRef(outside.path()), // a folder
        "https://example.com/clip.mp4",
        "file://server/share/clip.mp4",
        "file:clip.mp4",
        "file:///",
        "not a url at all",
        "",
    };
    Project project = Project::makeNew();
    for (const QString& reference : references)
        project.videoClips.append(videoClip(reference));

    RecordingRegistrar recorder;
    QElapsedTimer timer;
    timer.start();
    saveOrFail(project, recorder.registrar());
    const Project loaded = ProjectStore::load(project.id, recorder.registrar());
    // A generous limit of ten seconds catches slow reading, such as copying from /dev/zero, which
    // never ends, without failing on a busy machine.
    EXPECT_LT(timer.elapsed(), 10000);

    for (qsizetype i = 0; i < references.size(); ++i) {
        EXPECT_EQ(loaded.videoClips[i].assetID, references[i]) << references[i].toStdString();
    }
    EXPECT_TRUE(QDir(ProjectStore::projectFolder(project.id) + "/media").isEmpty());
    // Load registers a missing ordinary file, as the relinking test shows, but these references
    // must not even reach the registrar, which might open what it is given.
    EXPECT_TRUE(recorder.registered.isEmpty()) << recorder.registered.join(", ").toStdString();
}

TEST_F(ProjectStoreTest, ADocumentThatIsNoRegularFileFailsAtOnce)
{
    const QUuid id = QUuid::createUuid();
    const QString folder = ProjectStore::projectFolder(id);
    // The pipe takes the place of the document itself, so the type check has to come before any
    // attempt to open it; otherwise the load below would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/project.json").constData(), 0600), 0);

    try {
        ProjectStore::load(id);
        FAIL() << "a pipe was read as a document";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.kind(), StorageError::Kind::notARegularFile);
    }
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ProjectStore::list().isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Olvo: couldn't load draft " + storage::folderName(id).toStdString()
                                                           + " — “project.json” is not a regular file.\n");
}

TEST_F(ProjectStoreTest, RelinkingRefusesFileNamesThatLeaveTheFolder)
{
    // The last name has a null character in the middle. System calls would stop there and see only
    // "a", a different file from the one checked.
    for (const QString& name : QStringList{"", ".", "..", "a/b", QString("a") + QChar(0) + "b"})
        EXPECT_FALSE(storage::isSafeFileName(name)) << name.toStdString();
    // Dots are refused only when they make up the whole name as "." or ".."; within or before
    // other characters they are ordinary.
    EXPECT_TRUE(storage::isSafeFileName("clip..mp4"));
    EXPECT_TRUE(storage::isSafeFileName(".hidden"));

    test::TempDir folder;
    writeFile(folder.filePath("clip.mp4"), "x");
    QDir().mkpath(folder.filePath("sub"));
    // When nothing suitable is found, relinkMediaReference returns the reference it was given. The
    // first one below decodes to /gone/../.., which resolves to the root and leaves no file name
    // to search for.
    const QStringList search{folder.path()};
    // Escaped separators and dot segments are resolved before the name is taken.
    EXPECT_EQ(ProjectStore::relinkMediaReference("file:///gone/%2E%2E/%2E%2E", search), "file:///gone/%2E%2E/%2E%2E");
    // Decoded, the path is /gone/x/../clip.mp4, which resolves to /gone/clip.mp4. The name
    // searched for is therefore clip.mp4 and not "..%2Fclip.mp4".
    EXPECT_EQ(ProjectStore::relinkMediaReference("file:///gone/x/..%2Fclip.mp4", search),
              fileRef(folder.filePath("clip.mp4")));
    // A folder of the same name is no media file.
    EXPECT_EQ(ProjectStore::relinkMediaReference("file:///gone/sub", search), "file:///gone/sub");
}

TEST_F(ProjectStoreTest, AFailedEncodeLeavesTheDocumentAsItWas)
{
    Project project = Project::makeNew();
    saveOrFail(project);
    const QString document = ProjectStore::projectFolder(project.id) + "/project.json";
    const QByteArray before = readFile(document);

    Project broken = project;
    VideoClip clip = videoClip("file:///x.mp4");
    // JSON has no way to write NaN, so encoding fails, and it has to do so before the stored
    // document is replaced.
    clip.speed = std::numeric_limits<double>::quiet_NaN();
    broken.videoClips = {clip};
    EXPECT_THROW((void)ProjectStore::save(broken), DocumentError);
    EXPECT_EQ(readFile(document), before);
    // Hidden files are included, so an abandoned temporary file would show. The media folder is
    // not listed because only files are asked for.
    EXPECT_EQ(QDir(ProjectStore::projectFolder(project.id)).entryList(QDir::Files | QDir::Hidden),
              QStringList{"project.json"});
}

TEST_F(ProjectStoreTest, AMediaFolderThatCannotBeMadeFailsTheSave)
{
    const Project project = Project::makeNew();
    const QString folder = ProjectStore::projectFolder(project.id);
    // A plain file occupies the name, so the folder cannot be created, and the save must not
    // remove the file to make room.
    writeFile(folder + "/media", "a file where the folder belongs");
    try {
        (void)ProjectStore::save(project);
        FAIL() << "the save went through";
    } catch (const StorageError& error) {
        EXPECT_EQ(error.kind(), StorageError::Kind::folderUnavailable);
    }
    // The media folder comes before the document, so a failed save leaves no project.json that
    // would make this look like a stored project.
    EXPECT_FALSE(QFileInfo::exists(folder + "/project.json"));
}

TEST_F(ProjectStoreTest, ASaveGivenTheHistoryRemovesOnlyMediaNothingCanReach)
{
    Project project = Project::makeNew();
    const QString media = ProjectStore::projectFolder(project.id) + "/media";
    // Files an earlier save left in the media folder.
    const auto inMedia = [&](const QString& name) {
        // Each file contains its own name, which lets the test below create an outside file with
        // the same bytes as a copy.
        writeFile(media + "/" + name, name.toUtf8());
        return fileRef(media + "/" + name);
    };
    project.videoClips = {videoClip(inMedia("saved.mp4"))};
    AudioClip dry;
    dry.assetID = inMedia("treated.wav");
    // An audio clip protects two files, the one it plays and its original; a sweep that looked
    // only at assetID would lose the second.
    dry.originalAssetID = inMedia("untreated.wav");
    project.audioClips = {dry};

    // The history: an undo step with a clip the document no longer has, a
    // redo step with one added after it, one whose file is missing (loading
    // would find it by name in the media folder), and one whose clip refers
    // to a file elsewhere of the same name as a copy here.
    Project undoStep = project;
    undoStep.videoClips.append(videoClip(inMedia("deleted.mp4")));
    Project redoStep = project;
    OverlayClip overlay;
    overlay.video = videoClip(inMedia("redone.mov"));
    redoStep.overlays = {overlay};
    Project moved = project;
    inMedia("moved.mp4");
    // No file is created at this path. Going back to this step and loading it would find moved.mp4
    // in the media folder by name, so that copy has to stay.
    moved.videoClips.append(videoClip(fileRef(outside.filePath("elsewhere/moved.mp4"))));
    Project undoneImport = project;
    inMedia("undone.mp4");
    // Here the outside file does exist, with the same bytes as the copy. The step can use its own
    // file, so nothing needs the copy and it may go.
    undoneImport.videoClips.append(videoClip(fileRef(outsideFile("undone.mp4", "undone.mp4"))));
    // The document as last written referred to every copy here but one put
    // in by someone else, which is never the save's to remove.
    Project previous = project;
    for (const char* name : {"deleted.mp4", "redone.mov", "moved.mp4", "undone.mp4"})
        previous.videoClips.append(videoClip(fileRef(media + "/" + name)));
    inMedia("stray.mp4");
    inMedia(".hidden-by-someone");
    QDir(media).mkdir("folder");

    // Without the history nothing is removed.
    saveOrFail(project);
    EXPECT_TRUE(QFileInfo::exists(media + "/undone.mp4"));

    // The first list holds the states that can still be reached, the second the documents written
    // earlier. A file is removed only if an earlier document refers to it and neither the saved
    // document nor a reachable state needs it. Here that leaves undone.mp4 alone.
    const ProjectStore::MediaSweep sweep{{undoStep, moved, undoneImport, redoStep}, {previous}};
    Project written;
    ASSERT_EQ(ProjectStore::save(project, {}, &sweep, &written), ProjectStore::SaveOutcome::saved);
    EXPECT_EQ(written.videoClips.size(), project.videoClips.size());
    // Lists folders and hidden files as well, to show that the sweep leaves alone what no earlier
    // document referred to.
    QStringList left = QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{".hidden-by-someone", "deleted.mp4", "folder", "moved.mp4", "redone.mov",
                                 "saved.mp4", "stray.mp4", "treated.wav", "untreated.wav"}));

    // Once the history is gone, so are the files only it used; a document
    // that could not be written removes nothing.
    Project broken = project;
    VideoClip clip = videoClip("file:///x.mp4");
    clip.speed = std::numeric_limits<double>::quiet_NaN();
    broken.videoClips = {clip};
    const ProjectStore::MediaSweep noHistory{{}, {previous}};
    // The broken document no longer refers to saved.mp4, so removing files before the document is
    // written would delete media that the stored version still needs.
    EXPECT_THROW((void)ProjectStore::save(broken, {}, &noHistory), DocumentError);
    EXPECT_TRUE(QFileInfo::exists(media + "/saved.mp4"));
    EXPECT_TRUE(QFileInfo::exists(media + "/deleted.mp4"));
    // Without history, deleted.mp4, redone.mov and moved.mp4 lose their last protection. The stray
    // files stay, since `previous` never referred to them.
    ASSERT_EQ(ProjectStore::save(project, {}, &noHistory), ProjectStore::SaveOutcome::saved);
    left = QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{".hidden-by-someone", "folder", "saved.mp4", "stray.mp4", "treated.wav",
                                 "untreated.wav"}));
}

TEST_F(ProjectStoreTest, MediaURLsAreTheDistinctFileReferences)
{
    Project project = Project::makeNew();
    project.videoClips = {videoClip("file:///a.mp4"), videoClip("file:///a.mp4"), videoClip("https://x/b.mp4")};
    OverlayClip overlay;
    overlay.video = videoClip("file:///c.mov");
    project.overlays = {overlay};
    AudioClip audio;
    audio.assetID = "file:///d.m4a";
    audio.originalAssetID = "file:///e.wav";
    project.audioClips = {audio};

    QStringList urls;
    for (const QUrl& url : ProjectStore::mediaURLs(project))
        urls.append(url.toString());
    // Sorted because the test makes no claim about the order in which mediaURLs returns its
    // results.
    urls.sort();
    // Five distinct references give three URLs: the web address is no file, and an audio clip
    // contributes only its assetID, so e.wav is absent. Code that needs the originals too cannot
    // rely on this list.
    EXPECT_EQ(urls, (QStringList{"file:///a.mp4", "file:///c.mov", "file:///d.m4a"}));
}

} // namespace
} // namespace olvo
