/*
 * Runs pure sines through shiftPitch, changeTempo and applyTimePitch and reads the pitch back from
 * the zero crossings. A pitch shift must leave the frame count alone, a tempo change must leave
 * the pitch alone, and the two together must do both. Frequencies are measured in the middle of
 * the output, while lengths are checked on the whole of it. The last tests cover an empty buffer
 * and arguments that must throw.
 */
#include "platform/audio/TimePitch.h"

#include "platform/audio/AudioError.h"
#include "platform/audio/AudioTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

using test::channelOf;
using test::sineBuffer;
using test::zeroCrossingFrequency;

constexpr double kTone = 440.0;

TEST(TimePitch, ShiftsTheFrequencyByTheRatioAndKeepsTheLength)
{
    struct Case {
        double cents;
        int channels;
    };
    for (const Case& c : {Case{700, 2}, Case{-500, 1}, Case{1000, 1}, Case{-800, 1}}) {
        const AudioBuffer input = sineBuffer(kTone, 1.0, 0.5, 48000, c.channels);
        const AudioBuffer output = shiftPitch(input, c.cents);
        EXPECT_EQ(output.frames(), input.frames()) << c.cents;
        EXPECT_EQ(output.channels, c.channels);
        EXPECT_EQ(output.sampleRate, 48000);
        // 1200 cents are an octave, so 700 cents ask for 440 × 2^(7/12), about 659.3 Hz.
        const double expected = kTone * std::pow(2.0, c.cents / 1200.0);
        for (int channel = 0; channel < c.channels; ++channel) {
            // The middle, away from the stretcher's ramps at both ends.
            const double measured = zeroCrossingFrequency(channelOf(output, channel, 0.2, 0.8), 48000);
            // One percent is about 17 cents, so a shift that lands on a neighbouring semitone
            // fails.
            EXPECT_NEAR(measured / expected, 1.0, 0.01) << c.cents << " cents, channel " << channel;
        }
        EXPECT_NEAR(test::rmsOf(channelOf(output, 0, 0.2, 0.8)), 0.5 / std::sqrt(2.0), 0.05) << c.cents;
    }
}

TEST(TimePitch, ChangesTheDurationAndKeepsThePitch)
{
    const AudioBuffer input = sineBuffer(kTone, 1.0, 0.5, 44100, 1);
    for (double tempo : {2.0, 0.5, 1.25}) {
        const AudioBuffer output = changeTempo(input, tempo);
        // Tempo divides the length: 44100 frames at 1.25 become 35280, and at 0.5 they become
        // 88200.
        EXPECT_EQ(output.frames(), static_cast<std::size_t>(std::llround(44100 / tempo))) << tempo;
        EXPECT_NEAR(output.duration(), 1.0 / tempo, 1e-4);
        const double length = output.duration();
        // The window scales with the output, since fixed times of 0.2 to 0.8 s would run past the
        // end of the 0.5 s that tempo 2 leaves.
        const double measured = zeroCrossingFrequency(channelOf(output, 0, 0.2 * length, 0.8 * length), 44100);
        EXPECT_NEAR(measured / kTone, 1.0, 0.01) << tempo;
    }
}

TEST(TimePitch, PitchAndTempoTogether)
{
    TimePitchOptions options;
    options.pitchCents = 1200;
    options.tempo = 0.8;
    options.preserveFormants = true;
    const AudioBuffer output = applyTimePitch(sineBuffer(300.0, 1.0), options);
    // One second at 48000 frames a second, played at 0.8, lasts 1.25 s or 60000 frames, and 1200
    // cents double 300 Hz to 600 Hz.
    EXPECT_EQ(output.frames(), 60000u);
    EXPECT_NEAR(zeroCrossingFrequency(channelOf(output, 0, 0.3, 0.9), 48000) / 600.0, 1.0, 0.01);
}

TEST(TimePitch, AnEmptyBufferStaysEmpty)
{
    AudioBuffer empty;
    empty.sampleRate = 22050;
    empty.channels = 2;
    const AudioBuffer output = shiftPitch(empty, 700);
    EXPECT_EQ(output.frames(), 0u);
    EXPECT_EQ(output.sampleRate, 22050);
    EXPECT_EQ(output.channels, 2);
}

TEST(TimePitch, RefusesBadInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AudioBuffer partialFrame = sineBuffer(kTone, 0.1, 0.5, 48000, 2);
    // Two channels need an even number of samples; dropping one leaves the last frame half filled.
    partialFrame.samples.pop_back();
    AudioBuffer noRate = sineBuffer(kTone, 0.1);
    noRate.sampleRate = 0;

    struct Case {
        const char* name;
        AudioBuffer buffer;
        TimePitchOptions options;
    };
    const AudioBuffer good = sineBuffer(kTone, 0.1);
    const std::vector<Case> cases{
        {"pitch not a number", good, {nan, 1, false}},
        {"pitch beyond four octaves", good, {5000, 1, false}},
        {"tempo zero", good, {0, 0, false}},
        {"tempo negative", good, {0, -1, false}},
        {"tempo not a number", good, {0, nan, false}},
        {"partial frame", partialFrame, {}},
        {"no sample rate", noRate, {}},
    };
    for (const Case& c : cases) {
        try {
            applyTimePitch(c.buffer, c.options);
            // Reached only if nothing was thrown. ADD_FAILURE records it and lets the remaining
            // cases run; an exception of another type would leave the loop and fail the test.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const AudioError& error) {
            EXPECT_EQ(error.kind(), AudioError::Kind::invalidArgument) << c.name;
        }
    }
}

} // namespace
} // namespace olvo
