#include "platform/speech/VoiceActivity.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Quieter frames are silence (-70 dBFS: digital silence and the faintest
// hiss; speech recorded far too quietly still lies above it).
constexpr float silentLevel = -70;
// The frames a verdict looks at (1 s), and how often one is made (50 ms).
constexpr int verdictWindow = 100;
constexpr int verdictStep = 5;
// A second with less sound than this has too little to judge: its frames
// take the verdict nearest to them that had enough.
constexpr int fewestSounding = 20;
// Speech: at least this share of the sounding frames more than 3 dB below
// the second's mean energy (the dips between syllables) …
constexpr double quietShare = 0.1;
// … and a loudness that changes from frame to frame by this much (the root
// mean square of the changes, in dB). Held notes, tones and a steady beat
// stay near 1–2 dB; speech lies between 3.5 and 10 alone, and above 2.5
// with music 12 dB under it.
constexpr double loudnessJumps = 2.5;
// … and voiced: at least this share of the sounding frames has a pitch.
// Noise of any colour has none; Festival's sentences, alone or over music,
// have a pitch in a fifth of the frames of every second or more.
constexpr double voicedShare = 0.15;
// A frame is voiced when the sound of the 30 ms up to its end repeats itself
// this closely after some pitch period of 2.5 to 12.5 ms (80 to 400 Hz).
constexpr double voicedLikeness = 0.6;
// The pitch is looked for at half the sample rate.
constexpr int pitchRate = VoiceActivity::sampleRate / 2;
constexpr int pitchWindow = pitchRate * 30 / 1000;
constexpr int shortestPeriod = pitchRate / 400;
constexpr int longestPeriod = pitchRate / 80;
// Pauses inside speech up to this long (0.6 s) are bridged.
constexpr int longestPause = 60;
// Speech-like sound shorter than this (0.15 s) in all is a click or a hit.
constexpr int shortestSpeech = 15;
// Each region is widened by this much (0.3 s) on both sides.
constexpr int regionMargin = 30;

} // namespace

void VoiceActivity::add(std::span<const int16_t> samples)
{
    m_sampleCount += int64_t(samples.size());
    if (!m_partial.empty()) {
        const size_t taken = std::min(samples.size(), size_t(frameSamples) - m_partial.size());
        m_partial.insert(m_partial.end(), samples.begin(), samples.begin() + ptrdiff_t(taken));
        samples = samples.subspan(taken);
        if (m_partial.size() < size_t(frameSamples))
            return;
        addFrame(m_partial.data());
        m_partial.clear();
    }
    while (samples.size() >= size_t(frameSamples)) {
        addFrame(samples.data());
        samples = samples.subspan(frameSamples);
    }
    m_partial.assign(samples.begin(), samples.end());
}

void VoiceActivity::addFrame(const int16_t* frame)
{
    double energy = 0;
    for (int i = 0; i < frameSamples; ++i) {
        const double value = frame[i] / 32768.0;
        energy += value * value;
    }
    energy /= frameSamples;
    m_level.push_back(energy > 1e-12 ? float(10 * std::log10(energy)) : -120.0F);

    // The frame at half the rate, its low tones taken down (so that the
    // slow swell of rumble or pink noise does not pass for a period), after
    // the 20 ms before it.
    for (int i = 0; i + 1 < frameSamples; i += 2) {
        const float value = float(frame[i]) + float(frame[i + 1]);
        m_pitchSound.push_back(value - 0.95F * m_lastPitchSample);
        m_lastPitchSample = value;
    }
    if (m_pitchSound.size() > size_t(pitchWindow))
        m_pitchSound.erase(m_pitchSound.begin(), m_pitchSound.end() - pitchWindow);
    m_voiced.push_back(m_pitchSound.size() == size_t(pitchWindow) && m_level.back() > silentLevel && isVoiced());
}

