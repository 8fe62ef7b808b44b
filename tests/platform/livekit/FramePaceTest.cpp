// The pace of a stream's pictures from sampled counts, and the pace of a
// real mixer feeding a real stream whose compositing cannot keep up.
#include "platform/livekit/FramePace.h"

#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace olvo {
namespace {

// One call of FramePace::add(): a time and the totals counted up to then, not the amounts since
// the sample before.
struct Sample {
    double seconds;
    int64_t sent;
    int64_t dropped;
};

TEST(FramePaceTest, TheRateAndTheDropsComeFromTheLastWindowOfSamples)
{
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        double fps;
        int64_t dropped;
        bool behind;
    };
    // A row gives what the pace tells after its last sample. In the slow start (95 - 5) / (4 - 1)
    // makes 30, where the whole run would make 95 / 4 = 23.75, so the first sample must have left
    // the window. Ten frames a second count as behind after two seconds but not after one, whereas
    // six drops within half a second are enough at once.
    const Case cases[] = {
        {"no sample", {}, 0, 0, false},
        {"one sample", {{0, 100, 5}}, 0, 0, false},
        {"steady at 30", {{0, 0, 0}, {1, 30, 0}, {2, 60, 0}, {3, 90, 0}}, 30, 0, false},
        {"10 fps for a whole window", {{0, 0, 0}, {1, 10, 0}, {2, 20, 0}}, 10, 0, true},
        {"10 fps, too short to tell", {{0, 0, 0}, {1, 10, 0}}, 10, 0, false},
        {"a slow start, then 30", {{0, 0, 0}, {1, 5, 0}, {2, 35, 0}, {3, 65, 0}, {4, 95, 0}}, 30, 0, false},
        {"drops counted from the first sample", {{0, 0, 40}, {1, 30, 41}, {2, 60, 42}}, 30, 2, false},
        {"a burst of drops warns at once", {{0, 0, 0}, {0.5, 10, 6}}, 20, 6, true},
        {"old drops leave the window", {{0, 0, 0}, {1, 25, 10}, {3, 85, 10}, {5, 145, 10}}, 30, 10, false},
        {"counts that go down start again", {{0, 500, 50}, {1, 530, 50}, {2, 0, 0}, {3, 30, 1}}, 30, 1, false},
    };
    for (const Case& c : cases) {
        // A new pace for each case, since samples add up from one add() to the next.
        FramePace pace;
        for (const Sample& s : c.samples)
            pace.add(s.seconds, s.sent, s.dropped);
        EXPECT_NEAR(pace.framesPerSecond(), c.fps, 1e-9) << c.name;
        EXPECT_EQ(pace.dropped(), c.dropped) << c.name;
        EXPECT_EQ(pace.isFallingBehind(30), c.behind) << c.name;
    }
}

// Counts what the stream sends.
class CountingTransport : public StreamTransport {
public:
    void sendFormat(const StreamFormat&) override {}
    void send(EncodedPacket) override {}
    TransportHealth health() const override { return {}; }
};

// A picture that takes 100 ms to make, every frame: the mixer can make at
// most a third of the frames it should at 30 frames a second.
class SlowObject : public test::ImageObject {
public:
    using ImageObject::ImageObject;

protected:
    std::optional<ScreenImage> makeImage(GpuContext& context) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        invalidateLayout(); // asked again at the next frame
        return ImageObject::makeImage(context);
    }
};

TEST(FramePaceTest, AStreamOfAMixerThatCannotKeepUpFallsBehindWithItsDropsCounted)
{
    MediaMixer mixer;
    mixer.setFrameRate(30);
    mixer.setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
    QImage image(64, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    // The lambda borrows `mixer` and `image` by reference, so they must outlive its run. The wait
    // also puts the slow picture on the screen before the mixer starts.
    mixer.screenActor()
        .run([&] {
            mixer.screen().setSize({64, 36});
            mixer.screen().addChild(std::make_shared<SlowObject>(image));
        })
        .waitForFinished();
    auto stream = std::make_shared<LiveStream>();
    LiveVideoSettings video;
    video.size = QSize(64, 36);
    video.bitRate = 100'000;
    video.expectedFrameRate = 30;
    stream->setVideoSettings(video);
    stream->setTransport(std::make_shared<CountingTransport>());
    mixer.addOutput(stream);

    // The live ticker's work: the counts sampled four times a second.
    FramePace pace;
    const auto start = std::chrono::steady_clock::now();
    mixer.start();
    // Twelve samples from 0 to 2.75 s, longer than the two seconds after which the table above has
    // a slow pace count as behind.
    for (int tick = 0; tick <= 11; ++tick) {
        // Waking at absolute times keeps one late wake-up from pushing back the samples after it.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(250 * tick));
        const LiveStream::PictureCounts pictures = stream->pictureCounts();
        // The time is measured rather than taken as 250 ms times the tick, so that a late wake-up
        // does not falsify the rate.
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pace.add(now, pictures.encoded,
                 mixer.statistics().framesDropped + pictures.droppedByEncoder + pictures.droppedByConnection);
    }
    mixer.stop();
    mixer.removeOutput(stream);

    EXPECT_GT(pace.framesPerSecond(), 0) << "the frames that were made went out";
    EXPECT_LE(pace.framesPerSecond(), 11) << "a frame takes at least 100 ms";
    // 2.75 s hold about 82 ticks, of which at most some 28 can give a frame at 100 ms each. That
    // leaves over 50 drops, so 20 has room for a slow start.
    EXPECT_GT(pace.dropped(), 20) << "two of every three ticks give no frame";
    EXPECT_TRUE(pace.isFallingBehind(30));
}

} // namespace
} // namespace olvo
