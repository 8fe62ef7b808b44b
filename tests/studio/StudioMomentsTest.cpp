// Stream recordings and moments carried into the editor, against real
// recordings made by ffmpeg: drafts of finished recordings, moments resolved
// against a finished recording, and moments cut from a recording that is
// still growing (a fragmented MP4, as the live recorder writes it).
#include "platform/media/MediaFixtures.h"
#include "StudioModelFixture.h"

#include "engine/AssetLibrary.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaPassthrough.h"

#include <qcorotask.h>

#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>

namespace olvo {
namespace {

using test::cachedMedia;

// A recording of `seconds` at 10 frames a second with a key frame every 2 s
// and a tone; fragmented like a recording in progress when asked.
QString recording(double seconds, QSize size = {160, 90}, bool fragmented = false)
{
    QStringList args = {"-f", "lavfi", "-i",
                        QStringLiteral("testsrc=size=%1x%2:rate=10:duration=%3")
                            .arg(size.width()).arg(size.height()).arg(seconds),
                        "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                        "-c:v", "libx264", "-preset", "ultrafast", "-g", "20", "-keyint_min", "20",
                        "-sc_threshold", "0", "-c:a", "aac", "-shortest"};
    if (fragmented)
        args << "-movflags" << "frag_keyframe+empty_moov+default_base_moof";
    return cachedMedia(args, "mp4");
}

double fileSeconds(const QString& path)
{
    return MediaAsset(QUrl::fromLocalFile(path)).duration().seconds();
}

Moment momentAt(double time)
{
    Moment moment;
    moment.id = QUuid::createUuid();
    moment.time = time;
    return moment;
}

class StudioMomentsTest : public StudioModelFixture {
protected:
    void SetUp() override
    {
        momentRecordings = [this] { return recordings; };
        StudioModelFixture::SetUp();
    }

    template <typename Task>
    void run(Task&& task)
    {
        QCoro::waitFor(std::forward<Task>(task));
    }

