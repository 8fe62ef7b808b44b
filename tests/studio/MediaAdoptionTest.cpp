// The open project's outside media are copied into its folder on a worker
// thread; saves, the one at quit among them, only write the document.
#include "studio/MediaAdoption.h"

#include "document/StorageFiles.h"
#include "document/TestFiles.h"
#include "StudioModelFixture.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>

#include <qcorotask.h>

namespace olvo {
namespace {

using test::readFile;

QString pathOf(const QString& reference)
{
    return QUrl(reference).toLocalFile();
}

QString mediaFolder(const QUuid& id)
{
    return ProjectStore::projectFolder(id) + QStringLiteral("/media");
}

class MediaAdoptionTest : public StudioModelFixture {
protected:
    // The stored document's first clip's reference, read from disk.
    static QString storedClip(const QUuid& id)
    {
        const QString document = ProjectStore::projectFolder(id) + QStringLiteral("/project.json");
        if (!QFileInfo(document).isFile())
            return {};
        return Project::decodeJSON(readFile(document)).videoClips.value(0).assetID;
    }
};

TEST_F(MediaAdoptionTest, CopiesOnAWorkerAndSaysWhenTheyAreComplete)
{
    QMutex lock;
    QList<QThread*> threads;
    MediaAdoption adoption([&](const QUrl& url) {
        QMutexLocker locker(&lock);
        threads.append(QThread::currentThread());
        return mediaReference(url);
    });
    QSignalSpy copied(&adoption, &MediaAdoption::copied);
    const Project project = projectWithClip(QStringLiteral("Trip"));
    const QString source = project.videoClips[0].assetID;
    const QString copy = mediaReference(QUrl::fromLocalFile(mediaFolder(project.id) + QStringLiteral("/Trip.mp4")));

    adoption.adopt(project);
    ASSERT_TRUE(copied.wait(20000));
    EXPECT_EQ(copied.first().first().value<QUuid>(), project.id);
    EXPECT_EQ(adoption.adopted(project.id), (ProjectStore::AdoptedMedia{{source, copy}}));
    EXPECT_EQ(readFile(pathOf(copy)), "media");
    EXPECT_TRUE(adoption.adopted(QUuid::createUuid()).isEmpty());
    {
        QMutexLocker locker(&lock);
        ASSERT_EQ(threads.size(), 1);
        EXPECT_NE(threads[0], QThread::currentThread()) << "the copy was made on the GUI thread";
    }

    // Nothing is left to copy: no further run, until the copy goes away.
    adoption.adopt(project);
    EXPECT_FALSE(adoption.isRunning());
    ASSERT_TRUE(QFile::remove(pathOf(copy)));
    adoption.adopt(project);
    ASSERT_TRUE(copied.wait(20000));
    EXPECT_EQ(readFile(pathOf(copy)), "media");

    // Once stopped, nothing starts.
    adoption.stop();
    Project later = project;
    later.videoClips[0].assetID = mediaFile(QStringLiteral("later.mp4"));
    adoption.adopt(later);
    EXPECT_FALSE(adoption.isRunning());
}

TEST_F(MediaAdoptionTest, AnOpenedProjectsSavesNameItsCopiesOnlyOnceTheyAreComplete)
{
    const Project project = projectWithClip(QStringLiteral("Trip"));
    const QString source = project.videoClips[0].assetID;
    const QString copy = mediaReference(QUrl::fromLocalFile(mediaFolder(project.id) + QStringLiteral("/Trip.mp4")));
    model->open(project);

    // Whenever the document names the copy, the copy is whole.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString stored = storedClip(project.id);
            if (stored == copy) {
                EXPECT_EQ(readFile(pathOf(copy)), "media");
            }
            return stored == copy;
        },
        20000));
    // The editor keeps playing the file it was given.
    EXPECT_EQ(model->store().project().videoClips[0].assetID, source);
}

TEST_F(MediaAdoptionTest, TheQuitSaveCopiesNothingAndTheNextOpenFinishesTheCopies)
{
    const Project project = projectWithClip(QStringLiteral("Trip"));
    const QString source = project.videoClips[0].assetID;
    // A clip added by an edit: its copy would start with the autosave.
    model->store().loadProject(Project::makeNew());
    const QUuid id = model->store().project().id;
    model->store().mutate([&](Project& p) { p.videoClips = project.videoClips; });

    QCoro::waitFor(model->prepareToQuit());
    EXPECT_EQ(storedClip(id), source) << "the document still names the outside file";
    EXPECT_TRUE(QDir(mediaFolder(id)).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "the quit copied media";
    settle();
    EXPECT_TRUE(QDir(mediaFolder(id)).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "a copy began after the quit";

    // The next start opens it and copies it then.
    model.reset();
    StudioModelOptions options;
    options.makePlayer = [] { return std::make_unique<RecordingPlayer>(); };
    StudioModel next(options);
    next.open(ProjectStore::load(id, StudioModel::registrar()));
    const QString copy = mediaReference(QUrl::fromLocalFile(mediaFolder(id) + QStringLiteral("/Trip.mp4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedClip(id) == copy; }, 20000));
    EXPECT_EQ(readFile(pathOf(copy)), "media");
}

} // namespace
} // namespace olvo
