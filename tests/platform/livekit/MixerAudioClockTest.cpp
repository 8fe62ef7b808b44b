// The mix follows inputs whose clock is not the mixer's, on a simulated
// clock: a feed delivers a 440 Hz tone at its own rate (faster or slower
// than 48 kHz by what a sound card's crystal is off, in chunks that come a
// little late at random), and the mixer mixes each block once it is due.
// The tone in the mix must go on without a step of its phase (a dropped or
// repeated sample) and at the input's pace (so the input's sound neither
// piles up nor runs out).
#include "platform/audio/AudioRingBuffer.h"
#include "platform/livekit/AudioClockFollower.h"
#include "platform/livekit/MixerAudioTracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

namespace olvo {
namespace {

using Clock = MixerAudioTracks::Clock;
using namespace std::chrono_literals;

constexpr int kRate = MixerAudioTracks::sampleRate;
constexpr double kTone = 440;
constexpr double kAmplitude = 0.5;
constexpr std::size_t kBlock = MixerAudioTracks::blockFrames;

struct FeedCase {
    const char* name;
    double ppm;               // the feed's clock against the mixer's
    std::size_t chunk;        // frames a delivery carries
    double seconds;           // how long the feed runs
    double pauseAt = -1;      // a pause of the feed from this second…
    double pauseSeconds = 0;  // …this long (its clock goes on)
    // A stall from this second, this long: the sound made meanwhile comes
    // all at once at its end.
    double stallAt = -1;
    double stallSeconds = 0;
    // The tone is 440 Hz on the feed's own clock (what a microphone hears);
    // otherwise 440 Hz at 48 kHz of its samples.
    bool toneInRealTime = false;
    // The clock swings by this much either side of `ppm`, changing side
    // every swingSeconds.
    double swingPpm = 0;
    double swingSeconds = 0;
};

void PrintTo(const FeedCase& feed, std::ostream* out)
{
    *out << feed.name;
}

// The tone's phase in one block, fitted by least squares.
struct BlockFit {
    double level = 0;
    double phase = 0;
};

BlockFit fitBlock(const std::vector<float>& left, std::size_t first)
{
    const double w = 2 * M_PI * kTone / kRate;
    double cc = 0, ss = 0, cs = 0, rc = 0, rs = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const double c = std::cos(w * double(i));
        const double s = std::sin(w * double(i));
        const double x = left[first + i];
        cc += c * c;
        ss += s * s;
        cs += c * s;
        rc += c * x;
        rs += s * x;
    }
    const double det = cc * ss - cs * cs;
    const double a = (rc * ss - rs * cs) / det;
    const double b = (rs * cc - rc * cs) / det;
    return {std::hypot(a, b), std::atan2(-b, a)};
}

// Runs the feed into track 0 of a mix for `feed.seconds` of simulated time
// and returns the left channel of the track as mixed.
std::vector<float> mixFeed(const FeedCase& feed, MixerAudioTracks& tracks)
{
    const Clock::time_point start = Clock::now();
    tracks.startClock(start);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> lateness(0, 4000); // µs a delivery comes late

    double clock = 0;      // frames the feed's clock has made, with the fraction
    double tonePhase = 0;  // of the tone at frame `made`
    int64_t made = 0;      // frames the feed's clock has made, in whole chunks
    int64_t delivered = 0; // of them, handed over
    std::vector<float> chunk;
    std::vector<float> left;
    int64_t block = 0;
    // Deliveries made but not handed over yet, with their arrival.
    struct Pending {
        std::vector<float> samples;
        Clock::time_point arrival;
    };
    std::vector<Pending> pending;
    const auto total = int64_t(feed.seconds * 1000);
    for (int64_t ms = 0; ms < total + 200; ++ms) {
        const Clock::time_point now = start + std::chrono::milliseconds(ms);
        const double seconds = double(ms) / 1000;
        const bool paused = seconds >= feed.pauseAt && seconds < feed.pauseAt + feed.pauseSeconds;
        const bool stalled = seconds >= feed.stallAt && seconds < feed.stallAt + feed.stallSeconds;
        const double swing = feed.swingSeconds > 0 && int64_t(seconds / feed.swingSeconds) % 2 == 1 ? -feed.swingPpm
                                                                                                   : feed.swingPpm;
        const double feedRate = kRate * (1 + (feed.ppm + swing) * 1e-6);
        if (ms < total)
            clock += feedRate / 1000;
        for (; ms < total && clock - double(made) >= double(feed.chunk); made += int64_t(feed.chunk)) {
            chunk.resize(feed.chunk * 2);
            for (std::size_t i = 0; i < feed.chunk; ++i) {
                chunk[2 * i] = chunk[2 * i + 1] = float(kAmplitude * std::sin(tonePhase));
                tonePhase = std::fmod(tonePhase + 2 * M_PI * kTone / (feed.toneInRealTime ? feedRate : kRate), 2 * M_PI);
            }
            if (paused)
                continue; // the feed's clock runs on, its sound is lost
            // Late, but in order; held back to the end of a stall.
            Clock::time_point arrival = now + std::chrono::microseconds(lateness(random));
            if (stalled)
                arrival = start + std::chrono::microseconds(int64_t((feed.stallAt + feed.stallSeconds) * 1e6));
            if (!pending.empty())
                arrival = std::max(arrival, pending.back().arrival);
            pending.push_back({chunk, arrival});
        }
        while (!pending.empty() && pending.front().arrival <= now) {
            tracks.append(0, pending.front().samples.data(), feed.chunk, pending.front().arrival);
            delivered += int64_t(feed.chunk);
            pending.erase(pending.begin());
        }
        // The mixer's audio thread: each block a steady latency after its end,
        // once the sound for it is there (as MediaMixer does).
        for (;;) {
            const Clock::time_point due = start + std::chrono::microseconds((block + 1) * 10000)
                                          + MixerAudioTracks::steadyLatency;
            if (due > now)
                break;
            if (now < due + MixerAudioTracks::maxLatency && !tracks.isBlockReady(block, now))
                break;
            tracks.mixBlock(block);
            const float* samples = tracks.samples(0);
            for (std::size_t i = 0; i < kBlock; ++i)
                left.push_back(samples[2 * i]);
            ++block;
        }
    }
    EXPECT_GT(delivered, 0);
    return left;
}

struct PhaseFigures {
    double largestStep = 0;   // samples, against the trend
    double lowestLevel = 1e9; // of the sounding blocks after the first
    int silentBlocks = 0;
    // How far the mix strayed from the feed's pace over the last 15 s:
    // the spread, in samples, of the feed's frames played less those a
    // mix at exactly the feed's pace would have played.
    double wander = 0;
};

// From `from` seconds on (where it sounds), skipping the blocks within
// `skip` (seconds from…to) of the mix; `ppm` is the feed's pace.
PhaseFigures phaseFigures(const std::vector<float>& left, double ppm, double from, double skipFrom = -1,
                          double skipTo = -1)
{
    PhaseFigures out;
    const double w = 2 * M_PI * kTone / kRate;
    std::vector<double> advances;
    std::vector<double> times;
    double previous = 0;
    bool havePrevious = false;
    for (std::size_t first = std::size_t(from * kRate); first + kBlock <= left.size(); first += kBlock) {
        const double time = double(first) / kRate;
        if (time >= skipFrom && time < skipTo) {
            havePrevious = false;
            continue;
        }
        const BlockFit fit = fitBlock(left, first);
        if (fit.level < kAmplitude / 2) {
            ++out.silentBlocks;
            havePrevious = false;
            continue;
        }
        out.lowestLevel = std::min(out.lowestLevel, fit.level);
        if (havePrevious) {
            advances.push_back(std::remainder(fit.phase - previous - w * double(kBlock), 2 * M_PI) / w);
            times.push_back(time);
        }
        previous = fit.phase;
        havePrevious = true;
    }
    // A step: an advance that differs from the one before by more than the
    // control can change the pace in a block.
    for (std::size_t i = 1; i < advances.size(); ++i) {
        if (times[i] - times[i - 1] < 0.015)
            out.largestStep = std::max(out.largestStep, std::abs(advances[i] - advances[i - 1]));
    }
    const double end = double(left.size()) / kRate;
    double lead = 0;
    double least = 0;
    double most = 0;
    for (std::size_t i = 0; i < advances.size(); ++i) {
        if (times[i] < end - 15)
            continue;
        lead += advances[i] - ppm * 1e-6 * double(kBlock);
        least = std::min(least, lead);
        most = std::max(most, lead);
    }
    out.wander = most - least;
    return out;
}

class MixerAudioClockTest : public testing::TestWithParam<FeedCase> {};

TEST_P(MixerAudioClockTest, TheMixFollowsTheFeedsClockWithoutASampleDroppedOrRepeated)
{
    const FeedCase feed = GetParam();
    MixerAudioTracks tracks(nullptr);
    const std::vector<float> left = mixFeed(feed, tracks);
    ASSERT_GT(left.size(), std::size_t((feed.seconds - 1) * kRate));

    // Where the feed's sound starts, and again after its pause, the input's
    // origin settles first.
    const double settling = std::chrono::duration<double>(MixerAudioTracks::settleTime).count() + 0.5;
    const double skipTo = feed.pauseAt < 0 ? -1 : feed.pauseAt + feed.pauseSeconds + settling;
    const PhaseFigures figures = phaseFigures(left, feed.ppm, settling, feed.pauseAt - 0.2, skipTo);
    EXPECT_LT(figures.largestStep, 0.05) << "the tone's phase stepped by " << figures.largestStep << " samples";
    EXPECT_EQ(figures.silentBlocks, 0);
    EXPECT_NEAR(figures.lowestLevel, kAmplitude, 0.01);
    // At the feed's pace: its sound neither piles up nor runs out (without
    // following, a clock 0.1 % off strays by 720 samples in 15 s).
    EXPECT_LT(figures.wander, 48) << "the mix strayed from the feed's pace by " << figures.wander << " samples";
    // A pause longer than the mix waits is the one jump.
    EXPECT_EQ(tracks.resyncs(), feed.pauseAt < 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, MixerAudioClockTest,
                         testing::Values(FeedCase {"Exact", 0, 480, 20},
                                         FeedCase {"CrystalFast", 60, 441, 30},
                                         FeedCase {"CrystalSlow", -80, 441, 30},
                                         FeedCase {"TenthPercentFast", 1000, 480, 30},
                                         FeedCase {"TenthPercentSlow", -1000, 512, 30},
                                         FeedCase {"PausedFast", 1000, 480, 40, 8, 2.5}),
                         [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

// Inputs far off their stated rate (a device in another mode than it says)
// or stalling: the tone is 440 Hz on the input's own clock, so the mix must
// play a steady 440 Hz tone. Counted from where the input has settled on:
// steps of the tone's phase (a jump of the input: sound dropped or played
// as silence) and silent time; and whether the input's clock was given up
// on as one that cannot be followed.
struct WrongModeCase {
    FeedCase feed;
    std::optional<int> steps; // at most
    double silentSeconds;     // at most, besides a stall
    bool followed;
};

void PrintTo(const WrongModeCase& wrong, std::ostream* out)
{
    *out << wrong.feed.name;
}

struct ToneFigures {
    int steps = 0;
    double silentSeconds = 0;
};

ToneFigures toneFigures(const std::vector<float>& left, double from)
{
    ToneFigures out;
    const double w = 2 * M_PI * kTone / kRate;
    std::optional<double> previousPhase;
    std::optional<double> previousAdvance;
    for (std::size_t first = std::size_t(from * kRate); first + kBlock <= left.size(); first += kBlock) {
        const BlockFit fit = fitBlock(left, first);
        if (fit.level < kAmplitude / 2) {
            out.silentSeconds += double(kBlock) / kRate;
            previousPhase.reset();
            previousAdvance.reset();
            continue;
        }
        if (previousPhase) {
            const double advance = std::remainder(fit.phase - *previousPhase - w * double(kBlock), 2 * M_PI) / w;
            if (previousAdvance && std::abs(advance - *previousAdvance) > 0.5)
                ++out.steps;
            previousAdvance = advance;
        }
        previousPhase = fit.phase;
    }
    return out;
}

class MixerAudioWrongModeTest : public testing::TestWithParam<WrongModeCase> {};

TEST_P(MixerAudioWrongModeTest, AnInputFarOffItsRateIsFollowedOnceMeasuredOrSaidToBeUnfollowable)
{
    const WrongModeCase wrong = GetParam();
    MixerAudioTracks tracks(nullptr);
    const std::vector<float> left = mixFeed(wrong.feed, tracks);
    ASSERT_GT(left.size(), std::size_t((wrong.feed.seconds - 1) * kRate));
    const double stall = wrong.feed.stallAt < 0 ? 0 : wrong.feed.stallSeconds;
    // The rate is measured over the first seconds; from then on it is followed.
    const ToneFigures figures = toneFigures(left, 15);
    const ToneFigures whole = toneFigures(left, 2.5);
    std::cout << wrong.feed.name << ": from 15 s " << figures.steps << " steps, " << figures.silentSeconds
              << " s silent; from 2.5 s " << whole.steps << " steps, " << whole.silentSeconds << " s silent ("
              << stall << " s stalled); " << tracks.resyncs() << " jumps counted; followed "
              << tracks.isClockFollowed(0) << "\n";
    if (wrong.steps)
        EXPECT_LE(figures.steps, *wrong.steps);
    EXPECT_LE(figures.silentSeconds, wrong.silentSeconds + stall);
    EXPECT_EQ(tracks.isClockFollowed(0), wrong.followed);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, MixerAudioWrongModeTest,
    testing::Values(WrongModeCase {{"TwoPercentFast", 20000, 480, 45, -1, 0, -1, 0, true}, 0, 0, true},
                    WrongModeCase {{"TenPercentFast", 100000, 480, 45, -1, 0, -1, 0, true}, 0, 0, true},
                    WrongModeCase {{"TenPercentSlow", -100000, 441, 45, -1, 0, -1, 0, true}, 0, 0, true},
                    WrongModeCase {{"AsFor44100", 48000.0 / 44100 * 1e6 - 1e6, 441, 45, -1, 0, -1, 0, true}, 0, 0, true},
                    // The stall's own sound comes too late to be played: silence,
                    // and a jump where the sound comes again. (Of a flood longer
                    // than an input holds, the newest part is lost, and the
                    // input jumps once more when it has settled.)
                    WrongModeCase {{"StalledThenFlooded", 0, 480, 45, -1, 0, 20, 5, true}, 2, 0.02, true},
                    WrongModeCase {{"StalledThenFloodedTwoPercentSlow", -20000, 480, 45, -1, 0, 20, 5, true}, 2, 0.02,
                                   true},
                    // A clock that swings by ±5 % every 3 s cannot be followed.
                    WrongModeCase {{"Swinging", 0, 480, 45, -1, 0, -1, 0, true, 50000, 3}, std::nullopt, 45, false}),
    [](const testing::TestParamInfo<WrongModeCase>& info) { return std::string(info.param.feed.name); });

// A steady input at the mixer's own rate and a whole position passes through
// unchanged; the position moves one input frame per mixer frame.
TEST(AudioClockFollower, AtTheMixersRateTheSoundPassesUnchanged)
{
    AudioRingBuffer ring(4096, 2);
    std::vector<float> input(2 * 2048);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(std::sin(0.37 * double(i)));
    ring.write(input.data(), 2048);
    AudioClockFollower follower(2, kRate);
    follower.sync(100);
    int64_t read = 0;
    std::vector<float> out(2 * 1000, 0.0f);
    follower.pullInto(ring, read, out.data(), 1000);
    EXPECT_DOUBLE_EQ(follower.position(), 1100);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], input[200 + i]) << "sample " << i;
}

// A jump on keeps a steady sound steady (what was read already plays on);
// a jump back leaves silence where it goes back, and plays nothing twice.
TEST(AudioClockFollower, AJumpOnKeepsTheSoundAndAJumpBackLeavesSilence)
{
    AudioRingBuffer ring(8192, 1);
    const std::vector<float> steady(8192, 0.5f);
    ring.write(steady.data(), steady.size());
    AudioClockFollower follower(1, kRate);
    follower.sync(20);
    int64_t read = 0;
    std::vector<float> out(480, 0.0f);
    follower.pullInto(ring, read, out.data(), out.size());
    follower.sync(follower.position() + 100.5);
    std::vector<float> on(480, 0.0f);
    follower.pullInto(ring, read, on.data(), on.size());
    for (float sample : on)
        ASSERT_NEAR(sample, 0.5f, 1e-5f);

    const double back = follower.position() - 200;
    follower.sync(back);
    const int64_t firstUnread = read;
    std::vector<float> after(480, 0.0f);
    follower.pullInto(ring, read, after.data(), after.size());
    // What was read already is not played again: silence until the first
    // frame not yet read, then the sound.
    const auto silent = std::size_t(double(firstUnread) - back) - AudioClockFollower::halfTaps;
    ASSERT_GT(silent, 100u);
    for (std::size_t i = 0; i < silent && i < after.size(); ++i)
        ASSERT_EQ(after[i], 0.0f) << i;
    EXPECT_NEAR(after.back(), 0.5f, 1e-5f);
}

} // namespace
} // namespace olvo