    MomentRecordings recordings;
};

TEST_F(StudioMomentsTest, FinishedRecordingGivesTheMomentsRange)
{
    const QString file = recording(110, {320, 180});
    ASSERT_FALSE(file.isEmpty());
    recordings.format = LiveFormat::horizontal;
    recordings.finished = QUrl::fromLocalFile(file);

    struct Case {
        double time;
        double start;
        double duration;
        double liveOffset = 0;
    };
    const Case cases[] = {
        {20, 0, 35},    // the lead-in is cut at the start of the recording
        {100, 70, 40},  // the recording ends first
        {500, 109, 1},  // past the end: its last second
        // The file began 2.5 s before the stream went live: the moment lies
        // that much later in it.
        {40, 12.5, 45, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        recordings.liveOffset = c.liveOffset;
        const Moment moment = momentAt(c.time);
        run(model->openMoment(moment));
        const Project& project = model->store().project();
        ASSERT_EQ(project.videoClips.size(), 1);
        EXPECT_EQ(project.name, "Moment " + moment.timeLabel());
        EXPECT_EQ(project.aspectRatio, AspectRatio::landscape16x9);
        EXPECT_EQ(project.renderSize.width, 1920);
        EXPECT_NEAR(project.videoClips[0].sourceStart, c.start, 0.05);
        EXPECT_NEAR(project.videoClips[0].timelineRange.duration, c.duration, 0.05);
        EXPECT_EQ(model->currentMoment(), moment);
        EXPECT_EQ(model->workspace(), Workspace::studio);
    }
    EXPECT_FALSE(model->banner());

    // A new project forgets the moment.
    QSignalSpy cleared(model.get(), &StudioModel::currentMomentChanged);
    model->newProject();
    EXPECT_FALSE(model->currentMoment());
    EXPECT_EQ(cleared.count(), 1);
}

TEST_F(StudioMomentsTest, RefusalsLeaveTheProjectAndSayWhy)
{
    const QString tiny = cachedMedia({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=0.1", "-c:v",
                                      "libx264", "-preset", "ultrafast"},
                                     "mp4");
    const QString garbage = media.filePath("garbage.mp4");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie at all");
    }
    struct Case {
        const char* name;
        MomentRecordings recordings;
        double time;
        QString banner;
    };
    const QString notOnDisk = QStringLiteral(
        "That moment isn't on disk yet — the recording saves every 10 seconds. Try again shortly.");
    const Case cases[] = {
        {"finished 0.1 s", {LiveFormat::vertical, QUrl::fromLocalFile(tiny), {}}, 20,
         "That moment is outside the recorded range."},
        {"finished unreadable", {LiveFormat::vertical, QUrl::fromLocalFile(garbage), {}}, 20,
         "Couldn't read the session recording."},
        {"live without a recording", {LiveFormat::vertical, {}, {}}, 20,
         "Turn on Recording (VOD) in Outputs to cut moments while you're live."},
        {"live, saved up to 0.1 s", {LiveFormat::vertical, {}, QUrl::fromLocalFile(tiny)}, 30, notOnDisk},
        {"live, unreadable", {LiveFormat::vertical, {}, QUrl::fromLocalFile(garbage)}, 30, notOnDisk},
    };
    const QUuid before = model->store().project().id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordings = c.recordings;
        model->setBanner(std::nullopt);
        run(model->openMoment(momentAt(c.time)));
        EXPECT_EQ(model->banner().value_or(""), c.banner);
        run(model->addMomentToEdit(momentAt(c.time)));
        EXPECT_EQ(model->store().project().id, before);
        EXPECT_TRUE(model->store().project().videoClips.isEmpty());
        EXPECT_FALSE(model->currentMoment());
    }
}

TEST_F(StudioMomentsTest, GrowingRecordingIsCutIntoAMomentFile)
{
    // Saved up to 90 s; a moment at 95 s wants 65 s to 110 s.
    const QString file = recording(90, {160, 90}, true);
    ASSERT_FALSE(file.isEmpty());
    recordings.format = LiveFormat::vertical;
    recordings.inProgress = QUrl::fromLocalFile(file);

    const Moment moment = momentAt(95);
    run(model->openMoment(moment));
    EXPECT_EQ(model->banner().value_or(""),
              "Cut up to the last saved second — the end of the moment is still being recorded.");
    const Project& project = model->store().project();
    ASSERT_EQ(project.videoClips.size(), 1);
    const VideoClip& clip = project.videoClips[0];
    const QString cutPath = QUrl(clip.assetID).toLocalFile();
    EXPECT_TRUE(QFileInfo(cutPath).fileName().startsWith("moment-"));
    EXPECT_TRUE(cutPath.endsWith(".mp4"));
    EXPECT_EQ(project.aspectRatio, AspectRatio::portrait9x16);
    EXPECT_EQ(clip.sourceStart, 0);
    // The clip lasts as long as the written file: from the key frame at or
    // before 65 s (64 s, key frames every 2 s) to the 90 s saved.
    EXPECT_NEAR(clip.timelineRange.duration, fileSeconds(cutPath), 1e-6);
    EXPECT_NEAR(clip.timelineRange.duration, 26, 0.15);
    EXPECT_EQ(model->currentMoment(), moment);
    QFile::remove(cutPath);
}

TEST_F(StudioMomentsTest, PassthroughCutStartsOnTheKeyFrameBeforeTheStart)
{
    const QString file = recording(30, {160, 90}, true);
    ASSERT_FALSE(file.isEmpty());
    const QString out = media.filePath("cut.mp4");
    struct Case {
        double start, end, cutStart;
    };
    // The AAC track starts 1024 samples (23.2 ms) before the video, so the
    // key frames lie at 0.0232 s, 2.0232 s, … of the file's timeline.
    const double k = 1024.0 / 44100;
    for (const Case c : {Case{4.1, 10, 4 + k}, Case{4, 10, 2 + k}, Case{7.9, 12, 6 + k}, Case{0, 3, 0}}) {
        SCOPED_TRACE(c.start);
        const PassthroughCut cut = exportPassthrough(file, out, c.start, c.end);
        EXPECT_NEAR(cut.start, c.cutStart, c.start == 0 ? k + 0.001 : 0.01);
        EXPECT_NEAR(fileSeconds(out), c.end - c.cutStart, 0.15);
    }
    EXPECT_THROW(exportPassthrough(file, out, 40, 50), MediaError);
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(StudioMomentsTest, AddingAMomentAppendsAtTheEndAndUndoesInOneStep)
{
    const QString file = recording(110, {160, 90});
    ASSERT_FALSE(file.isEmpty());
    recordings.finished = QUrl::fromLocalFile(file);

    model->open(projectWithClip("Edit"));
    model->store().appendClip(mediaFile("b.mp4"), 10, 0); // items now end at 12 s
    ASSERT_NEAR(model->store().project().duration(), 12, 1e-9);
    const QUuid id = model->store().project().id;

    run(model->addMomentToEdit(momentAt(20)));
    const Project& project = model->store().project();
    EXPECT_EQ(project.id, id);
    ASSERT_EQ(project.videoClips.size(), 3);
    EXPECT_NEAR(project.videoClips[2].timelineRange.start, 12, 1e-9);
    EXPECT_NEAR(project.videoClips[2].timelineRange.duration, 35, 0.05);
    EXPECT_NEAR(model->store().playhead(), 12, 1e-9);
    EXPECT_FALSE(model->currentMoment());
    model->store().undo();
    EXPECT_EQ(model->store().project().videoClips.size(), 2);

    // A dropped card whose moment the session no longer holds does nothing.
    run(model->addMomentToEdit(QUuid::createUuid()));
    EXPECT_EQ(model->store().project().videoClips.size(), 2);
}

TEST_F(StudioMomentsTest, FinishedRecordingsBecomeDrafts)
{
    const QDateTime startedAt = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    struct Case {
        QSize size;
        AspectRatio aspect;
        bool vertical;
    };
    for (const Case c : {Case{{320, 180}, AspectRatio::landscape16x9, false},
                         Case{{180, 320}, AspectRatio::portrait9x16, true},
                         Case{{200, 200}, AspectRatio::portrait9x16, true}}) {
        SCOPED_TRACE(c.size.width());
        const QString file = recording(3, c.size);
        std::optional<Project> made = QCoro::waitFor(makeLiveVODProject(QUrl::fromLocalFile(file), startedAt));
        ASSERT_TRUE(made);
        const std::optional<Project> kept = stored(made->id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->aspectRatio, c.aspect);
        EXPECT_EQ(kept->name, liveProjectName(startedAt) + (c.vertical ? " (vertical)" : ""));
        ASSERT_EQ(kept->videoClips.size(), 1);
        EXPECT_EQ(kept->videoClips[0].timelineRange.start, 0);
        EXPECT_NEAR(kept->videoClips[0].timelineRange.duration, fileSeconds(file), 1e-6);
        EXPECT_NEAR(kept->createdAt.secondsSinceReferenceDate, 1'800'000'000 - 978307200, 1e-3);
    }

    // "Edit now": the draft opens in the editor.
    model->setWorkspace(Workspace::live);
    run(model->openRecording(QUrl::fromLocalFile(recording(3, {320, 180})), startedAt));
    EXPECT_EQ(model->workspace(), Workspace::studio);
    EXPECT_TRUE(isStored(model->store().project().id));
    EXPECT_TRUE(model->store().project().name.startsWith("Live · "));

    // An unreadable recording makes no draft.
    const int before = ProjectStore::list().size();
    const QString garbage = media.filePath("garbage.mp4");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nothing");
    file.close();
    model->setWorkspace(Workspace::live);
    run(model->openRecording(QUrl::fromLocalFile(garbage), startedAt));
    EXPECT_EQ(model->banner().value_or(""), "Couldn't open the stream recording.");
    EXPECT_EQ(model->workspace(), Workspace::live);
    EXPECT_EQ(ProjectStore::list().size(), before);
}

} // namespace
} // namespace olvo
