/*
 * Checks how sound samples become the level shown for the microphone. Samples are built by
 * signal() and either measured directly or handed to a meter as mixer buffers. A measured value is
 * queued to the meter's thread, smoothed against the level before it and announced when the level
 * changes. Tests of the queued path therefore run the event loop before they read the level, while
 * those that call update() read it straight away.
 */
#include "streaming/session/AudioLevelMeter.h"

#include "streaming/session/MicLevel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <cmath>
#include <vector>

namespace olvo {
namespace {

using live::AudioLevelMeter;
using namespace std::chrono_literals;

// Interleaved stereo with the same sample in both channels, so the array holds two floats per
// frame. The plain function pointer takes lambdas without captures.
std::vector<float> signal(std::size_t frames, float (*sample)(std::size_t))
{
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = sample(i);
    return samples;
}

TEST(LiveAudioLevelMeter, MeasuresFourTimesTheRmsCappedAtOne)
{
    const auto square = signal(480, [](std::size_t i) { return i % 2 ? 1.0f : -1.0f; });
    // 4800 frames hold 44 whole periods, so the RMS is about 0.707; four times that is 2.83, which
    // the cap brings down to 1.
    const auto sine = signal(4800, [](std::size_t i) { return float(std::sin(2 * M_PI * 440 * double(i) / 48000)); });
    const auto quiet = signal(480, [](std::size_t i) { return i % 2 ? 0.1f : -0.1f; });
    EXPECT_DOUBLE_EQ(*AudioLevelMeter::measure(square.data(), 480, 2), 1);
    EXPECT_DOUBLE_EQ(*AudioLevelMeter::measure(sine.data(), 4800, 2), 1);
    EXPECT_NEAR(*AudioLevelMeter::measure(quiet.data(), 480, 2), 0.4, 1e-5); // summed in single precision
    EXPECT_FALSE(AudioLevelMeter::measure(square.data(), 0, 2));
    EXPECT_FALSE(AudioLevelMeter::measure(square.data(), 480, 0));
    EXPECT_FALSE(AudioLevelMeter::measure(nullptr, 480, 2));
}

TEST(LiveAudioLevelMeter, RisesFastFallsSlowlyAndDropsValuesThatComeTooSoon)
{
    AudioLevelMeter meter;
    QSignalSpy changes(&meter, &AudioLevelMeter::levelChanged);
    const auto t0 = AudioLevelMeter::Clock::now();
    meter.update(1, t0);
    EXPECT_DOUBLE_EQ(meter.level(), 0.6);
    meter.update(0, t0 + 30ms); // dropped: not stored, averaged or queued
    EXPECT_DOUBLE_EQ(meter.level(), 0.6);
    EXPECT_EQ(meter.lastUpdate(), t0);
    meter.update(0, t0 + 50ms);
    EXPECT_DOUBLE_EQ(meter.level(), 0.528);
    meter.update(0.528, t0 + 200ms); // holding: no change, nothing announced
    EXPECT_DOUBLE_EQ(meter.level(), 0.528);
    EXPECT_EQ(changes.count(), 2);
    meter.reset();
    EXPECT_EQ(meter.level(), 0);
    EXPECT_FALSE(meter.lastUpdate());
    meter.update(0.5, t0 + 210ms); // applies at once after a reset
    EXPECT_DOUBLE_EQ(meter.level(), 0.3);
}

TEST(LiveAudioLevelMeter, BuffersOfTheMixReachTheLevelOnItsThread)
{
    AudioLevelMeter meter;
    const auto loud = signal(480, [](std::size_t i) { return i % 2 ? 1.0f : -1.0f; });
    meter.mixerAudio(3, loud.data(), 480, 0); // a single track is not the mix
    QCoreApplication::processEvents();
    EXPECT_EQ(meter.level(), 0);
    meter.mixerAudio(255, loud.data(), 480, 0);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(meter.level(), 0.6);
}

TEST(LiveAudioLevelMeter, AValueMeasuredBeforeAResetIsDroppedWhenItArrivesAfterIt)
{
    // The controller resets the meter once it is off the mixer; the last
    // buffers measured may still be on their way to the GUI thread.
    AudioLevelMeter meter;
    const auto loud = signal(480, [](std::size_t i) { return i % 2 ? 1.0f : -1.0f; });
    meter.mixerAudio(255, loud.data(), 480, 0);
    // The reset comes while the value is still queued; running the events first would deliver it
    // and test nothing.
    meter.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(meter.level(), 0);
    // Measured after the reset, a value counts again.
    meter.mixerAudio(255, loud.data(), 480, 0);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(meter.level(), 0.6);
}

TEST(MicLevel, TheIconFillsFromFifteenPercentAndTheMutedBarIsEmpty)
{
    // From some point between 0.02 and 0.03 the fill is 0.15 + 0.85 × level, so 0.5 gives 0.575;
    // levels above 1 count as 1.
    const std::pair<double, double> fills[] = {{0, 0}, {0.02, 0}, {0.03, 0.1755}, {0.5, 0.575}, {1, 1}, {2, 1}};
    for (const auto& [level, fill] : fills)
        EXPECT_NEAR(MicLevel::fillFraction(level), fill, 1e-12) << level;
    EXPECT_EQ(MicLevel::barFillWidth(200, 0.5, false), 100);
    EXPECT_EQ(MicLevel::barFillWidth(200, 0.9, true), 0);
    EXPECT_EQ(MicLevel::barFillWidth(200, 1.5, false), 200);
}

} // namespace
} // namespace olvo
