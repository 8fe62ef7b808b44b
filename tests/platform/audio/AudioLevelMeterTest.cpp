/*
 * Feeds computed samples straight into the level meter, with no audio server involved, and
 * compares the peak and RMS it reports with values worked out by hand. The meter gathers frames
 * over successive process() calls and publishes a reading each time its window is full, so level()
 * lags behind the input until then. Further tests cover 16-bit input, a sample that is not a
 * number, and the conversion to decibels.
 */
#include "platform/audio/AudioLevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace olvo {
namespace {

constexpr int kMeterRate = 48000;

// Interleaved 1 kHz sine with the same value in every channel of a frame. At 48000 a period is 48
// frames, and frame 12 falls exactly on the crest, so the peak equals the amplitude.
std::vector<float> tone(std::size_t frames, int channels, double amplitude)
{
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] =
                static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kMeterRate));
    return out;
}

struct LevelCase {
    std::string name;
    std::vector<float> samples;
    int channels;
    float peak;
    float rms;
};

TEST(AudioLevelMeter, MeasuresPeakAndRmsOfAWindow)
{
    const std::size_t window = 4800; // 0.1 s: a whole number of 1 kHz periods
    // The sign flips every 24 frames, which again makes 1 kHz. Every sample has magnitude 1, so
    // peak and RMS are equal.
    std::vector<float> square(window);
    for (std::size_t i = 0; i < window; ++i)
        square[i] = (i / 24) % 2 ? -1.0f : 1.0f;
    // Left channel silent, right a sine: the meter covers every channel.
    std::vector<float> halfStereo = tone(window, 2, 0.5);
    for (std::size_t i = 0; i < window; ++i)
        halfStereo[2 * i] = 0;

    // In the stereo case the mean square is taken over both channels: (0 + 0.125) / 2 = 0.0625,
    // whose root is 0.25. The peak stays at 0.5, that of the louder channel.
    const std::vector<LevelCase> cases{
        {"silence", std::vector<float>(window, 0.0f), 1, 0.0f, 0.0f},
        {"sine at half scale", tone(window, 1, 0.5), 1, 0.5f, static_cast<float>(0.5 / std::numbers::sqrt2)},
        {"full-scale square", square, 1, 1.0f, 1.0f},
        {"stereo, one channel silent", halfStereo, 2, 0.5f, 0.25f},
    };
    for (const LevelCase& c : cases) {
        AudioLevelMeter meter(window);
        // The window is counted in frames, so the 9600 stereo samples are passed as 4800 frames
        // and fill it exactly once.
        meter.process(c.samples.data(), c.samples.size() / c.channels, c.channels);
        const AudioLevel level = meter.level();
        EXPECT_NEAR(level.peak, c.peak, 1e-3) << c.name;
        EXPECT_NEAR(level.rms, c.rms, 2e-3) << c.name;
    }
}

TEST(AudioLevelMeter, PublishesOnlyCompleteWindows)
{
    AudioLevelMeter meter(1000);
    const std::vector<float> loud = tone(1500, 1, 0.8);
    meter.process(loud.data(), 999, 1);
    EXPECT_EQ(meter.level().peak, 0.0f) << "a partial window is not published";
    // Frame 1000 completes the window, although it arrives in a call of its own.
    meter.process(loud.data() + 999, 1, 1);
    EXPECT_NEAR(meter.level().peak, 0.8f, 1e-3);

    // The next window is quiet: the reading falls once it is complete.
    const std::vector<float> quiet = tone(1000, 1, 0.1);
    meter.process(quiet.data(), 500, 1);
    EXPECT_NEAR(meter.level().peak, 0.8f, 1e-3);
    meter.process(quiet.data() + 500, 500, 1);
    // Half the quiet window changed nothing above. Once full, it replaces the old reading
    // entirely; the peak of 0.8 is not held.
    EXPECT_NEAR(meter.level().peak, 0.1f, 2e-3);

    meter.reset();
    EXPECT_EQ(meter.level().peak, 0.0f);
    EXPECT_EQ(meter.level().rms, 0.0f);
}

TEST(AudioLevelMeter, ReadsSixteenBitSamplesAtTheSameScale)
{
    const std::vector<float> floats = tone(4800, 1, 0.5);
    std::vector<int16_t> ints(floats.size());
    // The crest becomes 16384. Dividing by 32767 or by 32768 gives 0.5 well within the tolerance,
    // so either scale is accepted.
    for (std::size_t i = 0; i < floats.size(); ++i)
        ints[i] = static_cast<int16_t>(std::lround(floats[i] * 32767.0));
    AudioLevelMeter meter(4800);
    meter.process(ints.data(), ints.size(), 1);
    EXPECT_NEAR(meter.level().peak, 0.5f, 1e-3);
    EXPECT_NEAR(meter.level().rms, 0.5f / std::numbers::sqrt2_v<float>, 2e-3);
}

TEST(AudioLevelMeter, CountsANonNumberAsFullScale)
{
    std::vector<float> samples(100, 0.0f);
    // A single NaN among zeros would turn a plain sum of squares into NaN, and a comparison for
    // the maximum could pass over it.
    samples[50] = std::nanf("");
    AudioLevelMeter meter(100);
    meter.process(samples.data(), samples.size(), 1);
    EXPECT_EQ(meter.level().peak, 1.0f);
    EXPECT_TRUE(std::isfinite(meter.level().rms));
}

TEST(AudioLevel, ConvertsToDecibels)
{
    EXPECT_FLOAT_EQ(AudioLevel::toDecibels(1.0f), 0.0f);
    EXPECT_NEAR(AudioLevel::toDecibels(0.5f), -6.0206f, 1e-3);
    // Zero has no finite logarithm, so -120 dB serves as the floor, and NaN gets the same value.
    EXPECT_FLOAT_EQ(AudioLevel::toDecibels(0.0f), -120.0f);
    EXPECT_FLOAT_EQ(AudioLevel::toDecibels(std::nanf("")), -120.0f);
    // Peak first, then RMS. Both use 20 × log10, so 0.1 gives -20 dB and 0.01 gives -40 dB.
    const AudioLevel level{0.1f, 0.01f};
    EXPECT_NEAR(level.peakDecibels(), -20.0f, 1e-3);
    EXPECT_NEAR(level.rmsDecibels(), -40.0f, 1e-3);
}

} // namespace
} // namespace olvo
