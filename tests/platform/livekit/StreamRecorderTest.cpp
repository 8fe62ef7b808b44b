#include "platform/livekit/LiveKitTestSupport.h"
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/StreamRecorder.h"
#include "platform/livekit/StreamRecorderError.h"
#include "platform/media/MediaAsset.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace olvo {
namespace {

using Kind = StreamRecorderError::Kind;
using test::DecodedFile;
using test::MixerFeed;

Kind failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const StreamRecorderError& error) {
        EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return Kind::cannotWrite;
}

// Waits (up to a limit) until the file being written holds pictures up to
// `seconds`.
DecodedFile waitForPicturesUpTo(const QString& path, double seconds)
{
    DecodedFile decoded;
    for (int i = 0; i < 200; ++i) {
        decoded = test::decodeFile(path);
        if (decoded.videoFrames > 0 && decoded.lastVideoSeconds >= seconds)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return decoded;
}

TEST(StreamRecorder, RecordsThePicturesAndSoundItIsFed)
{
    test::TempDir dir;
    const QString path = dir.filePath("live.mp4");
    StreamRecorder recorder;
    recorder.setMovieFragmentInterval(1);
    MixerFeed feed(QSize(160, 90), MixerFeed::Pictures::gradient);
    const auto dropped = [&] { return recorder.droppedFrames(); };
    feed.feed(recorder, 0, 0.5, dropped); // not recording: nothing happens
    recorder.startRecording(path);
    EXPECT_TRUE(recorder.isRecording());
    feed.feed(recorder, 0.5, 3.5, dropped);
    EXPECT_EQ(recorder.stopRecording(), path);
    EXPECT_FALSE(recorder.isRecording());

    const DecodedFile decoded = test::decodeFile(path);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.size, QSize(160, 90));
    EXPECT_EQ(decoded.videoFrames, 90) << "the clock starts at the first picture and every picture is there";
    EXPECT_NEAR(decoded.lastVideoSeconds, 89.0 / 30, 0.01);
    EXPECT_NEAR(double(decoded.audioFrames) / 48000, 3, 0.05);

    // The platform's own reader sees the whole recording.
    MediaAsset asset(QUrl::fromLocalFile(path));
    EXPECT_NEAR(asset.duration().seconds(), 3, 0.1);
}

