// Importing media through the studio model: the menu's panel, the files in
// order, one rebuild of the player at the end and the failures in words.
#include "platform/media/MediaFixtures.h"
#include "StudioModelFixture.h"

#include <QFile>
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

} // namespace
} // namespace olvo
