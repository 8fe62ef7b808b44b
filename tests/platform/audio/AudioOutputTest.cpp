// Playback on the test server: the clock follows what is audible.
#include "platform/audio/AudioOutput.h"

#include "platform/audio/AudioConnection.h"
#include "platform/audio/PulseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using Wall = std::chrono::steady_clock;

double since(Wall::time_point t)
{
    return std::chrono::duration<double>(Wall::now() - t).count();
}

double between(Wall::time_point a, Wall::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A clock reading with the wall times just before and after it.
struct Reading {
    Wall::time_point before;
    double value;
    Wall::time_point after;
};

Reading read(const AudioOutput& output)
{
    const Wall::time_point before = Wall::now();
    const double value = output.clock();
    return {before, value, Wall::now()};
}

// Between two readings the clock moved by the wall time that passed, give or
// take `tolerance` (the wall time itself is known only between bounds).
void expectRealRate(const Reading& a, const Reading& b, double tolerance = 0.03)
{
    const double moved = b.value - a.value;
    EXPECT_GE(moved, between(a.after, b.before) - tolerance) << "the clock runs slow";
    EXPECT_LE(moved, between(a.before, b.after) + tolerance) << "the clock runs fast";
}

class AudioOutputTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::havePulseServer()); }

    // A roomy latency: the tests measure the clock, and other tests load the
    // machine at the same time; an underrun would stall the clock (rightly).
    static AudioOutput::Options options(const QString& streamName, const QString& device = {})
    {
        AudioOutput::Options o;
        o.streamName = streamName;
        o.device = device;
        o.latency = 0.15;
        return o;
    }

    // Waits until the clock has moved 50 ms past `from` (past the moment
    // the sound sets in); returns how long that took.
    static double secondsUntilMoving(const AudioOutput& output, double from)
    {
        const Wall::time_point wall = Wall::now();
        EXPECT_TRUE(test::waitFor([&] { return output.clock() > from + 0.05; }, 3)) << "the clock does not move";
        return since(wall);
    }

    // Starts the output and waits until its sound plays steadily. A null
    // sink that sat idle has rendered up to 2 s of silence ahead and cannot
    // take it back: a new stream's samples wait behind it, and the clock,
    // which follows what is audible, waits with them.
    static void startAudible(AudioOutput& output)
    {
        const double from = output.clock();
        output.start();
        ASSERT_TRUE(test::waitFor([&] { return output.clock() > from + 0.25; }, 4)) << "the clock does not move";
    }
};

TEST_F(AudioOutputTest, ClockAdvancesAtRealRateAndStandsWhilePaused)
{
    test::ToneSource tone(440, 0.2, 48000, 2);
    AudioOutput output(options("olvo-test-clock"), tone.source());
    ASSERT_TRUE(output.hasDevice()) << output.deviceError().toStdString();
    EXPECT_EQ(output.clock(), 0.0) << "a new output stands at 0";
    EXPECT_TRUE(test::waitFor([&] { return tone.lastEnd() > 0; }, 2)) << "the first samples are queued before start";

    startAudible(output);
    const double latency = output.latency();
    EXPECT_GT(latency, 0.0);
    EXPECT_LT(latency, 0.5);

    const Reading begin = read(output);
    std::this_thread::sleep_for(1s);
    expectRealRate(begin, read(output));
    EXPECT_LE(output.clock(), tone.lastEnd() + 1e-9) << "nothing is audible before it was written";

    output.pause();
    EXPECT_FALSE(output.isPlaying());
    const double paused = output.clock();
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(output.clock(), paused, 0.005) << "the clock stands while paused";

    output.start();
    EXPECT_LT(secondsUntilMoving(output, paused), 0.6);
    const Reading resumed = read(output);
    std::this_thread::sleep_for(300ms);
    expectRealRate(resumed, read(output));

    // Playing resumed with the media from the paused point on.
    const std::vector<test::ToneSource::Request> requests = tone.requests();
    const auto resumedRun = std::find_if(requests.begin(), requests.end(),
                                         [&](const test::ToneSource::Request& r) { return r.mediaTime == paused; });
    EXPECT_NE(resumedRun, requests.end()) << "the source was not asked for the media from " << paused;
}

