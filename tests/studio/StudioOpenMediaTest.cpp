// The media of a project opened from disk: lengths measured off the GUI
// thread, and unreadable files named in the banner once.
#include "platform/media/MediaFixtures.h"
#include "StudioModelFixture.h"

#include "document/ProjectEdits.h"
#include "engine/AssetLibrary.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace olvo {
namespace {

// Adds to the shared fixture a clip of real, readable video and a bounded wait for answers that
// come from worker threads.
class StudioOpenMediaTest : public StudioModelFixture {
protected:
    // A clip of the first second of a 2-second generated video.
    VideoClip clipOfVideo()
    {
        // The clip uses 1 s of the 2 s of media, which leaves a second for a trim to grow into.
        test::CountingVideo spec;
        spec.seconds = 2;
        const QString path = test::countingVideo(spec);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // can't be used in a function that returns a clip.
        EXPECT_FALSE(path.isEmpty());
        VideoClip clip;
        clip.assetID = mediaReference(QUrl::fromLocalFile(path));
        clip.timelineRange = {0, 1};
        return clip;
    }

    // Lets the model's workers answer until `done` holds or 10 s pass.
    static bool waitUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(10000);
        // qWait runs the event loop between checks; a plain sleep would keep queued answers from
        // reaching the model.
        while (!done() && !deadline.hasExpired())
            QTest::qWait(20);
        // Asked once more after the loop, so an answer that arrived during the last wait still
        // counts.
        return done();
    }
};

TEST_F(StudioOpenMediaTest, AnOpenedProjectLearnsItsMediaLengthsAndTrimsStopAtTheMediaEnd)
{
    Project project = Project::makeNew();
    project.videoClips = {clipOfVideo()};
    const QString assetID = project.videoClips[0].assetID;
    // The library must not know the length beforehand, or the wait after opening would end at once
    // and prove nothing about the measuring.
    ASSERT_FALSE(AssetLibrary::shared().duration(assetID));

    model->open(project);
    ASSERT_TRUE(waitUntil([&] { return AssetLibrary::shared().duration(assetID).has_value(); }));
    EXPECT_NEAR(*AssetLibrary::shared().duration(assetID), 2, 0.05);

    EditorStore& store = model->store();
    const QUuid id = store.project().videoClips[0].id;
    // The trailing edge is dragged to 9 s, but the lookup now gives about 2 s for the media, so
    // the clip grows from 1 s to 2 s and stops.
    store.mutate([&](Project& p) { trimClip(p, id, TrimEdge::trailing, 9, store.assetDurationLookup()); });
    EXPECT_NEAR(store.project().videoClips[0].timelineRange.duration, 2, 0.05);
    EXPECT_FALSE(model->banner().has_value());
}

