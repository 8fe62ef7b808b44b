// Exports of small generated projects through the GPU compositor (Mesa's
// llvmpipe), read back with ffprobe and our own decoder.
#include "engine/Exporter.h"

#include "CompositorFixtures.h"
#include "ExportFixtures.h"
#include "ProjectFixtures.h"
#include "platform/media/MediaFixtures.h"
#include "document/FileSizeLimit.h"
#include "document/TestFiles.h"
#include "engine/CompositionBuilder.h"
#include "engine/GpuCompositor.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/AssetFrameReader.h"
#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaWriterError.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/file.h>

namespace olvo {
namespace {

using test::near;
using test::pixelAt;
using test::Rgba;
using ExportError = Exporter::ExportError;

// Gives each test a library of its own with the generated clips and an empty temporary folder to
// export into. The IDs in media belong to this library, so the exporters have to use it too;
// options() passes its address, and as a member it outlives the exporters that the tests create.
class ExporterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so the tests need not check
        // the folder or the clips again.
        ASSERT_TRUE(dir.isValid());
        media = test::ExportMedia::make(library);
        ASSERT_TRUE(media.isValid());
    }

    Exporter::Options options() const
    {
        Exporter::Options o;
        o.library = &library;
        return o;
    }

    // Runs the export and hands back its error, or none on success.
    std::optional<ExportError::Kind> exportError(Exporter& exporter, const Project& project, const QString& path,
        Exporter::Quality quality = Exporter::Quality::high, const Exporter::ProgressHandler& progress = {})
    {
        // Only ExportError becomes a value here; other exception types pass through and fail the
        // test. The tests that expect MediaWriterError or BuildError, or that read the underlying
        // text, call exportNow themselves.
        try {
            EXPECT_EQ(exporter.exportNow(project, QUrl::fromLocalFile(path), quality, progress), QUrl::fromLocalFile(path));
            return std::nullopt;
        } catch (const ExportError& error) {
            return error.kind();
        }
    }

