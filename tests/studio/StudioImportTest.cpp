// Importing media through the studio model: the menu's panel, the files in
// order, one rebuild of the player at the end and the failures in words.
#include "platform/media/MediaFixtures.h"
#include "StudioModelFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <qcorotask.h>

namespace olvo {
namespace {

using test::CountingVideo;

class StudioImportTest : public StudioModelFixture {
protected:
    QUrl video()
    {
        CountingVideo spec;
        spec.seconds = 1;
        const QString path = test::countingVideo(spec);
        EXPECT_FALSE(path.isEmpty());
        return QUrl::fromLocalFile(path);
    }

    QUrl textFile()
    {
        const QString path = media.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie");
        return QUrl::fromLocalFile(path);
    }
};

TEST_F(StudioImportTest, TheChosenFilesAreImportedInOrderAndTheFailuresNamed)
{
    mediaChoice = {textFile(), video()};
    const qsizetype rebuildsBefore = player->rebuilds.size();
    model->importMedia();
    EXPECT_EQ(mediaPanels, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->rebuilds.size() > rebuildsBefore && model->banner(); }, 20000));

    const Project& project = model->store().project();
    ASSERT_EQ(project.videoClips.size(), 1);
    EXPECT_NEAR(project.videoClips[0].timelineRange.duration, 1.0, 0.05);
    // The player is rebuilt from the project that holds the new clip.
    EXPECT_EQ(player->rebuilds.last().project.videoClips.size(), 1);
    EXPECT_EQ(*model->banner(), QStringLiteral("Couldn't import “notes.txt” — it isn't a video, audio or image file."));
}

TEST_F(StudioImportTest, ADismissedPanelImportsNothing)
{
    const qsizetype rebuildsBefore = player->rebuilds.size();
    model->importMedia();
    EXPECT_EQ(mediaPanels, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(player->rebuilds.size(), rebuildsBefore);
    EXPECT_TRUE(model->store().project().videoClips.isEmpty());
    EXPECT_FALSE(model->banner());
}

TEST_F(StudioImportTest, AnEmptyListOnlyRebuildsThePlayer)
{
    const qsizetype rebuildsBefore = player->rebuilds.size();
    QCoro::waitFor(model->importMedia(QList<QUrl>{}));
    EXPECT_EQ(player->rebuilds.size(), rebuildsBefore + 1);
    EXPECT_FALSE(model->banner());
}

TEST_F(StudioImportTest, AnUndoneImportsCopyLeavesTheProjectAtTheNextSaveWhileEveryStepKeepsItsMedia)
{
    QCoro::waitFor(model->importMedia(QList<QUrl>{video()}));
    EditorStore& store = model->store();
    ASSERT_EQ(store.project().videoClips.size(), 1);
    const QUuid id = store.project().id;
    const QString media = ProjectStore::projectFolder(id) + QStringLiteral("/media");
    const auto copies = [&] {
        QStringList files = QDir(media).entryList(QDir::Files);
        files.removeAll(QStringLiteral("put-in-by-hand.mp4"));
        return files.size();
    };
    // The copy is made off the GUI thread after the import; the save then
    // names it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copies() == 1; }, 20000));
    settle();
    model->save();
    ASSERT_EQ(copies(), 1);
    // A file the program never referred to is never its to remove.
    QFile byHand(media + QStringLiteral("/put-in-by-hand.mp4"));
    ASSERT_TRUE(byHand.open(QIODevice::WriteOnly));
    byHand.write("not ours");
    byHand.close();

    // Undone and redone before the save: the clip is there, so is its copy.
    store.undo();
    store.redo();
    model->save();
    EXPECT_EQ(copies(), 1);

    // Undone: the copy goes with the save; the redo step plays from the
    // import's own file and is copied again when it comes back.
    store.undo();
    model->save();
    EXPECT_EQ(copies(), 0);
    store.redo();
    ASSERT_EQ(store.project().videoClips.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return copies() == 1; }, 20000));
    settle();
    model->save();
    EXPECT_EQ(copies(), 1);

    // Reopened, its clips play from the project's own copies: a deleted
    // clip's copy stays while an undo step still has the clip.
    model->open(ProjectStore::load(id, StudioModel::registrar()));
    ASSERT_TRUE(QUrl(store.project().videoClips.first().assetID).toLocalFile().startsWith(media));
    store.mutate([](Project& project) { project.videoClips.clear(); });
    model->save();
    EXPECT_EQ(copies(), 1);
    store.undo();
    model->save();
    EXPECT_EQ(copies(), 1);
    ASSERT_TRUE(QFileInfo(QUrl(store.project().videoClips.first().assetID).toLocalFile()).isFile());
    EXPECT_TRUE(byHand.exists());
}

} // namespace
} // namespace olvo