TEST_F(AudioOutputTest, FlushStartsAgainFromTheNewMediaTime)
{
    test::ToneSource tone(440, 0.2, 48000, 2);
    AudioOutput output(options("olvo-test-flush"), tone.source());
    ASSERT_TRUE(output.hasDevice()) << output.deviceError().toStdString();
    startAudible(output);

    // A seek while playing: the clock stands at the new time until the new
    // media is audible, a moment later, then runs from there.
    output.flush(10.0);
    EXPECT_NEAR(output.clock(), 10.0, 1e-9);
    EXPECT_LT(secondsUntilMoving(output, 10.0), 0.6);
    const Reading sought = read(output);
    std::this_thread::sleep_for(400ms);
    expectRealRate(sought, read(output));

    // A seek while paused: the clock stands at the new time until start.
    output.pause();
    const double pausedAt = output.clock();
    output.flush(3.25);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(output.clock(), 3.25);
    output.start();
    EXPECT_LT(secondsUntilMoving(output, 3.25), 0.6);
    const Reading started = read(output);
    std::this_thread::sleep_for(400ms);
    expectRealRate(started, read(output));

    // After each flush the source was asked for one continuous run from the
    // new time (the pause queues again from where it stopped).
    const std::vector<test::ToneSource::Request> requests = tone.requests();
    std::vector<double> runs;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const bool continues =
            i > 0 && std::abs(requests[i].mediaTime - (requests[i - 1].mediaTime + requests[i - 1].frames / 48000.0)) < 1e-9;
        if (!continues)
            runs.push_back(requests[i].mediaTime);
    }
    // (The server may not have asked for data between the pause and the
    // flush that followed it.)
    ASSERT_GE(runs.size(), 3u);
    ASSERT_LE(runs.size(), 4u);
    EXPECT_EQ(runs.front(), 0.0);
    EXPECT_EQ(runs[1], 10.0);
    if (runs.size() == 4) {
        EXPECT_EQ(runs[2], pausedAt);
    }
    EXPECT_EQ(runs.back(), 3.25);
}

TEST_F(AudioOutputTest, TwoOutputsShareOneConnection)
{
    const auto connection = AudioConnection::connect();
    test::ToneSource a(300, 0.1, 48000, 2);
    test::ToneSource b(500, 0.1, 44100, 1);
    AudioOutput::Options first = options("olvo-test-shared-a");
    first.connection = connection;
    AudioOutput::Options second = options("olvo-test-shared-b", "virtual_mic");
    second.connection = connection;
    second.sampleRate = 44100;
    second.channels = 1;
    auto one = std::make_unique<AudioOutput>(first, a.source());
    AudioOutput two(second, b.source());
    ASSERT_TRUE(one->hasDevice());
    ASSERT_TRUE(two.hasDevice());
    one->start();
    startAudible(two);
    one.reset();
    const double before = two.clock();
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(two.clock(), before + 0.1) << "the other output plays on";
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(AudioOutputTest, AMissingSinkPlaysSilentlyOnTheMonotonicClock)
{
    test::ToneSource tone(440, 0.2, 48000, 2);
    AudioOutput output(options("olvo-test-missing", "no_such_sink"), tone.source());
    EXPECT_FALSE(output.hasDevice());
    EXPECT_TRUE(output.deviceError().contains("does not exist")) << output.deviceError().toStdString();
    const Reading stopped = read(output);
    output.start();
    std::this_thread::sleep_for(200ms);
    expectRealRate(stopped, read(output), 0.005);
}

TEST_F(AudioOutputTest, WhenTheServerGoesAwayTheOutputTurnsSilentAndTheClockRunsOn)
{
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    test::ToneSource tone(440, 0.2, 48000, 2);
    AudioOutput output(options("olvo-test-server-gone"), tone.source());
    ASSERT_TRUE(output.hasDevice()) << output.deviceError().toStdString();
    startAudible(output);
    std::this_thread::sleep_for(200ms);

    server.kill();
    ASSERT_TRUE(test::waitFor([&] { return !output.hasDevice(); }, 3)) << "the output did not notice";
    EXPECT_FALSE(output.deviceError().isEmpty());

    const Reading lost = read(output);
    EXPECT_GT(lost.value, 0.2);
    std::this_thread::sleep_for(200ms);
    expectRealRate(lost, read(output), 0.005); // on the monotonic clock now
    output.pause();
    const double paused = output.clock();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(output.clock(), paused);
}

} // namespace
} // namespace olvo
