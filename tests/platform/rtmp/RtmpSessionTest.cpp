// Stream sessions: the factory the live controller registers, a session
// that publishes a live stream (its encoders fed as a mixer feeds them), and
// the adaptive bit rate of a stream behind a slow connection.
#include "platform/rtmp/RtmpSession.h"

#include "platform/livekit/LiveStream.h"
#include "platform/livekit/SessionBuilderFactory.h"
#include "platform/rtmp/RtmpPublisher.h"
#include "platform/rtmp/RtmpSessionFactory.h"

#include "RtmpTestMedia.h"
#include "RtmpTestServers.h"
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cmath>
#include <thread>

namespace olvo::test {
namespace {

// Plays a mixer's part for a stream: pictures at 30 per second (noise, which
// takes every bit the encoder is allowed) and a tone in the mix of all tracks,
// from a thread of its own until stopped (at the latest when the object goes).
class MixerFeed {
public:
    MixerFeed(LiveStream& stream, QSize size)
        : m_thread([this, &stream, size] { run(stream, size); })
    {
    }
    ~MixerFeed() { stop(); }
    // Ends the feed; the pictures it sent.
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_frames;
    }
    int framesSent() const { return m_frames; }

private:
    void run(LiveStream& stream, QSize size)
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        BgraImage picture(size.width(), size.height());
        uint32_t state = 2463534242u;
        std::vector<float> audio(2 * 1600);
        for (int64_t tick = 0; !m_stop; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(tick * 33'333));
            const double time = double(tick) / 30;
            auto* words = reinterpret_cast<uint32_t*>(picture.bits());
            for (std::size_t i = 0; i < picture.sizeInBytes() / 4; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                words[i] = state | 0xff000000u;
            }
            stream.mixerVideoFrame(picture, time);
            for (std::size_t i = 0; i < 1600; ++i) {
                const float v = 0.3f * float(std::sin(2 * M_PI * 440 * (double(tick * 1600 + int64_t(i)) / 48000)));
                audio[2 * i] = audio[2 * i + 1] = v;
            }
            stream.mixerAudio(255, audio.data(), 1600, time);
            ++m_frames;
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_frames{0};
    std::thread m_thread;
};

// Waits for the future and returns its error's text, if any.
std::optional<std::string> failureOf(const QFuture<void>& future)
{
    if (!finishes(future))
        return "unfinished";
    try {
        QFuture<void>(future).waitForFinished();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

class RtmpSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT", "OLVO_TEST_RTMP_RECORD_DIR"}));
        port = quint16(qEnvironmentVariable("OLVO_TEST_RTMP_PORT").toUInt());
        rtmp = QStringLiteral("rtmp://127.0.0.1:%1").arg(port);
    }

    quint16 port = 0;
    QString rtmp;
};

TEST(RtmpSessionFactory, MakesPublishingSessionsForRtmpUrlsOnly)
{
    RtmpSessionFactory factory;
    EXPECT_EQ(factory.schemes(), (QStringList{"rtmp", "rtmps"}));
    EXPECT_TRUE(factory.makeSession(QUrl("rtmp://127.0.0.1/live/key"), SessionMode::publish));
    EXPECT_TRUE(factory.makeSession(QUrl("RTMPS://127.0.0.1/live/key"), SessionMode::publish));
    EXPECT_FALSE(factory.makeSession(QUrl("rtmp://127.0.0.1/live/key"), SessionMode::play));
    EXPECT_FALSE(factory.makeSession(QUrl("srt://127.0.0.1/live/key"), SessionMode::publish));
    for (const char* url : {"rtmp://127.0.0.1/key", "rtmp://127.0.0.1/live/"}) {
        SCOPED_TRACE(url);
        try {
            factory.makeSession(QUrl(url), SessionMode::publish);
            ADD_FAILURE() << "no error";
        } catch (const SessionBuilderError& error) {
            EXPECT_EQ(error.kind(), SessionBuilderError::Kind::illegalArgument);
        }
    }
}

TEST_F(RtmpSessionTest, PublishesItsStreamThroughTheSharedBuilderFactory)
{
    SessionBuilderFactory::shared().registerFactory(std::make_shared<RtmpSessionFactory>());
    const QString key = uniqueStreamKey();
    SessionBuilder builder = SessionBuilderFactory::shared().makeBuilder(QUrl(rtmp + "/record/" + key));
    builder.setMode(SessionMode::publish);
    std::unique_ptr<StreamSession> session = builder.build();
    ASSERT_TRUE(session);
    const std::shared_ptr<LiveStream> stream = session->stream();
    ASSERT_TRUE(stream);
    LiveVideoSettings video;
    video.size = QSize(320, 180);
    video.bitRate = 600'000;
    stream->setVideoSettings(video);
    stream->setAudioSettings(LiveAudioSettings{});

    std::atomic<bool> dropped = false;
    const std::optional<std::string> error = failureOf(session->connect([&] { dropped = true; }));
    ASSERT_FALSE(error) << *error;
    int framesSent = 0;
    {
        MixerFeed feed(*stream, video.size);
        QThread::msleep(2500);
        framesSent = feed.stop();
    }
    EXPECT_FALSE(failureOf(session->close()));
    EXPECT_FALSE(dropped);
    // A live stream leaves a picture out when its encoder falls behind (a
    // loaded machine); every picture it took in is published.
    const int taken = framesSent - int(stream->droppedFrames());
    ASSERT_GE(taken, 30) << "the encoder kept up with less than a second of pictures";

    // What nginx recorded decodes at the stream's size, with its sound.
    const QString path = recordedFile(key, taken);
    ASSERT_FALSE(path.isEmpty()) << "no recording of " << key.toStdString() << " with the " << taken
                                 << " pictures the stream took in";
    const ProbedFile probed = probe(path);
    ASSERT_TRUE(probed.ok) << probed.error.toStdString();
    EXPECT_EQ(probed.video.value("width").toInt(), 320);
    EXPECT_EQ(probed.video.value("height").toInt(), 180);
    EXPECT_EQ(probed.video.value("nb_read_frames").toString().toInt(), taken);
    // The pictures keep the stream's 30 per second: each lies a whole number
    // of 1/30 s after the one before (FLV times are whole milliseconds), and
    // they span no more than the pictures the feed sent. Where pictures were
    // left out a step is two frames or more (and ffprobe's estimate of an
    // average rate gives up on the file).
    const std::vector<double> times = videoPacketTimes(path);
    ASSERT_EQ(times.size(), std::size_t(taken));
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double frames = (times[i] - times[i - 1]) * 30;
        EXPECT_GE(frames, 0.95) << "picture " << i << " at " << times[i];
        EXPECT_NEAR(frames, std::round(frames), 0.05) << "picture " << i << " at " << times[i];
    }
    EXPECT_LE((times.back() - times.front()) * 30, framesSent - 1 + 0.05);
    EXPECT_EQ(probed.audio.value("codec_name"), "aac");
    EXPECT_GE(probed.audio.value("nb_read_frames").toString().toInt(), 50);
}

TEST_F(RtmpSessionTest, ARefusedSessionFailsWithTheServersRefusal)
{
    RtmpSession session(QUrl(rtmp + "/refuse/" + uniqueStreamKey()));
    QFuture<void> connected = session.connect({});
    failureOf(connected);
    try {
        connected.waitForFinished();
        ADD_FAILURE() << "connected";
    } catch (const RtmpError& error) {
        EXPECT_EQ(error.kind(), RtmpError::Kind::closedByServer);
        EXPECT_EQ(error.step(), RtmpError::Step::publish);
    }
    EXPECT_FALSE(failureOf(session.close()));
}

TEST_F(RtmpSessionTest, TheBitRateFallsBehindASlowConnectionAndNeverPassesItsMaximum)
{
    constexpr int64_t maxBitRate = 1'500'000;
    // 320 kbit/s: less than a quarter of what the encoder may send.
    ThrottlingProxy proxy(port, 40'000);
    RtmpPublisherOptions options;
    options.socketSendBufferBytes = 32 * 1024;
    auto publisher = std::make_shared<RtmpPublisher>(QUrl(QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(proxy.port()).arg(uniqueStreamKey())), options);
    auto stream = std::make_shared<LiveStream>();
    LiveVideoSettings video;
    video.size = QSize(320, 180);
    video.bitRate = maxBitRate;
    stream->setVideoSettings(video);
    stream->setAudioSettings(LiveAudioSettings{});
    stream->setBitRateStrategy(std::make_shared<AdaptiveBitRateStrategy>(maxBitRate));
    std::atomic<bool> dropped = false;
    const std::optional<std::string> error = failureOf(publisher->connect([&] { dropped = true; }));
    ASSERT_FALSE(error) << *error;
    stream->setTransport(publisher);

    int64_t highest = 0;
    int64_t lowest = maxBitRate;
    int64_t mostQueued = 0;
    {
        MixerFeed feed(*stream, video.size);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && lowest > maxBitRate / 2 && !dropped) {
            QThread::msleep(100);
            const int64_t bitRate = stream->currentVideoSettings().bitRate;
            highest = std::max(highest, bitRate);
            lowest = std::min(lowest, bitRate);
            mostQueued = std::max(mostQueued, publisher->health().queuedBytes);
        }
        stream->setTransport(nullptr);
    }
    EXPECT_FALSE(dropped) << "a slow connection is no dropped one";
    EXPECT_LE(highest, maxBitRate);
    EXPECT_LE(lowest, maxBitRate / 2) << "the bit rate did not fall within 60 s";
    EXPECT_GT(proxy.forwardedBytes(), 0);
    const RtmpSendQueue::Limits limits;
    EXPECT_LE(mostQueued, limits.maxBytes + limits.audioReserveBytes);
    EXPECT_FALSE(failureOf(publisher->close()));
}

} // namespace
} // namespace olvo::test