    // Everything in the destination folder, hidden files included.
    QStringList folderEntries() const
    {
        // Partial files start with a dot, so without the Hidden flag the checks for leftovers
        // would pass without seeing them.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    AssetLibrary library;
    test::ExportMedia media;
    test::TempDir dir;
};

TEST(ExporterBitRateTest, TheAverageBitRateIsTheRenderAreaTimesTwoFourOrEight)
{
    struct Case {
        Size size;
        Exporter::Quality quality;
        int64_t bitsPerSecond;
    };
    // The area is multiplied before anything is rounded: 607.5 · 1080 · 2 is 1,312,200, while a
    // width rounded to 608 would give 1,313,280. An empty area gives 0, and so does NaN, whose
    // direct conversion to an integer is undefined in C++.
    const Case cases[] = {
        {{1080, 1920}, Exporter::Quality::standard, 4'147'200},
        {{1080, 1920}, Exporter::Quality::high, 8'294'400},
        {{1080, 1920}, Exporter::Quality::max, 16'588'800},
        {{607.5, 1080}, Exporter::Quality::standard, 1'312'200},
        {{100.7, 100.3}, Exporter::Quality::high, 40'400}, // 40,400.84 truncated
        {{0, 1920}, Exporter::Quality::max, 0},
        {{std::nan(""), 1920}, Exporter::Quality::max, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Exporter::averageBitRate(c.size, c.quality), c.bitsPerSecond) << c.size.width << " x " << c.size.height;
}

TEST_F(ExporterTest, TheFileHasTheExportFormatAndShowsTheComposition)
{
    const Project project = media.generatedProject();
    const QString path = dir.filePath("generated.mp4");
    Exporter exporter(options());
    // The highest quality keeps compression errors small, since the decoded colours are compared
    // below.
    ASSERT_EQ(exportError(exporter, project, path, Exporter::Quality::max), std::nullopt);

    const test::ProbedFile probed = test::probe(path);
    // These two are assertions rather than expectations because front() on an empty vector is
    // undefined.
    ASSERT_EQ(probed.video.size(), 1u);
    ASSERT_EQ(probed.audio.size(), 1u);
    const test::ProbedStream& video = probed.video.front();
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.profile, "High");
    EXPECT_EQ(video.pixelFormat, "yuv420p");
    EXPECT_EQ(video.size, QSize(128, 224));
    EXPECT_EQ(video.frameRate, "30/1");
    EXPECT_EQ(video.frames, 60);
    EXPECT_NEAR(video.duration, 2.0, 0.001);
    const test::ProbedStream& audio = probed.audio.front();
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.channels, 2);
    // AAC is coded in blocks of 1024 samples, about 23 ms at 44.1 kHz, so the sound cannot end
    // exactly at 2 s and gets a wider tolerance than the picture.
    EXPECT_NEAR(audio.duration, 2.0, 0.05);
    // So short a file does not settle on its average rate; anything from 96,000 to 160,000 bits
    // per second passes.
    EXPECT_NEAR(double(audio.bitRate), 128000, 128000 * 0.25);
    EXPECT_NEAR(probed.duration, 2.0, 0.05);
    EXPECT_TRUE(probed.tags.empty()) << "no metadata beyond what the muxer writes: " << probed.tags.join(',').toStdString();

    // What the frames show, read back at chosen times: the clips' colours,
    // the overlay's square, the dissolve between the clips and the text.
    auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
    AssetFrameReader decoded(asset, asset->tracks(MediaType::video).front().trackID);
    const Rgba red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    const int tolerance = 24; // 4:2:0 and compression at a tiny size
    {
        const VideoFrame frame = decoded.frameAt(MediaTime::fromSeconds(0.1));
        EXPECT_TRUE(near(pixelAt(frame, 64, 112), red, tolerance));
        EXPECT_TRUE(near(pixelAt(frame, 64, 56), red, tolerance)) << "no overlay before 0.2 s";
    }
    {
        const VideoFrame frame = decoded.frameAt(MediaTime::fromSeconds(0.5));
        EXPECT_TRUE(near(pixelAt(frame, 64, 56), green, tolerance)) << "the overlay's square";
        EXPECT_TRUE(near(pixelAt(frame, 20, 56), red, tolerance)) << "beside the square";
        EXPECT_TRUE(near(pixelAt(frame, 64, 180), red, tolerance)) << "below the square";
    }
    {
        // The overlay is still on screen at 1.0 s, but its lower edge is near row 84, so row 180
        // shows the two clips alone. Both red and blue have to be clearly present, which neither
        // clip could give by itself; the limits are loose because the exact mix is not the point
        // here.
        const Rgba middle = pixelAt(decoded.frameAt(MediaTime::fromSeconds(1.0)), 64, 180);
        EXPECT_GT(middle.r, 60) << "half way through the dissolve";
        EXPECT_GT(middle.b, 60) << "half way through the dissolve";
        EXPECT_LT(middle.g, 40);
    }
    {
        const VideoFrame frame = decoded.frameAt(MediaTime::fromSeconds(1.8));
        EXPECT_TRUE(near(pixelAt(frame, 64, 56), blue, tolerance)) << "the overlay has ended";
        EXPECT_GT(test::brightPixels(frame, QRect(0, 70, 128, 84)), 20) << "the white text";
        // The same area before the text begins has no bright pixel, so those counted at 1.8 s
        // belong to the text and not to the clips or to compression.
        EXPECT_EQ(test::brightPixels(decoded.frameAt(MediaTime::fromSeconds(0.1)), QRect(0, 70, 128, 84)), 0);
    }

    // Every chosen frame as the same compositor renders it directly.
    CompositionBuilder::Options buildOptions;
    // This build bypasses the exporter, its encoder and the file. What differs from the decoded
    // frames is then due to the export, and a wrong frame time would show as well.
    buildOptions.compositor = GpuCompositor::factory({});
    buildOptions.library = &library;
    const CompositionBuild build = CompositionBuilder::build(project, buildOptions);
    CompositionVideoRenderer direct(build.composition, build.videoComposition);
    // The times cover red alone, red under the overlay, three points within the dissolve, and blue
    // with the text, the last one close to the end of the file. The bound is a mean of 6 levels
    // out of 255 per channel.
    for (double t : {0.1, 0.5, 0.9, 1.0, 1.1, 1.5, 1.8, 1.95}) {
        const MediaTime time = MediaTime::fromSeconds(t);
        EXPECT_LT(test::meanDifference(decoded.frameAt(time), direct.renderFrame(time)), 6.0) << "at " << t << " s";
    }
}

TEST_F(ExporterTest, PixelsThatAreNotSquareFillTheFrameAtTheShapeTheyShow)
{
    // 72 × 128 pictures of 4:3 pixels (they show 96 × 128) with a box in the
    // middle that shows square, half their height on a side: filling a
    // square frame scales the shown picture by 128 / 96, so the box is a
    // square of 85 pixels; taken as square pixels it would be 85 × 114. A
    // quarter turn (shown 128 × 96) gives the same square.
    for (const int rotateTag : {0, 90}) {
        test::AnamorphicVideo video;
        video.rotateTag = rotateTag;
        const QString source = test::anamorphicVideo(video);
        ASSERT_FALSE(source.isEmpty());
        Project project;
        project.renderSize = {128, 128};
        project.frameRate = 30;
        project.videoClips = {test::videoClip({.assetID = library.registerAsset(test::fileUrl(source)), .duration = 1})};

        const QString path = dir.filePath(QStringLiteral("anamorphic-%1.mp4").arg(rotateTag));
        Exporter exporter(options());
        ASSERT_EQ(exportError(exporter, project, path, Exporter::Quality::max), std::nullopt);
        auto exported = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
        AssetFrameReader decoded(exported, exported->tracks(MediaType::video).front().trackID);
        const VideoFrame frame = decoded.frameAt(MediaTime::fromSeconds(0.5));
        ASSERT_EQ(frame.size(), QSize(128, 128));

        // The box is the only part with strong green, so the extent of such pixels is its outline.
        // If none passes, all four numbers are −1 and the width comes out as 1, which fails the
        // checks below.
        const auto box = test::extentWhere(frame, [](const Rgba& p) { return p.g > 128; });
        // Both edges are inclusive, hence the added one: columns 21 to 105 are 85 pixels. A
        // centred box has its middle at 63.5, halfway between columns 0 and 127.
        const int width = box[2] - box[0] + 1;
        const int height = box[3] - box[1] + 1;
        EXPECT_NEAR(width, 85, 2) << "turned " << rotateTag;
        EXPECT_NEAR(height, 85, 2) << "turned " << rotateTag;
        EXPECT_NEAR((box[0] + box[2]) / 2.0, 63.5, 1.5) << "turned " << rotateTag;
        EXPECT_NEAR((box[1] + box[3]) / 2.0, 63.5, 1.5) << "turned " << rotateTag;
    }
}

TEST_F(ExporterTest, AFileWhosePictureStartsLateExportsItsSoundUnderBlackUntilThePictureComes)
{
    // The picture over [1, 3) of the file (an edit list), the sound over [0, 3).
    test::UnevenMedia late;
    late.soundSeconds = 3;
    late.pictureDelay = 1;
    Project project;
    project.renderSize = {64, 64};
    project.frameRate = 30;
    project.videoClips = {
        test::videoClip({.assetID = library.registerAsset(test::fileUrl(test::unevenMedia(late))), .start = 0, .duration = 3})};
    const QString path = dir.filePath("late.mp4");
    Exporter exporter(options());
    ASSERT_EQ(exportError(exporter, project, path), std::nullopt);

    const test::ProbedFile probed = test::probe(path);
    ASSERT_EQ(probed.video.size(), 1u);
    ASSERT_EQ(probed.audio.size(), 1u);
    // Three seconds at 30 frames per second: the second without a picture is exported as frames
    // too, not skipped.
    EXPECT_EQ(probed.video.front().frames, 90);
    EXPECT_NEAR(probed.audio.front().duration, 3.0, 0.05);

    // The picture starts 1 s late, so 2.0 s of the export shows its frame 30. Video luma runs from
    // 16 to 235, so a luma of 76 becomes (76 − 16) · 255 / 219, about 70, in the decoded frame.
    auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
    AssetFrameReader decoded(asset, asset->tracks(MediaType::video).front().trackID);
    EXPECT_TRUE(near(pixelAt(decoded.frameAt(MediaTime::fromSeconds(0.5)), 32, 32), Rgba{0, 0, 0}, 12)) << "no picture yet";
    // Frame 30 of the counting picture: a grey of luma 76.
    EXPECT_TRUE(near(pixelAt(decoded.frameAt(MediaTime::fromSeconds(2.0)), 32, 32), Rgba{70, 70, 70}, 12));
    AssetAudioReader sound(asset, asset->tracks(MediaType::audio).front().trackID, 44100);
    std::vector<float> samples(2 * 44100);
    // 4410 samples are 0.1 s at 44.1 kHz and 35280 are 0.8 s, so the stretch ends before the
    // picture comes in at 1 s. Skipping the first tenth keeps the start of the coded sound out of
    // the measure.
    sound.read(4410, 35280, samples.data()); // 0.1 s to 0.9 s
    EXPECT_GT(test::rms(samples, 0, 0, 35280), 0.25) << "the sound under the black";
}

TEST_F(ExporterTest, TheVideoBitRateFollowsTheQuality)
{
    const Project project = media.busyProject();
    struct Case {
        Exporter::Quality quality;
        int64_t target;
    };
    // The frame has 28,672 pixels, so the targets are 57,344, 114,688 and 229,376 bits per second.
    const Case cases[] = {
        {Exporter::Quality::standard, 128 * 224 * 2},
        {Exporter::Quality::high, 128 * 224 * 4},
        {Exporter::Quality::max, 128 * 224 * 8},
    };
    int64_t previous = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("busy-%1.mp4").arg(int(c.quality)));
        Exporter exporter(options());
        ASSERT_EQ(exportError(exporter, project, path, c.quality), std::nullopt);
        const int64_t measured = test::probe(path).video.front().bitRate;
        EXPECT_GT(measured, c.target * 0.6) << "quality " << int(c.quality);
        EXPECT_LT(measured, c.target * 1.4) << "quality " << int(c.quality);
        // The 40 percent bands of neighbouring qualities overlap: standard may reach about 80,000
        // and high may be as low as 69,000. Only this comparison proves that a higher quality
        // really gives a higher rate.
        EXPECT_GT(measured, previous);
        previous = measured;
    }
}