bool VoiceActivity::isVoiced() const
{
    // The normalised correlation of the window with itself one period on.
    const float* sound = m_pitchSound.data();
    for (int period = shortestPeriod; period <= longestPeriod; ++period) {
        double product = 0;
        double early = 0;
        double late = 0;
        for (int i = 0; i + period < pitchWindow; ++i) {
            product += double(sound[i]) * sound[i + period];
            early += double(sound[i]) * sound[i];
            late += double(sound[i + period]) * sound[i + period];
        }
        if (early > 0 && late > 0 && product >= voicedLikeness * std::sqrt(early * late))
            return true;
    }
    return false;
}

std::vector<VoiceActivity::Region> VoiceActivity::speech() const
{
    const auto frames = int64_t(m_level.size());
    const auto sounding = [&](int64_t i) { return m_level[size_t(i)] > silentLevel; };

    // One verdict every 50 ms on the second around it: speech-like, not,
    // or too little sound to say.
    enum class Verdict { unknown, speech, other };
    std::vector<Verdict> verdicts;
    for (int64_t centre = 0; centre < frames; centre += verdictStep) {
        const int64_t first = std::max<int64_t>(0, centre - verdictWindow / 2);
        const int64_t end = std::min(frames, centre + verdictWindow / 2);
        int count = 0;
        int voiced = 0;
        double energy = 0;
        for (int64_t i = first; i < end; ++i) {
            if (sounding(i)) {
                ++count;
                voiced += m_voiced[size_t(i)] ? 1 : 0;
                energy += std::pow(10.0, m_level[size_t(i)] / 10.0);
            }
        }
        if (count < fewestSounding) {
            verdicts.push_back(Verdict::unknown);
            continue;
        }
        const double meanLevel = 10 * std::log10(energy / count);
        int quiet = 0;
        int pairs = 0;
        double jumps = 0;
        for (int64_t i = first; i < end; ++i) {
            if (!sounding(i))
                continue;
            if (m_level[size_t(i)] < meanLevel - 3)
                ++quiet;
            if (i > first && sounding(i - 1)) {
                const double jump = m_level[size_t(i)] - m_level[size_t(i - 1)];
                jumps += jump * jump;
                ++pairs;
            }
        }
        const bool speechLike = double(quiet) / count >= quietShare && pairs > 0
            && std::sqrt(jumps / pairs) >= loudnessJumps && double(voiced) / count >= voicedShare;
        verdicts.push_back(speechLike ? Verdict::speech : Verdict::other);
    }
    // A verdict of too little sound takes its nearest neighbour's verdict.
    for (size_t pass = 0; pass < 2; ++pass) {
        Verdict last = Verdict::unknown;
        for (size_t k = 0; k < verdicts.size(); ++k) {
            const size_t at = pass == 0 ? k : verdicts.size() - 1 - k;
            if (verdicts[at] == Verdict::unknown)
                verdicts[at] = last;
            else
                last = verdicts[at];
        }
    }
    const auto isSpeech = [&](int64_t i) {
        return sounding(i) && verdicts[std::min(verdicts.size() - 1, size_t((i + verdictStep / 2) / verdictStep))] == Verdict::speech;
    };

    std::vector<Region> regions;
    const auto close = [&](int64_t first, int64_t last, int count) {
        if (count < shortestSpeech)
            return;
        const int64_t start = std::max<int64_t>(0, first - regionMargin) * frameSamples;
        const int64_t end = std::min(m_sampleCount, (last + 1 + regionMargin) * frameSamples);
        if (!regions.empty() && regions.back().end >= start)
            regions.back().end = end;
        else
            regions.push_back({start, end});
    };
    int64_t first = -1;
    int64_t last = -1;
    int count = 0;
    for (int64_t i = 0; i < frames; ++i) {
        if (!isSpeech(i))
            continue;
        if (first >= 0 && i - last > longestPause) {
            close(first, last, count);
            first = -1;
        }
        if (first < 0) {
            first = i;
            count = 0;
        }
        last = i;
        ++count;
    }
    if (first >= 0)
        close(first, last, count);
    return regions;
}

} // namespace olvo
