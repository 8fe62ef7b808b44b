/*
 * Applies each audio effect to a generated signal whose correct result can be calculated, then
 * measures what came out. The effects change the buffer in place, so tests that compare before and
 * after work on copies. Tones are judged by their amplitude at chosen frequencies and the echo by
 * single samples. The last two tests cover the settings: a mix of zero must change nothing, and a
 * refused setting must throw without touching the samples.
 */
#include "platform/audio/AudioEffects.h"

#include "platform/audio/AudioError.h"
#include "platform/audio/AudioTestSignals.h"
#include "platform/audio/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace olvo {
namespace {

using test::channelOf;
using test::sineBuffer;
using test::toneAmplitude;

constexpr int kRate = 48000;

// Measures the first channel only; a test that cares about a second channel has to compare it
// separately.
double amplitudeAt(const AudioBuffer& buffer, double frequency)
{
    // After the first 0.1 s, where filters settle.
    return toneAmplitude(channelOf(buffer, 0, 0.1), frequency, buffer.sampleRate);
}

TEST(Distortion, AddsOddHarmonicsGrowingWithDrive)
{
    const AudioBuffer clean = sineBuffer(200, 0.5, 0.8);
    // Shows that the input holds nothing at 600 Hz, the third harmonic of 200 Hz, so whatever is
    // found there later was made by the distortion.
    EXPECT_LT(amplitudeAt(clean, 600), 1e-3);

    double previous = 0;
    // Every drive starts again from the clean tone. The third harmonic must grow by more than 0.02
    // at each step, and since the comparison starts at 0, the lowest drive must already produce
    // that much.
    for (double drive : {6.0, 20.0, 40.0}) {
        AudioBuffer driven = clean;
        applyDistortion(driven, {drive, 1.0});
        const double third = amplitudeAt(driven, 600);
        EXPECT_GT(third, previous + 0.02) << drive << " dB";
        EXPECT_LT(amplitudeAt(driven, 400), 1e-3) << "a symmetric curve makes no even harmonics";
        EXPECT_LE(test::peakOf(driven.samples), 1.0 + 1e-6) << "full scale stays full scale";
        previous = third;
    }
}

TEST(RingModulator, MovesAToneToTheSumAndDifferenceFrequencies)
{
    AudioBuffer buffer = sineBuffer(1000, 0.5, 0.5, kRate, 2);
    // Multiplying two sines gives half the amplitude at their difference and half at their sum:
    // 0.5 at 1000 Hz with a 200 Hz carrier becomes 0.25 at 800 and 0.25 at 1200. The mix of 1.0
    // leaves none of the original 1000 Hz.
    applyRingModulator(buffer, {200, 1.0});
    EXPECT_NEAR(amplitudeAt(buffer, 800), 0.25, 0.01);
    EXPECT_NEAR(amplitudeAt(buffer, 1200), 0.25, 0.01);
    EXPECT_LT(amplitudeAt(buffer, 1000), 0.01);
    // Both channels must meet the same carrier phase. A carrier advanced per sample and not per
    // frame would make them differ.
    EXPECT_EQ(channelOf(buffer, 0), channelOf(buffer, 1));
}

TEST(Echo, RepeatsAnImpulseAtTheDelayWithFeedback)
{
    AudioBuffer buffer = test::impulseBuffer(1.0, 0.0);
    // A delay of 0.2 s, feedback 0.5 and mix 0.6. The dry part is 1 - 0.6 = 0.4, the first repeat
    // is 0.6, and each later one is half of the one before.
    applyEcho(buffer, {0.2, 0.5, 0.6});
    // Rounded and not truncated, since a product such as 0.6 × 48000 may land just below the whole
    // number and pick the sample before the repeat.
    const auto at = [&](double seconds) { return buffer.samples[static_cast<std::size_t>(std::lround(seconds * kRate))]; };
    EXPECT_NEAR(at(0.0), 0.4, 1e-6);   // dry part
    EXPECT_NEAR(at(0.2), 0.6, 1e-6);   // first repeat
    EXPECT_NEAR(at(0.4), 0.3, 1e-6);   // × feedback
    EXPECT_NEAR(at(0.6), 0.15, 1e-6);
    EXPECT_NEAR(at(0.8), 0.075, 1e-6);
    EXPECT_NEAR(test::rmsOf(channelOf(buffer, 0, 0.01, 0.19)), 0.0, 1e-9) << "nothing between the repeats";
    // The effect does not lengthen the buffer: the repeat due at 1.0 s would be frame 48000, the
    // first one past the end, and is dropped.
    EXPECT_EQ(buffer.frames(), static_cast<std::size_t>(kRate));
}

TEST(BandPass, KeepsTheBandAndCutsBothSides)
{
    struct Case {
        double frequency;
        double minDecibels;
        double maxDecibels;
    };
    const BandPassOptions band{500, 3000, 2};
    // 250 and 6000 Hz lie one octave outside the band and must lose at least 12 dB; 100 and 12000
    // Hz lie further out and must lose 30.
    for (const Case& c : {Case{100, -200, -30}, Case{250, -200, -12}, Case{1000, -1.5, 0.1}, Case{2000, -3.5, 0.1},
                          Case{6000, -200, -12}, Case{12000, -200, -30}}) {
        AudioBuffer buffer = sineBuffer(c.frequency, 0.5, 0.5);
        applyBandPass(buffer, band);
        // Gain relative to the input amplitude of 0.5. The floor of 1e-12 avoids the logarithm of
        // zero and gives -240 dB, which is below the -200 bounds, so an entirely silent output
        // fails.
        const double gain = 20 * std::log10(std::max(1e-12, amplitudeAt(buffer, c.frequency) / 0.5));
        EXPECT_GE(gain, c.minDecibels) << c.frequency << " Hz";
        EXPECT_LE(gain, c.maxDecibels) << c.frequency << " Hz";
    }
}

TEST(AudioEffects, MixZeroLeavesTheSignalAlone)
{
    const AudioBuffer original = sineBuffer(330, 0.3, 0.7, 44100, 2);
    const std::vector<std::pair<std::string, std::function<void(AudioBuffer&)>>> effects{
        {"distortion", [](AudioBuffer& b) { applyDistortion(b, {30, 0}); }},
        {"ring modulator", [](AudioBuffer& b) { applyRingModulator(b, {50, 0}); }},
        {"echo", [](AudioBuffer& b) { applyEcho(b, {0.05, 0.5, 0}); }},
        {"reverb", [](AudioBuffer& b) {
             ReverbOptions options = ReverbOptions::cathedral();
             options.mix = 0;
             applyReverb(b, options);
         }},
    };
    for (const auto& [name, apply] : effects) {
        AudioBuffer buffer = original;
        apply(buffer);
        // Compared exactly and not within a tolerance: at mix 0 even a rounding error in the dry
        // path counts as a change.
        EXPECT_EQ(buffer.samples, original.samples) << name;
    }
}

TEST(AudioEffects, RefuseSettingsOutOfRangeAndLeaveTheBuffer)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AudioBuffer partial = sineBuffer(330, 0.1, 0.5, kRate, 2);
    // One sample short of whole stereo frames, so the last frame has a left value but no right
    // one.
    partial.samples.pop_back();
    // The limits themselves are among the cases: 24000 Hz is exactly half of 48000, and feedback
    // of 1 would repeat without fading. NaN has its own case because it makes both "below 0" and
    // "above 1" false and would slip through a plain range check.
    const std::vector<std::pair<std::string, std::function<void(AudioBuffer&)>>> cases{
        {"negative drive", [](AudioBuffer& b) { applyDistortion(b, {-1, 1}); }},
        {"mix above 1", [](AudioBuffer& b) { applyDistortion(b, {10, 1.5}); }},
        {"mix not a number", [=](AudioBuffer& b) { applyEcho(b, {0.1, 0.2, nan}); }},
        {"carrier 0 Hz", [](AudioBuffer& b) { applyRingModulator(b, {0, 1}); }},
        {"carrier at Nyquist", [](AudioBuffer& b) { applyRingModulator(b, {24000, 1}); }},
        {"echo without delay", [](AudioBuffer& b) { applyEcho(b, {0, 0.2, 0.5}); }},
        {"echo feedback 1", [](AudioBuffer& b) { applyEcho(b, {0.1, 1.0, 0.5}); }},
        {"band upside down", [](AudioBuffer& b) { applyBandPass(b, {3000, 500, 2}); }},
        {"band above Nyquist", [](AudioBuffer& b) { applyBandPass(b, {500, 30000, 2}); }},
        {"band without stages", [](AudioBuffer& b) { applyBandPass(b, {500, 3000, 0}); }},
        {"reverb without decay", [](AudioBuffer& b) { applyReverb(b, {0, 0.3, 1, 0, 0.5}); }},
        {"reverb damping 1", [](AudioBuffer& b) { applyReverb(b, {2, 1.0, 1, 0, 0.5}); }},
    };
    for (const auto& [name, apply] : cases) {
        AudioBuffer buffer = sineBuffer(330, 0.1);
        const AudioBuffer before = buffer;
        try {
            apply(buffer);
            // Not fatal, so the remaining cases still run after one was wrongly accepted.
            ADD_FAILURE() << name << " was accepted";
        } catch (const AudioError& error) {
            EXPECT_EQ(error.kind(), AudioError::Kind::invalidArgument) << name;
        }
        // An effect therefore has to check all its settings before it writes the first sample.
        EXPECT_EQ(buffer.samples, before.samples) << name;
    }
    EXPECT_THROW(applyDistortion(partial, {}), AudioError);
    EXPECT_THROW(applyBandPass(partial, {}), AudioError);
}

} // namespace
} // namespace olvo