TEST(StreamRecorder, AStreamAndTheRecordingOfOneSizeConvertEachFrameOnce)
{
    test::TempDir dir;
    const QString path = dir.filePath("live.mp4");
    const QSize size(160, 90);
    auto recorder = std::make_shared<StreamRecorder>();
    recorder->startRecording(path);
    auto stream = std::make_shared<LiveStream>();
    LiveVideoSettings video;
    video.size = size;
    video.bitRate = 400'000;
    stream->setVideoSettings(video);
    auto transport = std::make_shared<test::CollectingTransport>();
    stream->setTransport(transport);

    // Each frame handed to both as the mixer hands it, again to one that
    // dropped it (its encoder was late) until it is taken.
    constexpr int frames = 12;
    const Yuv420Pool conversions;
    const int64_t before = SharedYuv420::conversionsMade();
    for (int i = 0; i < frames; ++i) {
        VideoFrame picture = VideoFrame::allocate(size);
        picture.fill(uint8_t(20 * i), 90, uint8_t(200 - 10 * i), 255);
        const SharedPicture shared(std::move(picture), &conversions);
        for (MixerOutput* output : {static_cast<MixerOutput*>(stream.get()), static_cast<MixerOutput*>(recorder.get())}) {
            const auto dropped = [&] { return stream->droppedFrames() + recorder->droppedFrames(); };
            for (;;) {
                const int64_t was = dropped();
                output->mixerVideoPicture(shared, i / 30.0);
                if (dropped() == was)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    stream->setTransport(nullptr); // waits for the stream's encoder
    EXPECT_EQ(recorder->stopRecording(), path);

    EXPECT_EQ(SharedYuv420::conversionsMade() - before, frames) << "one conversion per frame for both encoders";
    const auto packets = transport->packets(EncodedPacket::Kind::video);
    const test::DecodedVideo streamed = test::decodeStreamVideo(*transport->lastFormat(), packets);
    EXPECT_EQ(streamed.frames, frames);
    EXPECT_EQ(streamed.errors, 0);
    EXPECT_EQ(streamed.size, size);
    const DecodedFile recorded = test::decodeFile(path);
    EXPECT_EQ(recorded.videoFrames, frames);
    EXPECT_EQ(recorded.size, size);

    // The planes of a conversion let go are the next one's; never those of
    // one still held.
    auto first = std::make_shared<SharedYuv420>(VideoFrame::allocate(size), &conversions);
    const uint8_t* planes = first->yuv().data[0];
    const SharedYuv420 held(VideoFrame::allocate(size), &conversions);
    EXPECT_NE(held.yuv().data[0], planes);
    first.reset();
    const SharedYuv420 next(VideoFrame::allocate(size), &conversions);
    EXPECT_EQ(next.yuv().data[0], planes);
}

TEST(StreamRecorder, IsReadableWhileItGrows)
{
    test::TempDir dir;
    const QString path = dir.filePath("growing.mp4");
    StreamRecorder recorder;
    recorder.setMovieFragmentInterval(1);
    recorder.startRecording(path);
    MixerFeed feed(QSize(160, 90), MixerFeed::Pictures::gradient);
    feed.feed(recorder, 0, 5.5, [&] { return recorder.droppedFrames(); });
    // The fragments that are complete (a new one starts at the first key
    // frame, every 2 s, after at least 1 s) can be read while the recording
    // goes on: those of the pictures before 4 s. The encoder still holds
    // the pictures after the key frame at 4 s that would end the next.
    const DecodedFile growing = waitForPicturesUpTo(path, 3.9);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(growing.videoFrames, 120);
    EXPECT_GT(growing.audioFrames, 48000 * 3);
    recorder.stopRecording();
    EXPECT_EQ(test::decodeFile(path).videoFrames, 165);
}

TEST(StreamRecorder, KeepsItsFragmentsWhenTheProcessIsKilled)
{
    test::TempDir dir;
    const QString path = dir.filePath("killed.mp4");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The recording process: feeds 7.5 s, waits until the fragments up
        // to the key frame at 6 s are in the file, says so, and waits to be
        // killed with the rest still in its encoder and muxer.
        ::close(ready[0]);
        StreamRecorder recorder;
        recorder.setMovieFragmentInterval(1);
        recorder.startRecording(path);
        MixerFeed feed(QSize(160, 90), MixerFeed::Pictures::gradient);
        feed.feed(recorder, 0, 7.5, [&] { return recorder.droppedFrames(); });
        waitForPicturesUpTo(path, 5.9);
        const char done = 1;
        [[maybe_unused]] const auto written = ::write(ready[1], &done, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    const bool fed = ::read(ready[0], &done, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(fed) << "the recording process ended early";
    ASSERT_TRUE(WIFSIGNALED(status));

    // Fragments end at the key frames at 2, 4 and 6 s: the pictures before
    // 6 s are there, those of the fragment being written are not.
    const DecodedFile decoded = test::decodeFile(path);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.size, QSize(160, 90));
    EXPECT_EQ(decoded.videoFrames, 180);
    EXPECT_NEAR(decoded.lastVideoSeconds, 179.0 / 30, 0.01);
    EXPECT_GT(decoded.audioFrames, 48000 * 5);
}

TEST(StreamRecorder, FragmentsEveryTenSecondsByDefault)
{
    test::TempDir dir;
    const QString path = dir.filePath("default.mp4");
    StreamRecorder recorder;
    EXPECT_EQ(recorder.movieFragmentInterval(), 10);
    recorder.startRecording(path);
    MixerFeed feed(QSize(160, 90), MixerFeed::Pictures::gradient);
    // Faster than real time: twelve seconds of pictures.
    feed.feed(recorder, 0, 12.5, [&] { return recorder.droppedFrames(); });
    const DecodedFile growing = waitForPicturesUpTo(path, 9.9);
    EXPECT_EQ(growing.videoFrames, 300) << "the first fragment: the pictures before the key frame at 10 s";
    recorder.stopRecording();
}

TEST(StreamRecorder, KeyFramesAndFragmentsKeepTheirTimesWhenTheMixerDropsPictures)
{
    test::TempDir dir;
    const QString path = dir.filePath("busy.mp4");
    StreamRecorder recorder;
    testing::internal::CaptureStdout();
    recorder.startRecording(path);
    MixerFeed feed(QSize(160, 90), MixerFeed::Pictures::gradient);
    feed.dropPictures(test::stallingMixerDrops);
    feed.feed(recorder, 0, 14, [&] { return recorder.droppedFrames(); });
    // The first fragment ends at the first key frame after 10 s, so it is
    // readable while the file grows.
    const DecodedFile growing = waitForPicturesUpTo(path, 9.5);
    feed.feed(recorder, 14, 24, [&] { return recorder.droppedFrames(); });
    recorder.stopRecording();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_GE(growing.lastVideoSeconds, 9.5);
    EXPECT_LE(growing.lastVideoSeconds, 12.1);

    const DecodedFile decoded = test::decodeFile(path);
    ASSERT_GE(decoded.keyFrameSeconds.size(), 5u);
    EXPECT_EQ(decoded.keyFrameSeconds.front(), 0);
    for (std::size_t i = 1; i < decoded.keyFrameSeconds.size(); ++i)
        EXPECT_LE(decoded.keyFrameSeconds[i] - decoded.keyFrameSeconds[i - 1], 2.0 + 1e-3) << "key frame " << i;
    EXPECT_GE(decoded.lastVideoSeconds, 23.4);
    EXPECT_EQ(printed.find("forced frame type"), std::string::npos) << printed;
}

TEST(StreamRecorder, GivenTheMixersSizeItIsReadyBeforeItsFirstPicture)
{
    test::TempDir dir;
    StreamRecorder recorder;
    // Stopped before any picture came: the file is there, empty.
    const QString unused = dir.filePath("unused.mp4");
    recorder.startRecording(unused, QSize(320, 180));
    EXPECT_EQ(recorder.stopRecording(), unused);
    EXPECT_EQ(QFileInfo(unused).size(), 0);

    // The file takes the size given, whatever size the pictures come in.
    const QString path = dir.filePath("sized.mp4");
    recorder.startRecording(path, QSize(320, 180));
    MixerFeed feed(QSize(160, 90), MixerFeed::Pictures::gradient);
    feed.feed(recorder, 2, 3, [&] { return recorder.droppedFrames(); });
    EXPECT_EQ(recorder.stopRecording(), path);
    const DecodedFile decoded = test::decodeFile(path);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.size, QSize(320, 180));
    EXPECT_EQ(decoded.videoFrames, 30);
    ASSERT_FALSE(decoded.keyFrameSeconds.empty());
    EXPECT_EQ(decoded.keyFrameSeconds.front(), 0);

    // An encoder that cannot be opened for that size fails the start and
    // leaves no file.
    const QString huge = dir.filePath("huge.mp4");
    EXPECT_EQ(failureOf([&] { recorder.startRecording(huge, QSize(20000, 20000)); }), Kind::cannotWrite);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(QFileInfo::exists(huge));
}

TEST(StreamRecorder, RefusesWhatItCannotDo)
{
    test::TempDir dir;
    StreamRecorder recorder;
    EXPECT_EQ(failureOf([&] { recorder.stopRecording(); }), Kind::notRecording);
    EXPECT_EQ(failureOf([&] { recorder.setMovieFragmentInterval(0); }), Kind::invalidInterval);
    EXPECT_EQ(failureOf([&] { recorder.setMovieFragmentInterval(std::nan("")); }), Kind::invalidInterval);
    EXPECT_EQ(recorder.movieFragmentInterval(), 10);

    // Something at the path already: refused and left as it was.
    const QString taken = dir.filePath("taken.mp4");
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone's file");
    }
    EXPECT_EQ(failureOf([&] { recorder.startRecording(taken); }), Kind::fileExists);
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("someone's file"));
    EXPECT_FALSE(recorder.isRecording());

    EXPECT_EQ(failureOf([&] { recorder.startRecording(dir.filePath("no-such-folder/live.mp4")); }), Kind::cannotWrite);

    recorder.startRecording(dir.filePath("first.mp4"));
    EXPECT_EQ(failureOf([&] { recorder.startRecording(dir.filePath("second.mp4")); }), Kind::alreadyRecording);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("second.mp4")));
    // Stopped before any picture came: the file is there, empty.
    EXPECT_EQ(recorder.stopRecording(), dir.filePath("first.mp4"));
    EXPECT_EQ(QFileInfo(dir.filePath("first.mp4")).size(), 0);
}

} // namespace
} // namespace olvo
