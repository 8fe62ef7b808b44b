#include "platform/livekit/AdaptiveBitRateStrategy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvo {
namespace {

// One poll: the transport's state and the bit rate the strategy should
// answer with (the encoder then runs at that rate for the next poll).
struct Poll {
    double queuedSeconds = 0;
    int64_t droppedFrames = 0; // cumulative, as the transport counts
    int64_t expected = 0;
};

struct Sequence {
    std::string name;
    int64_t maxBitRate = 0;
    int64_t startBitRate = 0;
    std::vector<Poll> polls;
};

class AdaptiveBitRateSequences : public testing::TestWithParam<Sequence> {};

TEST_P(AdaptiveBitRateSequences, FollowsTheConnection)
{
    const Sequence& sequence = GetParam();
    AdaptiveBitRateStrategy strategy(sequence.maxBitRate);
    int64_t bitRate = sequence.startBitRate;
    for (std::size_t i = 0; i < sequence.polls.size(); ++i) {
        const Poll& poll = sequence.polls[i];
        TransportHealth health;
        health.queuedSeconds = poll.queuedSeconds;
        health.queuedBytes = int64_t(poll.queuedSeconds * 100'000);
        health.droppedFrames = poll.droppedFrames;
        bitRate = strategy.adjust(health, bitRate);
        EXPECT_EQ(bitRate, poll.expected) << "poll " << i;
        EXPECT_LE(bitRate, sequence.maxBitRate) << "poll " << i;
        EXPECT_GE(bitRate, strategy.minBitRate()) << "poll " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AdaptiveBitRateSequences,
    testing::Values(
        // A healthy connection at the maximum stays there.
        Sequence{"steadyAtMaximum", 2'500'000, 2'500'000,
            {{0, 0, 2'500'000}, {0.05, 0, 2'500'000}, {0, 0, 2'500'000}, {0, 0, 2'500'000}, {0, 0, 2'500'000},
                {0, 0, 2'500'000}, {0, 0, 2'500'000}}},
        // Drops counted before the first poll are not the strategy's; new
        // drops cut to 70 % each poll, a shrinking backlog holds, then five
        // calm polls per step of a tenth of the maximum back up.
        Sequence{"dropsThenRecovery", 2'000'000, 2'000'000,
            {{0, 40, 2'000'000}, {0.8, 45, 1'400'000}, {1.2, 52, 980'000}, {0.9, 52, 980'000}, {0.3, 52, 980'000},
                {0, 52, 980'000}, {0, 52, 980'000}, {0, 52, 980'000}, {0, 52, 980'000}, {0, 52, 1'180'000},
                {0, 52, 1'180'000}, {0, 52, 1'180'000}, {0, 52, 1'180'000}, {0, 52, 1'180'000}, {0, 52, 1'380'000}}},
        // A backlog that keeps growing without drops lowers by 15 % a poll;
        // one that shrinks or stays under half a second does not.
        Sequence{"growingBacklog", 4'500'000, 4'500'000,
            {{0.6, 0, 3'825'000}, {0.7, 0, 3'251'250}, {0.7, 0, 2'763'563}, {0.6, 0, 2'763'563}, {0.4, 0, 2'763'563},
                {0.45, 0, 2'763'563}}},
        // A calm poll in between that is not empty enough restarts the count.
        Sequence{"calmCountRestarts", 1'000'000, 500'000,
            {{0, 0, 500'000}, {0, 0, 500'000}, {0, 0, 500'000}, {0, 0, 500'000}, {0.2, 0, 500'000},
                {0, 0, 500'000}, {0, 0, 500'000}, {0, 0, 500'000}, {0, 0, 500'000}, {0, 0, 600'000}}},
        // Never below the floor: a tenth of the maximum.
        Sequence{"floor", 3'000'000, 400'000,
            {{0, 0, 400'000}, {2, 10, 300'000}, {3, 20, 300'000}, {4, 30, 300'000}}},
        // A low maximum: the floor is 100 kbit/s, and the rise stops at the maximum.
        Sequence{"lowMaximum", 150'000, 140'000,
            {{0, 0, 140'000}, {0, 0, 140'000}, {0, 0, 140'000}, {0, 0, 140'000}, {0, 0, 150'000}, {0, 0, 150'000},
                {1, 3, 105'000}, {1.5, 9, 100'000}}},
        // An encoder that runs above the maximum (set before the strategy came)
        // is brought down to it at once.
        Sequence{"startAboveMaximum", 1'200'000, 2'500'000, {{0, 0, 1'200'000}, {0, 0, 1'200'000}}}),
    [](const testing::TestParamInfo<Sequence>& info) { return info.param.name; });

TEST(AdaptiveBitRateStrategy, FloorIsATenthOfTheMaximumButAtLeast100Kbits)
{
    EXPECT_EQ(AdaptiveBitRateStrategy(4'500'000).minBitRate(), 450'000);
    EXPECT_EQ(AdaptiveBitRateStrategy(1'200'000).minBitRate(), 120'000);
    EXPECT_EQ(AdaptiveBitRateStrategy(500'000).minBitRate(), 100'000);
    EXPECT_EQ(AdaptiveBitRateStrategy(60'000).minBitRate(), 60'000);
}

} // namespace
} // namespace olvo
