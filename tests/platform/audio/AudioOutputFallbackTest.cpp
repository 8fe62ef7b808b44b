// The audio layer without a sound server: the output turns silent and runs on
// the monotonic clock, connecting and recording fail with a clear error.
#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioError.h"
#include "platform/audio/AudioOutput.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;

// Points the client library at a socket nobody listens on.
class NoSoundServer : public testing::Test {
protected:
    // The fixture only changes the environment, so a test must create its connection, capture or
    // output in its own body, after this has run.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = qgetenv("PULSE_SERVER");
        // Whether the variable was set is kept apart from its value, because qgetenv returns an
        // empty array both for an unset and for an empty variable.
        m_hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
        // The temporary folder is new and nothing creates this socket in it, so connecting fails
        // even on a machine where a sound server is running.
        qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath("no-server")).toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_hadServer)
            qputenv("PULSE_SERVER", m_saved);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    test::TempDir m_dir;
    QByteArray m_saved;
    bool m_hadServer = false;
};

TEST_F(NoSoundServer, ConnectingFailsWithNoServer)
{
    try {
        AudioConnection::connect();
        FAIL() << "connected to a socket that does not exist";
    } catch (const AudioError& error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::noServer) << error.what();
    }
}

TEST_F(NoSoundServer, CaptureFailsInsteadOfRecordingNothing)
{
    try {
        // The constructor itself has to throw: no block is awaited and the consumer does nothing.
        AudioCapture capture({}, [](const AudioCapture::Block&) {});
        FAIL() << "a capture started without a server";
    } catch (const AudioError& error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::noServer) << error.what();
    }
}

TEST_F(NoSoundServer, OutputRunsSilentlyOnTheMonotonicClock)
{
    // Atomic, so the count stays valid even if the source is called from a thread other than the
    // test's.
    std::atomic<int> pulls{0};
    AudioOutput output({}, [&](float*, std::size_t, double) { ++pulls; });
    EXPECT_FALSE(output.hasDevice());
    EXPECT_FALSE(output.deviceError().isEmpty());
    EXPECT_EQ(output.latency(), 0.0);
    EXPECT_EQ(output.clock(), 0.0);

    using Wall = std::chrono::steady_clock;
    const auto between = [](Wall::time_point a, Wall::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    // Each reading must lie between the wall time that surely passed and the
    // wall time that may have passed.
    Wall::time_point before = Wall::now();
    output.start();
    Wall::time_point after = Wall::now();
    EXPECT_TRUE(output.isPlaying());
    std::this_thread::sleep_for(300ms);
    Wall::time_point beforeRead = Wall::now();
    double reading = output.clock();
    Wall::time_point afterRead = Wall::now();
    // The lower bound runs from after start() to before the reading, the upper one from before
    // start() to after it. If the sleep takes 340 ms instead of 300, both bounds grow with it, so
    // a busy machine does not fail the test.
    EXPECT_GE(reading, between(after, beforeRead));
    EXPECT_LE(reading, between(before, afterRead));

    output.pause();
    const double paused = output.clock();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(output.clock(), paused);

    // The output is paused here, so the new time can be compared exactly; the later reading
    // subtracts 12 to be measured against the same kind of bounds as before.
    output.flush(12.0);
    EXPECT_EQ(output.clock(), 12.0);
    before = Wall::now();
    output.start();
    after = Wall::now();
    std::this_thread::sleep_for(100ms);
    beforeRead = Wall::now();
    reading = output.clock() - 12.0;
    afterRead = Wall::now();
    EXPECT_GE(reading, between(after, beforeRead));
    EXPECT_LE(reading, between(before, afterRead));
    // The output is still playing, so the clock may advance between the flush and the reading; the
    // 10 ms leave room for that. A NaN must count as 0, since a clock that took it over would fail
    // this comparison.
    output.flush(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(output.clock(), 0.0, 0.01);
    EXPECT_EQ(pulls, 0) << "nothing is pulled without a device";
}

TEST(AudioOutputOptions, RefusesFormatsItCannotPlay)
{
    const auto make = [](int rate, int channels, double latency) {
        AudioOutput::Options options;
        options.sampleRate = rate;
        options.channels = channels;
        options.latency = latency;
        return options;
    };
    // Each entry breaks one field and keeps the other two at values used elsewhere as valid (48000
    // Hz, 2 channels, 0.05 s), so a refusal can be traced to that field. ADD_FAILURE lets the loop
    // go on to the remaining entries.
    for (const AudioOutput::Options& options :
         {make(0, 2, 0.05), make(1000000, 2, 0.05), make(48000, 0, 0.05), make(48000, 9, 0.05), make(48000, 2, 0),
          make(48000, 2, std::numeric_limits<double>::quiet_NaN())}) {
        try {
            AudioOutput output(options, {});
            ADD_FAILURE() << "accepted " << options.sampleRate << " Hz, " << options.channels << " channels, "
                          << options.latency << " s";
        } catch (const AudioError& error) {
            EXPECT_EQ(error.kind(), AudioError::Kind::invalidFormat);
        }
    }
}

} // namespace
} // namespace olvo
