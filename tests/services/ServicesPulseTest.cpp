// The PulseAudio server the audio tests use: the sinks "desktop" (default)
// and "virtual_mic", whose monitor is the default source
// "virtual_microphone", so that what a test plays into virtual_mic is what a
// microphone capture hears.
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace olvo::test {
namespace {

constexpr int kRate = 48000;

// Takes the second tab-separated field of each line, where pactl's short listings keep the name.
// The piece after the last newline has a single field and is skipped.
QStringList namesIn(const QByteArray& shortListing)
{
    QStringList names;
    for (const QByteArray& line : shortListing.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1)
            names << QString::fromUtf8(fields[1]);
    }
    return names;
}

// Two bytes a sample in the machine's byte order, which matches s16le on little-endian hardware.
// Half a second gives 24,000 samples or 48,000 bytes; at 1000 Hz one wave spans 48 samples. The
// amplitude of 16000 is about half of full scale, so nothing clips.
QByteArray sineS16Mono(double seconds, double frequency)
{
    const int count = static_cast<int>(seconds * kRate);
    QByteArray data(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const auto sample =
            static_cast<int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * frequency * i / kRate));
        std::memcpy(data.data() + 2 * i, &sample, 2);
    }
    return data;
}

int peakOf(const QByteArray& s16)
{
    // Widening to int before taking the absolute value keeps -32768 representable. An odd byte at
    // the end, left by a recording cut inside a sample, is ignored.
    int peak = 0;
    for (qsizetype i = 0; i + 1 < s16.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, s16.constData() + i, 2);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

class ServicesPulse : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so missing variables are reported
    // once and not as a string of failed commands.
    void SetUp() override { ASSERT_TRUE(haveServiceVariables("pulse", {"PULSE_SERVER"})); }
};

TEST_F(ServicesPulse, ListsTheNullSinksAndTheirSources)
{
    const ToolRun sinks = runTool("pactl", {"list", "short", "sinks"});
    ASSERT_TRUE(sinks.succeeded()) << sinks.describe();
    EXPECT_TRUE(namesIn(sinks.out).contains("desktop")) << sinks.out.constData();
    EXPECT_TRUE(namesIn(sinks.out).contains("virtual_mic")) << sinks.out.constData();

    const ToolRun sources = runTool("pactl", {"list", "short", "sources"});
    ASSERT_TRUE(sources.succeeded()) << sources.describe();
    EXPECT_TRUE(namesIn(sources.out).contains("desktop.monitor")) << sources.out.constData();
    EXPECT_TRUE(namesIn(sources.out).contains("virtual_microphone")) << sources.out.constData();
}

TEST_F(ServicesPulse, DefaultsAreDesktopAndVirtualMicrophone)
{
    const ToolRun sink = runTool("pactl", {"get-default-sink"});
    ASSERT_TRUE(sink.succeeded()) << sink.describe();
    // pactl ends its answer with a newline, hence the trimming.
    EXPECT_EQ(sink.out.trimmed(), "desktop");

    const ToolRun source = runTool("pactl", {"get-default-source"});
    ASSERT_TRUE(source.succeeded()) << source.describe();
    EXPECT_EQ(source.out.trimmed(), "virtual_microphone");
}

TEST_F(ServicesPulse, SoundPlayedIntoVirtualMicReachesVirtualMicrophone)
{
    // Player and recorder share these options: with no header in raw data, both ends must agree on
    // format, rate and channels beforehand.
    const QStringList format{"--raw", "--format=s16le", QString("--rate=%1").arg(kRate), "--channels=1"};
    QProcess recorder;
    recorder.start("parec", QStringList{"--device=virtual_microphone", "--latency-msec=20"} + format);
    // The recorder is started ahead of the player so that it has a chance to catch the tone from
    // its beginning.
    ASSERT_TRUE(recorder.waitForStarted(10000));

    QProcess player;
    player.start("pacat", QStringList{"--playback", "--device=virtual_mic", "--latency-msec=50"} + format);
    ASSERT_TRUE(player.waitForStarted(10000));
    player.write(sineS16Mono(0.5, 1000.0));
    // End of input tells pacat to play out what it has and exit. Left open, it would wait for more
    // and the loop below would run to its limit.
    player.closeWriteChannel();

    QByteArray recorded;
    QElapsedTimer clock;
    clock.start();
    // No event loop runs here, so the waiting calls do the work of moving data. The zero wait on
    // the player passes on its pending input and notices its exit; without it the state would stay
    // Running.
    while (player.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
        recorder.waitForReadyRead(20);
        recorded += recorder.readAllStandardOutput();
        player.waitForFinished(0);
    }
    // Whatever was still on its way from the server.
    for (int i = 0; i < 10; ++i) {
        recorder.waitForReadyRead(20);
        recorded += recorder.readAllStandardOutput();
    }
    // parec records until it is stopped. Output that arrives while it shuts down is collected once
    // more below.
    recorder.terminate();
    recorder.waitForFinished(5000);
    recorded += recorder.readAllStandardOutput();

    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().constData();
    // 48000 / 10 * 2 is 9600 bytes, a tenth of a second: far less than was played, to allow for a
    // late start of the capture.
    ASSERT_GT(recorded.size(), kRate / 10 * 2) << "hardly anything recorded";
    // Half of the generated amplitude: silence stays far below it, while some loss of volume is
    // allowed.
    EXPECT_GT(peakOf(recorded), 8000) << "the tone did not arrive at virtual_microphone";
}

} // namespace
} // namespace olvo::test
