#include "studio/import/MediaImport.h"

#include "document/EditorStore.h"
#include "document/ProjectStore.h"
#include "engine/AssetLibrary.h"
#include "platform/media/MediaFixtures.h"
#include "platform/system/TemporaryFiles.h"
#include "studio/SparseFile.h"
#include "support/TempDir.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace olvo {
namespace {

using Kind = MediaImport::ImportError::Kind;

// A private temporary folder, an asset library and an empty project of the
// test's own.
class MediaImportTest : public ::testing::Test {
protected:
    MediaImportTest()
        : files(dir.filePath(QStringLiteral("tmp")))
        , store(std::make_unique<EditorStore>(Project::makeNew()))
    {
        options.files = &files;
        options.library = &library;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString writePicture(const QString& name, QSize size = {96, 64}) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 90));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QString video(double seconds = 2) const
    {
        test::CountingVideo spec;
        spec.seconds = seconds;
        return test::countingVideo(spec);
    }

    std::optional<QString> import(const QString& path)
    {
        return import(QUrl::fromLocalFile(path));
    }
    std::optional<QString> import(const QUrl& url)
    {
        const MediaImport::FileOutcome outcome = importFile(url);
        EXPECT_FALSE(outcome.failure) << outcome.failure->message().toStdString();
        return outcome.assetID;
    }
    MediaImport::FileOutcome importFile(const QUrl& url)
    {
        return QCoro::waitFor(MediaImport::importMedia(url, QPointer<EditorStore>(store.get()), options));
    }
    // The kind of the refusal, after checking the project did not change.
    Kind refusal(const QUrl& url, QString* message = nullptr)
    {
        const qint64 revision = store->revision();
        const MediaImport::FileOutcome outcome = importFile(url);
        EXPECT_EQ(store->revision(), revision);
        EXPECT_TRUE(store->project().videoClips.isEmpty());
        EXPECT_FALSE(outcome.assetID);
        if (!outcome.failure) {
            ADD_FAILURE() << "imported " << url.toString().toStdString();
            return Kind::copyFailed;
        }
        if (message)
            *message = outcome.failure->message();
        return outcome.failure->kind();
    }
    QStringList folderEntries() const
    {
        return QDir(files.folder()).entryList(QDir::Files);
    }

    test::TempDir dir;
    TemporaryFiles files;
    AssetLibrary library;
    std::unique_ptr<EditorStore> store;
    MediaImport::Options options;
};

TEST_F(MediaImportTest, CopyNameKeepsTheWholeFileNameAfterItsPrefix)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("1f2e3d4c-5b6a-4978-8877-665544332211"));
    const struct {
        QString name;
        QString copy;
    } cases[] = {
        {QStringLiteral("Interview.mov"), QStringLiteral("import-1F2E3D4C-Interview.mov")},
        {QStringLiteral("my clip (1).mp4"), QStringLiteral("import-1F2E3D4C-my clip (1).mp4")},
        {QStringLiteral("Café Ünïcode 東京.MOV"), QStringLiteral("import-1F2E3D4C-Café Ünïcode 東京.MOV")},
        {QStringLiteral(".hidden"), QStringLiteral("import-1F2E3D4C-.hidden")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaImport::copyName(c.name, uuid), c.copy);

    // A name at the file system's limit is shortened before its extension.
    const QString longName = QString(250, u'é') + QStringLiteral(".mp4");
    const QString copy = MediaImport::copyName(longName, uuid);
    EXPECT_LE(copy.toUtf8().size(), 255);
    EXPECT_TRUE(copy.startsWith(QStringLiteral("import-1F2E3D4C-éé")));
    EXPECT_TRUE(copy.endsWith(QStringLiteral("é.mp4")));
}

TEST_F(MediaImportTest, CopyIsPrivateAndNewForEveryImport)
{
    const QString source = writeFile(QStringLiteral("two words ü.mov"), QByteArray("not really a movie"));
    const QString first = MediaImport::copyForImport(QUrl::fromLocalFile(source), files);
    const QString second = MediaImport::copyForImport(QUrl::fromLocalFile(source), files);

    EXPECT_NE(first, second);
    for (const QString& copy : {first, second}) {
        EXPECT_TRUE(files.contains(copy)) << copy.toStdString();
        const QString name = QFileInfo(copy).fileName();
        EXPECT_TRUE(name.startsWith(QStringLiteral("import-")));
        EXPECT_EQ(name.mid(16), QStringLiteral("two words ü.mov"));
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("not really a movie"));
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
}

