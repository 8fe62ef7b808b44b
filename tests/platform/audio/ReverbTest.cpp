/*
 * Feeds a single impulse through the reverb and judges what comes back. Each test gets a fully wet
 * response from impulseResponse, takes channels out of it and measures their energy or, through
 * measuredDecay, the decay time. The bounds are wide where a tail varies and exact where the
 * buffer must be silent or keep its length.
 */
#include "platform/audio/Reverb.h"

#include "platform/audio/AudioTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace olvo {
namespace {

using test::impulseBuffer;

constexpr int kReverbRate = 48000;

AudioBuffer impulseResponse(const ReverbOptions& options, double seconds, int channels = 1)
{
    AudioBuffer buffer = impulseBuffer(seconds, 0.0, kReverbRate, channels);
    ReverbOptions wetOnly = options;
    // Fully wet whatever the caller chose: a dry impulse left in the response would distort the
    // decay and sound before the pre-delay.
    wetOnly.mix = 1;
    applyReverb(buffer, wetOnly);
    return buffer;
}

// The time to fall by 60 dB, from Schroeder's backward-integrated energy
// between -5 and -25 dB.
double measuredDecay(const std::vector<float>& response)
{
    // remaining[i] is the energy from sample i to the end, so it never rises with i and the first
    // index at or under a level marks the time. The extra last element stays 0 to start the sum.
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (std::size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + static_cast<double>(response[i]) * response[i];
    const double total = remaining[0];
    const auto timeAt = [&](double decibels) {
        const double level = total * std::pow(10.0, decibels / 10.0);
        for (std::size_t i = 0; i < response.size(); ++i)
            if (remaining[i] <= level)
                return static_cast<double>(i) / kReverbRate;
        return static_cast<double>(response.size()) / kReverbRate;
    };
    // The 20 dB between the two points are a third of 60 dB: a 2 s decay passes them near 0.167 s
    // and 0.833 s, and 3 × 0.667 gives the 2 s back.
    return 3.0 * (timeAt(-25) - timeAt(-5));
}

double energyOf(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return sum;
}

TEST(Reverb, TailFallsBySixtyDecibelsInTheDecayTime)
{
    for (double decay : {0.8, 2.5}) {
        ReverbOptions options;
        options.decaySeconds = decay;
        options.damping = 0;
        const std::vector<float> response = test::channelOf(impulseResponse(options, decay * 1.6));
        EXPECT_NEAR(measuredDecay(response) / decay, 1.0, 0.15) << decay << " s";
        EXPECT_NEAR(energyOf(response), 1.0, 0.5) << "the tail carries about the impulse's energy";
    }
}

TEST(Reverb, CathedralRingsLongerThanTheHall)
{
    const double hall = measuredDecay(test::channelOf(impulseResponse(ReverbOptions::largeHall(), 4.0)));
    const double cathedral = measuredDecay(test::channelOf(impulseResponse(ReverbOptions::cathedral(), 4.0)));
    EXPECT_GT(hall, 1.0);
    EXPECT_GT(cathedral, 1.8 * hall);
}

TEST(Reverb, WaitsForThePreDelayAndKeepsTheLength)
{
    ReverbOptions options = ReverbOptions::largeHall();
    options.preDelaySeconds = 0.1;
    const AudioBuffer response = impulseResponse(options, 0.5, 2);
    EXPECT_EQ(response.frames(), static_cast<std::size_t>(kReverbRate / 2));
    EXPECT_EQ(energyOf(test::channelOf(response, 0, 0, 0.1)), 0.0) << "nothing before the pre-delay";
    EXPECT_GT(energyOf(test::channelOf(response, 0, 0.1, 0.5)), 0.01);
    // The channels are detuned from each other: a mono source comes out wide.
    EXPECT_NE(test::channelOf(response, 0), test::channelOf(response, 1));
    // The ratio may lie between 0.5 and 1.5: the channels differ in detail, but neither is much
    // louder.
    EXPECT_NEAR(energyOf(test::channelOf(response, 1)) / energyOf(test::channelOf(response, 0)), 1.0, 0.5);
}

} // namespace
} // namespace olvo