TEST_F(StudioOpenMediaTest, UnreadableMediaIsNamedOnce)
{
    Project project = Project::makeNew();
    VideoClip gone;
    gone.assetID = mediaReference(QUrl::fromLocalFile(media.filePath("gone.mp4")));
    gone.timelineRange = {0, 1};
    VideoClip notes;
    notes.assetID = mediaReference(QUrl::fromLocalFile(media.filePath("notes.mp4")));
    notes.timelineRange = {1, 1};
    {
        // The file exists but holds no video, so this case differs from the missing one; both are
        // reported in the same banner. The block closes the file before the model opens it.
        QFile file(media.filePath("notes.mp4"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie");
    }
    VideoClip good = clipOfVideo();
    good.timelineRange = {2, 1};
    project.videoClips = {gone, notes, good};

    model->open(project);
    ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
    const QString banner = *model->banner();
    // The first failing clip in timeline order gives the name, and the rest are counted: notes.mp4
    // is the one other file, while the readable clip isn't included.
    EXPECT_TRUE(banner.startsWith(QStringLiteral("Couldn't find “gone.mp4” and 1 other file — "))) << banner.toStdString();
    EXPECT_GT(banner.size(), QStringLiteral("Couldn't find “gone.mp4” and 1 other file — ").size());
    // The readable clip is measured all the same.
    ASSERT_TRUE(waitUntil([&] { return AssetLibrary::shared().duration(good.assetID).has_value(); }));

    // Later rebuilds find the same files unreadable and say nothing more.
    model->setBanner(std::nullopt);
    // The count is taken before the edit, so the wait below ends on the rebuild this edit causes
    // and not on an earlier one.
    const qsizetype rebuilds = player->rebuilds.size();
    model->store().mutate([](Project& p) { p.name = QStringLiteral("Renamed"); });
    ASSERT_TRUE(waitUntil([&] { return player->rebuilds.size() > rebuilds; }));
    // The workers may answer after the rebuild was requested; half a second gives a repeated
    // banner time to appear.
    QTest::qWait(500);
    EXPECT_FALSE(model->banner().has_value());

    // One more unreadable file is named by itself.
    model->store().mutate([&](Project& p) {
        // The copy needs an id of its own, as edits such as trimClip find a clip by its id. The
        // new reference is what makes it another file.
        VideoClip other = gone;
        other.id = QUuid::createUuid();
        other.assetID = mediaReference(QUrl::fromLocalFile(media.filePath("other.mov")));
        other.timelineRange = {3, 1};
        p.videoClips.append(other);
    });
    ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
    // The two files reported earlier are left out even of the count: no "and 2 other files"
    // follows the name.
    EXPECT_TRUE(model->banner()->startsWith(QStringLiteral("Couldn't find “other.mov” — ")));
}

TEST_F(StudioOpenMediaTest, AMissingImportIsNamedAsTheUserImportedIt)
{
    Project project = Project::makeNew();
    VideoClip gone;
    // The banner drops the prefix "import-1A2B3C4D-" and shows only holiday.mp4.
    gone.assetID = mediaReference(QUrl::fromLocalFile(media.filePath("import-1A2B3C4D-holiday.mp4")));
    gone.timelineRange = {0, 1};
    project.videoClips = {gone};
    model->open(project);
    ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
    EXPECT_EQ(*model->banner(), QStringLiteral("Couldn't find “holiday.mp4” — The media file cannot be opened"));
}

TEST_F(StudioOpenMediaTest, MediaThatNamesNoLocalFileIsNamedAsAMissingFile)
{
    struct Case {
        QString reference;
        QString banner;
    };
    const QString words = QStringLiteral(" — The media file cannot be opened");
    // A web address, a resource path, a file URL with a host, one with a relative path and one
    // with an encoded NUL. Each is reported by the last part of its path, and %00 stays encoded,
    // so no NUL character gets into the text.
    const Case cases[] = {
        {QStringLiteral("http://example.com/a.mp4"), QStringLiteral("Couldn't find “a.mp4”") + words},
        {QStringLiteral("qrc:/clips/b.mp4"), QStringLiteral("Couldn't find “b.mp4”") + words},
        {QStringLiteral("file://elsewhere/c.mp4"), QStringLiteral("Couldn't find “c.mp4”") + words},
        {QStringLiteral("file:d.mp4"), QStringLiteral("Couldn't find “d.mp4”") + words},
        {QStringLiteral("file:///tmp/e%00.mp4"), QStringLiteral("Couldn't find “e%00.mp4”") + words},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference.toStdString());
        // Without this the wait would end at once on the banner of the case before.
        model->setBanner(std::nullopt);
        Project project = Project::makeNew();
        VideoClip clip;
        clip.assetID = c.reference;
        clip.timelineRange = {0, 1};
        project.videoClips = {clip};
        model->open(project);
        ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
        EXPECT_EQ(*model->banner(), c.banner);
    }
}

TEST_F(StudioOpenMediaTest, AMegabyteMediaNameIsShownCutInTheMiddle)
{
    // 1 << 20 is 1,048,576, so with the extension the name has 1,048,580 characters. The banner
    // must stay under 400 in all, keeping the start of the name and its end, where the extension
    // is.
    const QString name = QString(1 << 20, u'x') + QStringLiteral(".mp4");
    Project project = Project::makeNew();
    VideoClip clip;
    clip.assetID = QStringLiteral("http://example.com/") + name;
    clip.timelineRange = {0, 1};
    project.videoClips = {clip};
    model->open(project);
    ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
    const QString banner = *model->banner();
    EXPECT_LT(banner.size(), 400);
    EXPECT_TRUE(banner.startsWith(QStringLiteral("Couldn't find “xxx"))) << banner.left(100).toStdString();
    EXPECT_TRUE(banner.contains(QStringLiteral("x…x")));
    EXPECT_TRUE(banner.endsWith(QStringLiteral("xx.mp4” — The media file cannot be opened")));
}

TEST_F(StudioOpenMediaTest, MediaThatIsNoFileOrTooLargeIsNamedWithoutHoldingTheWindow)
{
    // Opened to be read, the FIFO would hold its reader until a writer came.
    const QString fifo = media.filePath("pipe.mp4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(media.path()).mkdir("folder.mp4"));
    const QString giant = media.filePath("giant.mp4");
    // At 9000 pixels a side the frames exceed the 8192 limit, although the file itself is a valid
    // video.
    ASSERT_TRUE(QFile::copy(test::flatVideo(QSize(9000, 9000)), giant));
    const auto clipOf = [](const QString& path, double start) {
        VideoClip clip;
        clip.assetID = mediaReference(QUrl::fromLocalFile(path));
        clip.timelineRange = {start, 1};
        return clip;
    };
    Project project = Project::makeNew();
    project.videoClips = {clipOf(fifo, 0), clipOf(media.filePath("folder.mp4"), 1), clipOf(giant, 2)};
    AudioClip zeros;
    // Reading this device never reaches an end, so it has to be refused by its kind before its
    // content is read. It sits on an audio clip, which shows that audio media are checked too.
    zeros.assetID = mediaReference(QUrl::fromLocalFile("/dev/zero"));
    zeros.timelineRange = {0, 3};
    project.audioClips = {zeros};

    model->open(project);
    EXPECT_EQ(model->store().project().id, project.id);
    ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
    // The FIFO is the first clip, so its name and its reason are shown. The folder, the oversized
    // video and the device make the 3 others, whatever their own reasons are.
    EXPECT_EQ(*model->banner(), QStringLiteral("Couldn't find “pipe.mp4” and 3 other files — The media is not a regular file"));

    // The size of a video refused for it is said in words.
    Project large = Project::makeNew();
    // Alone in its project, the video now supplies the reason itself. It was already among the
    // files counted above, but opening another project reports it afresh.
    large.videoClips = {clipOf(giant, 0)};
    model->setBanner(std::nullopt);
    model->open(large);
    ASSERT_TRUE(waitUntil([&] { return model->banner().has_value(); }));
    EXPECT_EQ(*model->banner(), QStringLiteral("Couldn't find “giant.mp4” — The video's frames are too large: 9000×9000, "
                                               "larger than the 8192×8192 this program supports"));
}

} // namespace
} // namespace olvo