TEST_F(ExporterTest, ASilentProjectGivesOneVideoTrackAndReplacesAnOldFile)
{
    Project project = media.generatedProject();
    project.audioClips.clear();
    const QString path = dir.filePath("silent.mp4");
    {
        // The old file is no video, so a readable result means that it was replaced and not
        // appended to or kept. The block closes it before the export starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    Exporter exporter(options());
    QFuture<QUrl> future = exporter.exportProject(project, QUrl::fromLocalFile(path), Exporter::Quality::standard);
    // exportProject returns at once with a future; result() waits for the export to end and would
    // rethrow its exception here.
    EXPECT_EQ(future.result(), QUrl::fromLocalFile(path));
    const test::ProbedFile probed = test::probe(path);
    EXPECT_EQ(probed.video.size(), 1u);
    EXPECT_EQ(probed.audio.size(), 0u);
    // The count includes streams of any kind, so neither an empty sound track nor a data track may
    // be written.
    EXPECT_EQ(probed.streamCount, 1);
}

TEST_F(ExporterTest, ProgressRisesTowardsOneAndNeverPassesIt)
{
    std::vector<double> fractions;
    Exporter exporter(options());
    ASSERT_EQ(exportError(exporter, media.generatedProject(), dir.filePath("progress.mp4"), Exporter::Quality::standard,
                  [&](double f) { fractions.push_back(f); }),
        std::nullopt);
    // An assertion, because front() and back() below need at least one entry.
    ASSERT_EQ(fractions.size(), 60u) << "one report per frame, before it is written";
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // Each report is the frame's time divided by the project's length: frame 0 gives 0, and frame
    // 59 gives 1.9667 s / 2 s = 0.9833.
    EXPECT_NEAR(fractions.back(), (59.0 / 30) / 2.0, 1e-9) << "no final report of 1";

    // A project that lasts no time reports nothing (and still ends).
    Project empty;
    empty.renderSize = {128, 224};
    fractions.clear();
    Exporter second(options());
    // The error, if there is one, is ignored on purpose, since this part only requires that the
    // export returns without a report. Dividing by a length of zero would yield no usable
    // fraction.
    exportError(second, empty, dir.filePath("empty.mp4"), Exporter::Quality::standard, [&](double f) { fractions.push_back(f); });
    EXPECT_TRUE(fractions.empty());
}

TEST_F(ExporterTest, CancellingMidWayEndsWithCancelledAndLeavesNoFile)
{
    const QString path = dir.filePath("cancelled.mp4");
    Exporter exporter(options());
    std::atomic<int> reportsAfterCancel{0};
    std::atomic<bool> cancelled{false};
    const auto kind = exportError(exporter, media.generatedProject(), path, Exporter::Quality::high, [&](double f) {
        if (cancelled)
            ++reportsAfterCancel;
        // About 18 of the 60 frames have been reported by then, so the writer is at work and there
        // is plenty left to cancel. The flag makes this run once.
        if (f >= 0.3 && !cancelled) {
            // Meanwhile the file is written under a name of its own.
            EXPECT_FALSE(QFile::exists(path));
            // The one entry has to be the partial file, as the chosen name does not exist yet;
            // folderEntries lists it only because hidden files are included.
            EXPECT_EQ(folderEntries().size(), 1);
            EXPECT_TRUE(folderEntries().value(0).startsWith(".cancelled.mp4.partial-")) << folderEntries().value(0).toStdString();
            exporter.cancel(); // from the video pump's thread, as a second thread would
            // Set within the same callback, so any further report finds it true and is counted.
            cancelled = true;
        }
    });
    EXPECT_EQ(kind, ExportError::Kind::cancelled);
    EXPECT_TRUE(exporter.isCancelled());
    EXPECT_EQ(reportsAfterCancel, 0) << "the video pump stops at its next sample";
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(folderEntries().isEmpty()) << "the partial file is deleted";
}

// The export runs in a process of its own (this test program again), which
// is ended by SIGTERM's default action in the middle: as the quit deadline
// ends the program, nothing runs after it.
TEST_F(ExporterTest, AProcessEndedMidWayLeavesNothingUnderTheChosenName)
{
    const QString path = dir.filePath("ended.mp4");
    // Both processes run this same test body. The variable tells them apart and carries the
    // parent's destination, because the child's fixture creates a temporary folder of its own.
    const QByteArray childDestination = qgetenv("OLVO_TEST_EXPORT_UNTIL_ENDED");
    if (!childDestination.isEmpty()) {
        // The child: an export slowed down to a frame every 40 ms, which
        // says when it is a third of the way.
        Exporter exporter(options());
        bool said = false;
        exportError(exporter, media.generatedProject(), QString::fromLocal8Bit(childDestination), Exporter::Quality::high,
            [&](double f) {
                if (f >= 0.3 && !said) {
                    std::printf("exporting\n");
                    // Output to a pipe is buffered in full, so without the flush the parent would
                    // not see the word until the child ends, which is too late for the signal.
                    std::fflush(stdout);
                    said = true;
                }
                // The roughly 42 frames left after the message take at least 1.7 s at this pace,
                // enough time for the parent to read it and send the signal before the export can
                // finish.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            });
        return;
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OLVO_TEST_EXPORT_UNTIL_ENDED"), path);
    child.setProcessEnvironment(environment);
    // The child's error output goes straight to this program's, while its standard output stays
    // readable for the loop below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The filter limits the child to this one test; without it the child would run the whole
    // program. The name is a string, so renaming the test means changing it here too.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ExporterTest.AProcessEndedMidWayLeavesNothingUnderTheChosenName")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    // The word may arrive in pieces, so the output is collected before each look. The loop also
    // ends when the child exits early, and the assertion after it then fails with what the child
    // said.
    while (!said.contains("exporting") && child.state() == QProcess::Running) {
        child.waitForReadyRead(60000);
        said += child.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("exporting")) << said.toStdString();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(30000));
    // Qt reports a process ended by a signal as a crash. A normal exit would mean that the child
    // finished first and that the checks below prove nothing about an interruption.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the export ended before the signal";

    EXPECT_FALSE(QFile::exists(path)) << "a file cut short stands under the chosen name";
    // What was written stays under its own hidden name until the next
    // export to that destination starts.
    ASSERT_EQ(folderEntries().size(), 1);
    EXPECT_TRUE(folderEntries().value(0).startsWith(".ended.mp4.partial-"));
    Exporter again(options());
    ASSERT_EQ(exportError(again, media.generatedProject(), path, Exporter::Quality::standard), std::nullopt);
    // The new export has removed the ended child's partial file and moved its own to the chosen
    // name, so just the finished file is left.
    EXPECT_EQ(folderEntries(), QStringList{"ended.mp4"});
}

TEST_F(ExporterTest, AnExportRemovesOnlyTheLeftoverPartialFilesOfItsOwnDestination)
{
    const QString path = dir.filePath("film.mp4");
    const QString elsewhere = dir.filePath("elsewhere/target.mp4");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    // Both this folder and the link below carry names that fit the pattern, with six letters or
    // digits at the end, so only their type can save them from removal.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(".film.mp4.partial-Dir001")));
    test::writeFile(elsewhere, "not mine");
    ASSERT_TRUE(QFile::link(elsewhere, dir.filePath(".film.mp4.partial-Link01")));
    struct Entry {
        const char* name;
        bool removed;
    };
    // A leftover is a dot, the destination's file name, .partial- and exactly six letters or
    // digits, with nothing after them. Each kept entry breaks one part of that rule, except the
    // locked one, which fits it completely and is kept for its lock alone.
    const Entry files[] = {
        {".film.mp4.partial-AbC123", true},
        {".film.mp4.partial-zz9999", true},
        {".film.mp4.partial-AbC12", false},   // not the six characters of a partial name
        {".film.mp4.partial-AbC1234", false},
        {".film.mp4.partial-AbC_12", false},
        {".other.mp4.partial-AbC123", false}, // another destination's
        {".film.mp4.partial-AbC123.bak", false},
        {"film.mp4.partial-AbC123", false},
        {".film.mp4.partial-Locked", false},  // held by an export running in another process
    };
    for (const Entry& file : files)
        test::writeFile(dir.filePath(file.name), "partial bytes");
    QFile locked(dir.filePath(".film.mp4.partial-Locked"));
    ASSERT_TRUE(locked.open(QIODevice::ReadOnly));
    // A flock lock belongs to the open file, not to the process, so the exporter's own attempt on
    // a fresh handle is refused just as it would be by another process. LOCK_NB makes the call
    // return instead of waiting. The lock holds until locked goes out of scope at the end of the
    // test.
    ASSERT_EQ(::flock(locked.handle(), LOCK_EX | LOCK_NB), 0);

    // A second export to the same destination starts while the first one
    // writes: the first one's partial file is no leftover.
    const QStringList before = folderEntries();
    QString running;
    bool runningSurvived = false;
    Exporter first(options());
    ASSERT_EQ(exportError(first, media.generatedProject(), path, Exporter::Quality::standard,
                  [&](double f) {
                      // Acts once, about a third of the way. The names already in the folder are
                      // in before, so the one that is new now is the first export's partial file.
                      if (f < 0.3 || !running.isEmpty())
                          return;
                      for (const QString& name : folderEntries()) {
                          if (!before.contains(name))
                              running = name;
                      }
                      ASSERT_TRUE(running.startsWith(".film.mp4.partial-")) << running.toStdString();
                      Exporter second(options());
                      // The second export runs to its end inside the first one's progress
                      // callback, so the first is held in the middle of its writing meanwhile. It
                      // cleans up at its start, when the first one's partial file is there to be
                      // found.
                      EXPECT_EQ(exportError(second, media.generatedProject(), path, Exporter::Quality::standard),
                          std::nullopt);
                      // This has to be noted now: once the first export finishes, its partial file
                      // is gone from that name in any case.
                      runningSurvived = QFileInfo::exists(dir.filePath(running));
                  }),
        std::nullopt);
    // An assertion that fails inside the callback leaves only the callback, and the export goes
    // on. Without this check the test could pass although the second export never ran.
    EXPECT_FALSE(running.isEmpty());
    EXPECT_TRUE(runningSurvived) << "the running export's partial file was taken for a leftover";

    for (const Entry& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(QFileInfo::exists(dir.filePath(file.name)), !file.removed);
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(".film.mp4.partial-Link01")).isSymLink()) << "a link is never removed";
    EXPECT_EQ(test::readFile(elsewhere), "not mine") << "nor followed";
    EXPECT_TRUE(QFileInfo(dir.filePath(".film.mp4.partial-Dir001")).isDir());
    // The first export finishes last and still puts its file in place over the one the second
    // export left there.
    EXPECT_TRUE(QFileInfo(path).isFile());
}

TEST_F(ExporterTest, TheProcessCanDeleteThePartialFilesOfItsRunningExports)
{
    const QString path = dir.filePath("quitting.mp4");
    Exporter exporter(options());
    bool removed = false;
    const auto kind = exportError(exporter, media.generatedProject(), path, Exporter::Quality::high, [&](double f) {
        if (f < 0.3 || removed)
            return;
        ASSERT_EQ(folderEntries().size(), 1);
        // What the quit deadline does before it ends the process.
        Exporter::removePartialFiles();
        // Keeps later reports from repeating the checks, in case frames are still reported before
        // the cancellation takes hold.
        removed = true;
        EXPECT_TRUE(folderEntries().isEmpty());
        // The export now ends with its partial file already gone. It still has to report a plain
        // cancellation and must not create the file again.
        exporter.cancel();
    });
    EXPECT_EQ(kind, ExportError::Kind::cancelled);
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(ExporterTest, CancellingBeforeTheStartWritesNothing)
{
    const QString path = dir.filePath("early.mp4");
    Exporter exporter(options());
    // The request is kept from before the export begins, so exportNow must not clear it when it
    // starts.
    exporter.cancel();
    int reports = 0;
    EXPECT_EQ(exportError(exporter, media.generatedProject(), path, Exporter::Quality::high, [&](double) { ++reports; }),
        ExportError::Kind::cancelled);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ExporterTest, ACompositorWithoutItsShadersFailsTheExportInsteadOfWritingBlack)
{
    Exporter::Options o = options();
    GpuCompositor::Options noShaders;
    // An empty library replaces the default one, so the compositor can be created but finds no
    // shader to draw with.
    noShaders.shaders = ShaderLibrary();
    o.compositor = GpuCompositor::factory(noShaders);
    const QString path = dir.filePath("black.mp4");
    Exporter exporter(o);
    try {
        exporter.exportNow(media.generatedProject(), QUrl::fromLocalFile(path), Exporter::Quality::high);
        ADD_FAILURE() << "the export succeeded";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::failed);
        // The text of the cause has to come along, so that the failure can be told from others of
        // the same kind.
        EXPECT_FALSE(error.underlying().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ExporterTest, AWriteThatFailsEndsBothPumpsAndLeavesNoFile)
{
    const Project project = media.generatedProject();
    const QString path = dir.filePath("too-large.mp4");
    Exporter exporter(options());
    std::optional<ExportError::Kind> kind;
    QString underlying;
    {
        // The file may not grow past 16 KB: the writer's writes fail part way.
        test::FileSizeLimit limit(16 * 1024);
        // Without an active limit the export would simply succeed. The sound alone is about
        // 128,000 bits per second for 2 s, or 32,000 bytes, so 16 KB are reached whatever the
        // picture needs.
        ASSERT_TRUE(limit.isActive());
        try {
            exporter.exportNow(project, QUrl::fromLocalFile(path), Exporter::Quality::max);
        } catch (const ExportError& error) {
            kind = error.kind();
            underlying = error.underlying();
        }
    }

    // The kind stays empty if the export succeeds, so this also catches an export that ignored the
    // failed writes. That the test gets here at all shows that both the picture's and the sound's
    // pump stopped.
    EXPECT_EQ(kind, ExportError::Kind::failed);
    EXPECT_FALSE(underlying.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ExporterTest, AnUnwritableDestinationFailsWithTheWritersError)
{
    // The exporter does not create the missing folder, and the writer's exception reaches the
    // caller as it is, not wrapped in an ExportError.
    const QString path = dir.filePath("missing-folder/out.mp4");
    Exporter exporter(options());
    try {
        exporter.exportNow(media.generatedProject(), QUrl::fromLocalFile(path), Exporter::Quality::high);
        ADD_FAILURE() << "the export succeeded";
    } catch (const MediaWriterError& error) {
        EXPECT_EQ(error.kind(), MediaWriterError::Kind::cannotCreate);
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ExporterTest, MediaThatCannotBeReadFailsTheExportNamingTheFile)
{
    // The blue clip's file cut to its first third, or an overlay too large
    // to be media of this program.
    QFile blue(library.asset(media.blue)->localPath());
    ASSERT_TRUE(blue.open(QIODevice::ReadOnly));
    const QByteArray whole = blue.readAll();
    QFile cut(dir.filePath("cut.mp4"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    ASSERT_EQ(cut.write(whole.left(whole.size() / 3)), whole.size() / 3);
    // Closing flushes the bytes to disk before the file is opened by its path.
    cut.close();
    const QString cutID = library.registerAsset(QUrl::fromLocalFile(cut.fileName()));
    const QString giantID = library.registerAsset(test::fileUrl(test::flatVideo(QSize(9000, 9000))));

    struct Case {
        QString file;
        QString reason;
    };
    // The expected reasons are only the beginnings of the messages; what follows the colon is left
    // open. The giant clip's file name comes from the cache, so it is read from the library
    // instead of being written out.
    for (const Case& c : {Case{"cut.mp4", "The media file cannot be opened: "},
             Case{QFileInfo(library.asset(giantID)->localPath()).fileName(), "The video's frames are too large: "}}) {
        // A fresh project for each pass, so that only one clip is bad: the second video clip in
        // the first pass and the overlay in the second.
        Project project = media.generatedProject();
        if (c.file == "cut.mp4")
            project.videoClips[1].assetID = cutID;
        else
            project.overlays[0].video.assetID = giantID;
        const QString path = dir.filePath("out.mp4");
        Exporter exporter(options());
        try {
            exporter.exportNow(project, QUrl::fromLocalFile(path), Exporter::Quality::high);
            ADD_FAILURE() << c.file.toStdString() << ": the export succeeded";
        } catch (const CompositionBuilder::BuildError& error) {
            EXPECT_EQ(error.kind(), CompositionBuilder::BuildError::Kind::unreadableMedia);
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("“") + c.file + QStringLiteral("” cannot be read: ") + c.reason))
                << text.toStdString();
        }
        EXPECT_FALSE(QFile::exists(path));
    }
}

// A clip of a camcorder's transport stream (no index, its clock from
// 1.4 s, the picture interlaced, AC-3 sound) exports like one of an MP4.
TEST_F(ExporterTest, AClipOfATransportStreamExportsItsFramesAndSound)
{
    test::TransportStreamVideo camcorder;
    camcorder.interlaced = true;
    camcorder.ac3 = true;
    const QString id = library.registerAsset(test::fileUrl(test::transportStreamVideo(camcorder)));
    Project project;
    project.renderSize = {96, 64};
    project.frameRate = 25;
    // At 25 frames per second a source start of 0.4 s is frame 10, so the export has to begin
    // inside the source and not at its first picture.
    project.videoClips = {test::videoClip({.assetID = id, .start = 0, .duration = 2.5, .sourceStart = 0.4})};
    const QString path = dir.filePath("camcorder.mp4");
    Exporter exporter(options());
    ASSERT_EQ(exportError(exporter, project, path), std::nullopt);

    const test::ProbedFile probed = test::probe(path);
    ASSERT_EQ(probed.video.size(), 1u);
    ASSERT_EQ(probed.audio.size(), 1u);
    EXPECT_EQ(probed.video.front().frames, 63); // 2.5 s at 25 per second, the last one rounded up
    EXPECT_NEAR(probed.audio.front().duration, 2.5, 0.05);

    auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
    AssetFrameReader decoded(asset, asset->tracks(MediaType::video).front().trackID);
    // The counting picture's frame N is a grey of luma 16 + 2·N: frame 10
    // of the source at the export's start, frame 35 a second later.
    for (const auto& [seconds, frame] : {std::pair{0.0, 10}, std::pair{1.0, 35}, std::pair{2.4, 70}}) {
        // Expands video luma to the full range: frame 10 gives 20 · 255 / 219, about 23, frame 35
        // gives 82 and frame 70 gives 163. Neighbouring frames differ by only about 2.3 levels, so
        // the tolerance of 6 allows an offset of two frames at most.
        const int grey = int(std::lround((16 + 2 * frame - 16) * 255.0 / 219.0));
        EXPECT_TRUE(near(pixelAt(decoded.frameAt(MediaTime::fromSeconds(seconds)), 48, 32), Rgba{grey, grey, grey}, 6))
            << "at " << seconds << " s";
    }
    AssetAudioReader sound(asset, asset->tracks(MediaType::audio).front().trackID, 44100);
    std::vector<float> samples(2 * 22050);
    // Half a second of sound from 1.0 s on, well away from both ends of the file. Counting zero
    // crossings gives the pitch, which would be off if the sound were resampled at a wrong rate.
    sound.read(44100, 22050, samples.data());
    EXPECT_NEAR(test::zeroCrossingFrequency(samples, 0, 0, 22050, 44100), 440, 5) << "the sine under the picture";
}

} // namespace
} // namespace olvo
