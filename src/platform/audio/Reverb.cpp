/*
 * Adds a room's echoes to interleaved float sound in place. Each channel has its own chain: a
 * pre-delay line, then eight damped combs that take the same sample and are summed, then four
 * all-passes in series, whose result is blended with the dry sample. The delay lines are rings
 * that keep their contents between process() calls, so one Reverb must be given the blocks of one
 * sound in order. applyReverb() makes a fresh one for a whole buffer.
 */
#include "platform/audio/Reverb.h"

#include "platform/audio/AudioEffects.h"

#include <array>
#include <cmath>
#include <vector>

namespace olvo {

using audio_detail::blend;
using audio_detail::checkRange;

namespace {

// Comb and all-pass lengths in samples at 44.1 kHz: mutually prime-ish
// lengths that keep the echoes from lining up.
constexpr std::array<int, 8> kCombLengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> kAllPassLengths{556, 441, 341, 225};
constexpr int kChannelSpread = 23;
constexpr double kAllPassFeedback = 0.5;

// At least one sample, because the delay lines take their index modulo their size and read a slot
// before writing it.
std::size_t scaledLength(int length, double scale)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(length * scale)));
}

// A feedback comb with a one-pole low-pass in its loop.
class DampedComb {
public:
    DampedComb(std::size_t length, double feedback, double damping, double inputGain)
        : m_line(length, 0.0)
        , m_feedback(feedback)
        , m_damping(damping)
        , m_inputGain(inputGain)
    {
    }

    double process(double input)
    {
        // The slot about to be overwritten holds what was written m_line.size() samples ago, so
        // reading it first gives a delay of exactly that length.
        const double out = m_line[m_at];
        // The low-pass leaves a steady level unchanged, so damping shortens the highs while the
        // lows still fall by m_feedback per round.
        m_store = out * (1 - m_damping) + m_store * m_damping;
        m_line[m_at] = input * m_inputGain + m_store * m_feedback;
        m_at = (m_at + 1) % m_line.size();
        return out;
    }

private:
    std::vector<double> m_line;
    std::size_t m_at = 0;
    double m_store = 0;
    double m_feedback;
    double m_damping;
    double m_inputGain;
};

class AllPass {
public:
    explicit AllPass(std::size_t length)
        : m_line(length, 0.0)
    {
    }

    // A true all-pass, (z^-n − g) / (1 − g·z^-n): it smears the sound in
    // time without colouring it or changing its energy.
    double process(double input)
    {
        // A single 1 into an empty line of n slots comes out as -0.5 at once, 0.75 after n
        // samples, 0.375 after 2n and so on; the squares add up to 1.
        const double delayed = m_line[m_at];
        const double fed = input + kAllPassFeedback * delayed;
        m_line[m_at] = fed;
        m_at = (m_at + 1) % m_line.size();
        return delayed - kAllPassFeedback * fed;
    }

private:
    std::vector<double> m_line;
    std::size_t m_at = 0;
};

// The reverberator of one channel.
class ChannelReverb {
public:
    // The pre-delay line gets one slot more than the rounded delay, so it exists even for a delay
    // of 0; 0.02 s at 44.1 kHz makes 883 slots.
    ChannelReverb(const ReverbOptions& options, int sampleRate, int channel)
        : m_preDelay(static_cast<std::size_t>(std::lround(options.preDelaySeconds * sampleRate)) + 1, 0.0)
    {
        const double scale = options.roomSize * sampleRate / 44100.0;
        const int spread = kChannelSpread * channel;
        for (int length : kCombLengths) {
            // For the large hall at 44.1 kHz, the first comb of channel 0 has n = 1116, a feedback
            // of about 0.907 and a gain of about 0.149.
            const std::size_t n = scaledLength(length + spread, scale);
            // Each pass round the loop loses 60 dB · n / (decay · rate).
            const double feedback = std::pow(10.0, -3.0 * static_cast<double>(n) / (options.decaySeconds * sampleRate));
            // Scaled so that, for a steady noise, the eight combs together
            // give out the power they take in.
            const double gain = std::sqrt((1 - feedback * feedback) / kCombLengths.size());
            m_combs.emplace_back(n, feedback, options.damping, gain);
        }
        for (int length : kAllPassLengths)
            m_allPasses.emplace_back(scaledLength(length + spread, scale));
    }

    double process(double input)
    {
        const double delayed = m_preDelay[m_preAt];
        m_preDelay[m_preAt] = input;
        m_preAt = (m_preAt + 1) % m_preDelay.size();
        double sum = 0;
        for (DampedComb& comb : m_combs)
            sum += comb.process(delayed);
        for (AllPass& pass : m_allPasses)
            sum = pass.process(sum);
        return sum;
    }

private:
    std::vector<double> m_preDelay;
    std::size_t m_preAt = 0;
    std::vector<DampedComb> m_combs;
    std::vector<AllPass> m_allPasses;
};

} // namespace

ReverbOptions ReverbOptions::largeHall()
{
    return {.decaySeconds = 1.8, .damping = 0.25, .roomSize = 1.0, .preDelaySeconds = 0.02, .mix = 0.5};
}

ReverbOptions ReverbOptions::cathedral()
{
    return {.decaySeconds = 4.5, .damping = 0.45, .roomSize = 1.6, .preDelaySeconds = 0.04, .mix = 0.5};
}

struct Reverb::Channels {
    std::vector<ChannelReverb> reverbs;
};

Reverb::Reverb(int sampleRate, int channels, const ReverbOptions& options)
    : m_mix(options.mix)
{
    // The checks come before any ChannelReverb is built, since its constructor divides by the
    // decay and sizes its lines from the other settings.
    AudioBuffer::validateFormat(sampleRate, channels);
    checkRange(options.decaySeconds, 0.1, 20, "reverb decay (s)");
    checkRange(options.damping, 0, 0.99, "reverb damping");
    checkRange(options.roomSize, 0.25, 4, "reverb room size");
    checkRange(options.preDelaySeconds, 0, 1, "reverb pre-delay (s)");
    checkRange(options.mix, 0, 1, "mix");
    m_channels = std::make_unique<Channels>();
    for (int c = 0; c < channels; ++c)
        m_channels->reverbs.emplace_back(options, sampleRate, c);
}

// Defaulted here because unique_ptr needs the complete Channels to destroy it. A moved-from Reverb
// holds no channels and must not process until it is assigned again.
Reverb::~Reverb() = default;
Reverb::Reverb(Reverb&&) noexcept = default;
Reverb& Reverb::operator=(Reverb&&) noexcept = default;

void Reverb::process(float* interleaved, std::size_t frames)
{
    std::vector<ChannelReverb>& reverbs = m_channels->reverbs;
    const std::size_t channels = reverbs.size();
    for (std::size_t c = 0; c < channels; ++c) {
        ChannelReverb& reverb = reverbs[c];
        for (std::size_t i = 0; i < frames; ++i) {
            float& sample = interleaved[i * channels + c];
            sample = blend(sample, static_cast<float>(reverb.process(sample)), m_mix);
        }
    }
}

void applyReverb(AudioBuffer& buffer, const ReverbOptions& options)
{
    buffer.validate();
    Reverb(buffer.sampleRate, buffer.channels, options).process(buffer.samples.data(), buffer.frames());
}

} // namespace olvo
