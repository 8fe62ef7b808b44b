/*
 * Checks a ring buffer of interleaved float frames, first on one thread and then between a
 * producer and a consumer thread. The samples are rising numbers, so a lost, repeated or swapped
 * sample shows up as a wrong value. Capacities and counts are in frames, while the vectors hold
 * frames times channels samples.
 */
#include "platform/audio/AudioRingBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace olvo {
namespace {

// Numbers the samples, not the frames: 6 frames of 2 channels from 0 give 0 to 11, and the third
// frame is {4, 5}.
std::vector<float> counting(std::size_t frames, int channels, float start)
{
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = start + static_cast<float>(i);
    return out;
}

TEST(AudioRingBuffer, TakesWhatFitsAndGivesWhatIsThere)
{
    AudioRingBuffer ring(4, 2);
    const std::vector<float> six = counting(6, 2, 0);
    EXPECT_EQ(ring.write(six.data(), 6), 4u);
    EXPECT_EQ(ring.readableFrames(), 4u);
    EXPECT_EQ(ring.writableFrames(), 0u);

    // The -1 filling occurs nowhere in the data, so it marks untouched places: 4 frames of 2
    // channels fill out[0] to out[7].
    std::vector<float> out(12, -1.0f);
    EXPECT_EQ(ring.read(out.data(), 6), 4u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 8), std::vector<float>(six.begin(), six.begin() + 8));
    EXPECT_EQ(out[8], -1.0f) << "nothing written past what was read";
    EXPECT_EQ(ring.read(out.data(), 1), 0u);
}

TEST(AudioRingBuffer, KeepsOrderAcrossTheWrap)
{
    AudioRingBuffer ring(5, 1);
    std::vector<float> out(5);
    const std::vector<float> a = counting(3, 1, 0);
    const std::vector<float> b = counting(4, 1, 3);
    ring.write(a.data(), 3);
    ring.read(out.data(), 2);           // 2 left: {2}
    EXPECT_EQ(ring.write(b.data(), 4), 4u); // wraps: {2, 3, 4, 5, 6}
    ASSERT_EQ(ring.read(out.data(), 5), 5u);
    EXPECT_EQ(out, (std::vector<float>{2, 3, 4, 5, 6}));
}

TEST(AudioRingBuffer, ClearDropsWhatIsQueued)
{
    AudioRingBuffer ring(8, 1);
    const std::vector<float> data = counting(6, 1, 0);
    ring.write(data.data(), 6);
    ring.clear();
    EXPECT_EQ(ring.readableFrames(), 0u);
    EXPECT_EQ(ring.writableFrames(), 8u);
    // Queues the value 5 rather than the first one, so that a leftover 0 from before clear() would
    // be noticed.
    ring.write(data.data() + 5, 1);
    float out = -1;
    EXPECT_EQ(ring.read(&out, 1), 1u);
    EXPECT_EQ(out, 5.0f);
}

TEST(AudioRingBuffer, CarriesAStreamBetweenTwoThreadsIntact)
{
    // Sample values stay below 2^24, up to which a float holds every whole number exactly, so they
    // can be compared with ==.
    constexpr std::size_t kTotal = 200000;
    AudioRingBuffer ring(256, 2);
    std::thread producer([&] {
        std::size_t sent = 0;
        std::vector<float> block(2 * 100);
        while (sent < kTotal) {
            const std::size_t n = std::min<std::size_t>(100, kTotal - sent);
            for (std::size_t i = 0; i < n; ++i) {
                block[2 * i] = static_cast<float>(sent + i);
                block[2 * i + 1] = -static_cast<float>(sent + i);
            }
            std::size_t done = 0;
            // A full ring takes only part of the block, or nothing; the loop offers the rest again
            // until the reader has made room.
            while (done < n)
                done += ring.write(block.data() + 2 * done, n - done);
            sent += n;
        }
    });
    std::size_t received = 0;
    bool intact = true;
    // Reading 77 frames against blocks of 100 in a ring of 256 makes the wrap fall at changing
    // places within the blocks.
    std::vector<float> block(2 * 77);
    while (received < kTotal) {
        const std::size_t got = ring.read(block.data(), 77);
        for (std::size_t i = 0; i < got; ++i) {
            intact = intact && block[2 * i] == static_cast<float>(received + i)
                     && block[2 * i + 1] == -static_cast<float>(received + i);
        }
        received += got;
    }
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(ring.readableFrames(), 0u);
}

} // namespace
} // namespace olvo