TEST_F(MediaImportTest, ASparseFileIsCopiedWithItsHoles)
{
    const QString source = dir.filePath(QStringLiteral("sparse.mov"));
    test::writeSparseFile(source);
    test::expectSparseCopy(MediaImport::copyForImport(QUrl::fromLocalFile(source), files));
}

TEST_F(MediaImportTest, OnlyLocalRegularFilesAreCopied)
{
    // Opened to copy it, a FIFO would hold the import until a writer came.
    const QString fifo = dir.filePath(QStringLiteral("pipe.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QUrl url;
        Kind kind;
    } cases[] = {
        {QUrl(QStringLiteral("https://example.com/clip.mp4")), Kind::notLocalFile},
        {QUrl(QStringLiteral("sftp://user:secret@host/clip.mp4")), Kind::notLocalFile},
        {QUrl::fromLocalFile(dir.path()), Kind::notRegularFile},
        {QUrl::fromLocalFile(QStringLiteral("/dev/zero")), Kind::notRegularFile}, // a copy would never end
        {QUrl::fromLocalFile(fifo), Kind::notRegularFile},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.mp4"))), Kind::copyFailed},
    };
    for (const auto& c : cases) {
        try {
            MediaImport::copyForImport(c.url, files);
            ADD_FAILURE() << "copied " << c.url.toString().toStdString();
        } catch (const MediaImport::ImportError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.url.toString().toStdString();
            EXPECT_FALSE(error.message().contains(QStringLiteral("secret")));
        }
    }
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(MediaImportTest, VideoIntoAnEmptyProjectStartsAtZero)
{
    const std::optional<QString> assetID = import(video(2));
    ASSERT_TRUE(assetID);

    const Project& project = store->project();
    ASSERT_EQ(project.videoClips.size(), 1);
    const VideoClip& clip = project.videoClips.first();
    EXPECT_EQ(clip.assetID, *assetID);
    EXPECT_EQ(clip.timelineRange.start, 0);
    EXPECT_NEAR(clip.timelineRange.duration, 2, 0.05);
    EXPECT_EQ(clip.sourceStart, 0);
    EXPECT_EQ(store->playhead(), 0);
    EXPECT_EQ(store->undoStack().size(), 1);

    // The clip refers to the copy in the private folder, measured.
    const QUrl copy(*assetID);
    EXPECT_TRUE(files.contains(copy.toLocalFile()));
    EXPECT_TRUE(QFileInfo(copy.toLocalFile()).fileName().startsWith(QStringLiteral("import-")));
    EXPECT_EQ(library.duration(*assetID), clip.timelineRange.duration);
    EXPECT_NE(library.asset(*assetID), nullptr);
}

TEST_F(MediaImportTest, SameVideoTwiceGivesTwoClipsAndMovesThePlayheadToTheNewOnesFirstFrame)
{
    // 2.04 s at 25 frames a second: the second clip starts between two
    // frames of the project's 30, where a paused preview would still show
    // the first clip; the playhead goes to the next frame, the second's own.
    test::CountingVideo spec;
    spec.fps = 25;
    spec.seconds = 2.04;
    const QString path = test::countingVideo(spec);
    const std::optional<QString> first = import(path);
    const std::optional<QString> second = import(path);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);

    const Project& project = store->project();
    ASSERT_EQ(project.videoClips.size(), 2);
    EXPECT_EQ(project.videoClips[1].assetID, *second);
    const double start = project.videoClips[1].timelineRange.start;
    EXPECT_NEAR(start, 2.04, 0.01);
    EXPECT_DOUBLE_EQ(store->playhead(), std::ceil(start * 30) / 30);
    EXPECT_EQ(store->undoStack().size(), 2);
}

TEST_F(MediaImportTest, PlayheadGoesToTheLatestEndMinusTheNewClip)
{
    // An audio clip that ends at 10 s, past the main track.
    Project project = store->project();
    AudioClip music;
    music.assetID = QStringLiteral("file:///music.m4a");
    music.timelineRange = {0, 10};
    project.audioClips.append(music);
    store->loadProject(project);

    import(video(2));
    const double clipDuration = store->project().videoClips.first().timelineRange.duration;
    EXPECT_DOUBLE_EQ(store->playhead(), store->project().frameStartAtOrAfter(10 - clipDuration));
    EXPECT_NEAR(store->playhead(), 10 - clipDuration, 1.0 / 30);
}

TEST_F(MediaImportTest, AudioOnlyFileBecomesAMainTrackClipOfItsLength)
{
    test::Tone tone;
    tone.seconds = 1.5;
    const std::optional<QString> assetID = import(test::tone(tone));
    ASSERT_TRUE(assetID);
    ASSERT_EQ(store->project().videoClips.size(), 1);
    EXPECT_NEAR(store->project().videoClips.first().timelineRange.duration, 1.5, 0.05);
}

TEST_F(MediaImportTest, ANewClipLastsUntilItsPictureOrItsSoundEndsWhicheverIsLater)
{
    struct Case {
        const char* name;
        test::UnevenMedia media;
        double length;
    };
    const Case cases[] = {
        {"29.97 fps, the sound 4 ms short", {.frameRate = "30000/1001", .pictureSeconds = 2.002, .soundSeconds = 1.998}, 2.002},
        {"the picture 1 s after the sound", {.pictureSeconds = 2, .soundSeconds = 3, .pictureDelay = 1}, 3},
        {"6 s of picture, 4 s of sound", {.pictureSeconds = 6, .soundSeconds = 4}, 6},
        // A second sound track plays in no clip.
        {"a second sound track of 5 s", {.pictureSeconds = 3, .soundSeconds = 1, .secondSoundSeconds = 5}, 3},
    };
    for (const Case& c : cases) {
        store = std::make_unique<EditorStore>(Project::makeNew());
        const std::optional<QString> assetID = import(test::unevenMedia(c.media));
        ASSERT_TRUE(assetID) << c.name;
        ASSERT_EQ(store->project().videoClips.size(), 1) << c.name;
        const double duration = store->project().videoClips.first().timelineRange.duration;
        EXPECT_NEAR(duration, c.length, 1e-3) << c.name;
        EXPECT_EQ(library.duration(*assetID), duration) << c.name;
    }
}

TEST_F(MediaImportTest, StillPictureBecomesAThreeSecondClipAndThePlayheadStays)
{
    import(video(2));
    store->setPlayhead(0.5);
    const qsizetype before = folderEntries().size();

    for (const QString& name : {QStringLiteral("still.png"), QStringLiteral("photo.jpg")}) {
        const std::optional<QString> assetID = import(writePicture(name));
        ASSERT_TRUE(assetID) << name.toStdString();
        const VideoClip& clip = store->project().videoClips.last();
        EXPECT_EQ(clip.assetID, *assetID);
        // Exactly two pictures, the last one lasting one frame.
        EXPECT_NEAR(clip.timelineRange.duration, 3 + 1.0 / 30, 0.01);
        EXPECT_EQ(store->playhead(), 0.5);
        const QString encoded = QUrl(*assetID).toLocalFile();
        EXPECT_TRUE(QFileInfo(encoded).fileName().startsWith(QStringLiteral("still-")));
        EXPECT_TRUE(files.contains(encoded));
    }
    EXPECT_EQ(store->project().videoClips.size(), 3);
    // Only the encoded clips remain; the pictures' own copies are gone.
    EXPECT_EQ(folderEntries().size(), before + 2);
    EXPECT_TRUE(folderEntries().filter(QStringLiteral(".png")).isEmpty());
}

TEST_F(MediaImportTest, RefusalsSayWhyAndLeaveNothingBehind)
{
    QString message;
    EXPECT_EQ(refusal(QUrl::fromLocalFile(writeFile(QStringLiteral("notes.txt"), "just words\n")), &message),
              Kind::unsupported);
    EXPECT_EQ(message, QStringLiteral("Couldn't import “notes.txt” — it isn't a video, audio or image file."));

    // A damaged video: the start of a real one, cut off.
    QFile real(video(2));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    EXPECT_EQ(refusal(QUrl::fromLocalFile(writeFile(QStringLiteral("broken.mp4"), real.read(300)))), Kind::unsupported);

    EXPECT_EQ(refusal(QUrl(QStringLiteral("https://example.com/clip.mp4")), &message), Kind::notLocalFile);
    EXPECT_EQ(message, QStringLiteral("Couldn't import “clip.mp4” — only files on this computer can be imported."));

    // A video refused for its size, with the size in words.
    const QString giant = dir.filePath(QStringLiteral("giant.mp4"));
    ASSERT_TRUE(QFile::copy(test::flatVideo(QSize(9000, 9000)), giant));
    EXPECT_EQ(refusal(QUrl::fromLocalFile(giant), &message), Kind::tooLarge);
    EXPECT_EQ(message, QStringLiteral("Couldn't import “giant.mp4” — its frames are 9000×9000, larger than the 8192×8192 "
                                      "this program supports."));

    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(MediaImportTest, ListImportsTheRestAfterAFailureAndReportsOnce)
{
    const QString first = video(2);
    const QString notes = writeFile(QStringLiteral("notes.txt"), "words");
    const QString picture = writePicture(QStringLiteral("still.png"));
    const QList<QUrl> urls{QUrl::fromLocalFile(first), QUrl::fromLocalFile(notes),
                           QUrl(QStringLiteral("https://example.com/clip.mp4")), QUrl::fromLocalFile(picture)};

    const MediaImport::ListOutcome outcome =
        QCoro::waitFor(MediaImport::importMedia(urls, QPointer<EditorStore>(store.get()), options));

    ASSERT_EQ(outcome.assetIDs.size(), 2);
    const Project& project = store->project();
    ASSERT_EQ(project.videoClips.size(), 2);
    EXPECT_EQ(project.videoClips[0].assetID, outcome.assetIDs[0]);
    EXPECT_EQ(project.videoClips[1].assetID, outcome.assetIDs[1]);
    EXPECT_TRUE(QUrl(outcome.assetIDs[1]).fileName().startsWith(QStringLiteral("still-")));
    EXPECT_EQ(outcome.failureMessage, QStringLiteral("Couldn't import 2 files: “notes.txt” and “clip.mp4”."));

    const MediaImport::ListOutcome fine =
        QCoro::waitFor(MediaImport::importMedia(QList<QUrl>{QUrl::fromLocalFile(first)}, QPointer<EditorStore>(store.get()), options));
    EXPECT_FALSE(fine.failureMessage.has_value());
    EXPECT_EQ(store->project().videoClips.size(), 3);
}

TEST_F(MediaImportTest, SavingTheProjectAdoptsTheImportedCopy)
{
    const std::optional<QString> assetID = import(video(2));
    ASSERT_TRUE(assetID);
    const MediaRegistrar registrar = [this](const QUrl& url) { return library.registerAsset(url); };
    const Project project = store->project();
    ASSERT_EQ(ProjectStore::save(project, registrar), ProjectStore::SaveOutcome::saved);

    const Project stored = ProjectStore::load(project.id, registrar);
    const QString adopted = QUrl(stored.videoClips.first().assetID).toLocalFile();
    EXPECT_TRUE(adopted.startsWith(ProjectStore::projectFolder(project.id) + QStringLiteral("/media/")));
    EXPECT_EQ(QFileInfo(adopted).fileName(), QFileInfo(QUrl(*assetID).toLocalFile()).fileName());
    EXPECT_EQ(QFileInfo(adopted).size(), QFileInfo(QUrl(*assetID).toLocalFile()).size());
    ProjectStore::deleteProject(project.id);
}

TEST_F(MediaImportTest, StoreThatGoesAwayMeanwhileGetsNothing)
{
    auto task = MediaImport::importMedia(QUrl::fromLocalFile(video(2)), QPointer<EditorStore>(store.get()), options);
    store.reset(); // while the copy runs on its worker
    const MediaImport::FileOutcome outcome = QCoro::waitFor(std::move(task));
    EXPECT_FALSE(outcome.assetID);
    EXPECT_FALSE(outcome.failure);
}

} // namespace
} // namespace olvo
