#include "platform/livekit/AudioTimeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace olvo {
namespace {

using namespace livekit_detail;

// Chunks of a mono timeline at 1000 Hz (a sample a millisecond), each
// sample holding its chunk's number, so the laid-out samples tell where
// each chunk went (0: silence).
struct Chunk {
    double seconds = 0;
    std::size_t frames = 0;
};

struct Case {
    const char* name;
    std::optional<double> start;
    std::vector<Chunk> chunks;
    std::vector<float> expected;
    double expectedStart = 0;
};

class AudioTimelines : public testing::TestWithParam<Case> {};

TEST_P(AudioTimelines, LaysChunksOnTheClock)
{
    const Case& c = GetParam();
    AudioTimeline timeline(1000, 1, 0.0025);
    if (c.start)
        timeline.setStart(*c.start);
    std::vector<float> out;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        const std::vector<float> samples(c.chunks[i].frames, float(i + 1));
        timeline.place(samples.data(), samples.size(), c.chunks[i].seconds, out);
    }
    EXPECT_EQ(out, c.expected);
    EXPECT_DOUBLE_EQ(timeline.start(), c.expectedStart);
    EXPECT_EQ(timeline.frames(), int64_t(out.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, AudioTimelines,
    testing::Values(
        // End to end, and a small jitter within the tolerance changes nothing.
        Case{"contiguous", std::nullopt, {{0.010, 3}, {0.013, 2}, {0.0162, 2}}, {1, 1, 1, 2, 2, 3, 3}, 0.010},
        // A chunk missing in between becomes silence.
        Case{"gap", std::nullopt, {{0, 2}, {0.005, 2}}, {1, 1, 0, 0, 0, 2, 2}, 0},
        // A chunk that overlaps what is laid down loses its overlap.
        Case{"overlap", std::nullopt, {{0, 4}, {0.001, 5}}, {1, 1, 1, 1, 2, 2}, 0},
        // A fixed start: silence up to the first chunk, and what lies before
        // the start is cut off.
        Case{"fixedStartLateChunk", 0.0, {{0.004, 2}}, {0, 0, 0, 0, 1, 1}, 0},
        Case{"fixedStartEarlyChunk", 0.0, {{-0.003, 5}}, {1, 1}, 0},
        // Without a fixed start, the clock starts at the first chunk, not before 0.
        Case{"startNotBeforeZero", std::nullopt, {{-0.003, 5}}, {1, 1}, 0}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace olvo
