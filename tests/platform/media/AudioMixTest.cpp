#include "platform/media/AudioMix.h"

#include "platform/media/MediaTimes.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::at;

struct Probe {
    double time;
    float expected;
};

void expectLevels(const AudioMixInputParameters& p, const std::vector<Probe>& probes)
{
    for (const Probe& probe : probes)
        EXPECT_NEAR(p.volumeAt(at(probe.time)), probe.expected, 1e-5) << "at " << probe.time;
}

TEST(AudioMixTest, FullLevelUntilTheFirstRampThenTheLastLevelHolds)
{
    AudioMixInputParameters p(3);
    expectLevels(p, {{0, 1}, {100, 1}});

    // Keyframes (1 s: 0), (3 s: 1) on an item starting at 10 s.
    p.setVolumeRamp(0, 1, MediaTimeRange::fromSeconds(11, 2));
    expectLevels(p, {{0, 1}, {10.99, 1}, {11, 0}, {12, 0.5}, {12.5, 0.75}, {13, 1}, {20, 1}});
}

TEST(AudioMixTest, ASetLevelHoldsFromItsTime)
{
    AudioMixInputParameters p;
    p.setVolume(0.5f, MediaTime::zero());
    expectLevels(p, {{0, 0.5}, {7, 0.5}});
}

TEST(AudioMixTest, FadesAroundABaseLevel)
{
    // An item on [5, 15) with base 0.8, a 2 s fade in and a 3 s fade out.
    AudioMixInputParameters p;
    p.setVolume(0.8f, MediaTime::zero());
    p.setVolumeRamp(0, 0.8f, MediaTimeRange::fromSeconds(5, 2));
    p.setVolumeRamp(0.8f, 0, MediaTimeRange::fromSeconds(12, 3));
    expectLevels(p, {{2, 0.8}, {5, 0}, {6, 0.4}, {7, 0.8}, {10, 0.8}, {13.5, 0.4}, {15, 0}, {16, 0}});
}

TEST(AudioMixTest, TheLaterRampGovernsWhereRampsOverlap)
{
    AudioMixInputParameters p;
    p.setVolumeRamp(0, 1, MediaTimeRange::fromSeconds(0, 4));
    p.setVolumeRamp(1, 0, MediaTimeRange::fromSeconds(2, 2));
    // Given out of time order: applied in time order.
    p.setVolumeRamp(0.2f, 0.2f, MediaTimeRange::fromSeconds(-1, 0));
    expectLevels(p, {{-2, 1}, {-1, 0.2}, {1, 0.25}, {2, 1}, {3, 0.5}, {5, 0}});

    // Two zero-length ramps at one time: the one set later holds.
    AudioMixInputParameters q;
    q.setVolume(0.3f, at(1));
    q.setVolume(0.6f, at(1));
    expectLevels(q, {{0.5, 1}, {1, 0.6}, {2, 0.6}});
    EXPECT_EQ(q.ramps().size(), 2u);
}

TEST(AudioMixTest, ParametersAreFoundByTrack)
{
    AudioMix mix;
    mix.addInputParameters(AudioMixInputParameters(4));
    AudioMixInputParameters five(5);
    five.setVolume(0.1f, MediaTime::zero());
    mix.addInputParameters(five);
    ASSERT_NE(mix.parameters(5), nullptr);
    EXPECT_NEAR(mix.parameters(5)->volumeAt(1.0), 0.1, 1e-6);
    EXPECT_EQ(mix.parameters(6), nullptr);
    EXPECT_EQ(mix.inputParameters().size(), 2u);
}

} // namespace
} // namespace olvo
