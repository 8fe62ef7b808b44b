#include "platform/speech/VoiceActivity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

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
// … or whispered: the spectrum's shape changes by this much (the median
// over the second, in dB). White and pink noise change by about 3 dB (the
// chance wobble of each band), whispered sentences by 4 to 5.
constexpr double whisperedChange = 3.8;
// Music is judged on the 5 s around a verdict (at the sound's start and
// end, on its first or last 5 s), and a verdict is music when the 5 s
// before it (1.5 s earlier) and after it are music too, so that speech
// right after or before a song keeps its first and last words. Music
// alone right before or after speech has speech in the 5 s on that side,
// and often in its own: it is music when the 5 s around it, before or
// after it are, and so is the sound of the 1.5 s around it alone, judged
// without the leaping notes (over 1.5 s, speech over a staccato melody
// leaps as far as the melody alone).
constexpr int musicWindow = 250; // frames on each side
constexpr int musicShift = 150;
constexpr int nearWindow = 75;
// It is judged every 200 ms; a verdict takes the judgement nearest it.
constexpr int musicStep = 20;
// Music has a beat: its loudness (at least -70 dB, less its mean over the
// half second around) repeats itself after some 0.2 to 1.2 s, the
// normalised correlation of the 5 s with itself that far on reaching this
// (plucked chords with drums 0.95 and more, a bass in sixteenths 0.9, "la
// la" singing 0.85, a staccato melody 0.74). Festival's sentences, alone or
// over those songs, stay under 0.64.
constexpr double beatLikeness = 0.7;
constexpr int shortestBeat = 20;
constexpr int longestBeat = 120;
constexpr int trendWindow = 25; // frames on each side
// Without a beat, it is told by how the spectrum's shape changes, in its
// foreground: the frames at most 15 dB under the loudest tenth of the 5 s
// (music heard quietly in a voice's pauses is not the whole). The median of
// the changes, and the value a quarter of them exceed (in dB): speech alone
// or whispered lies near 4.5 and 6; over music as loud as the voice the
// median falls to 2.3 (over held chords) and the quarter rises to 11.4
// (over a staccato melody). Music is
constexpr float foregroundRange = 15;
// held notes and chords, whose shape hardly changes (a piano, distorted
// guitar chords: a median under 2; sung vowels over a pad: under 2.6 with
// a quarter under 3.4, where speech over chords has its quarter above);
constexpr double stillChange = 2;
constexpr double heldChange = 2.6;
constexpr double heldQuarter = 3.4;
// held notes with sharp starts between them (plucked chords, or where a
// sung melody gives way to a staccato one: a median under 2.6 with a
// quarter above 4.4);
constexpr double startingQuarter = 4.4;
// or notes so short and detached that the spectrum leaps from tone to tone
// (a staccato melody: a quarter near 12.5; speech over such a melody
// reaches 11.4 in places, which the 5 s before or after it keep speech).
constexpr double leapingQuarter = 10.5;
// The spectrum's shape: 512 samples (32 ms), Hann-windowed, in 20 bands
// evenly spaced on the mel scale from 100 Hz to 7 kHz; a band more than
// 60 dB under the loudest counts as 60 dB under it.
constexpr int spectrumSize = 512;
constexpr int bandCount = 20;
constexpr double lowestBand = 100;
constexpr double highestBand = 7000;
constexpr double bandFloor = 1e-6;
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


// The first FFT bin of each band, and the end of the last.
const std::array<int, bandCount + 1>& bandEdges()
{
    static const std::array<int, bandCount + 1> edges = [] {
        const auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
        const auto hz = [](double m) { return 700 * (std::pow(10.0, m / 2595) - 1); };
        std::array<int, bandCount + 1> result{};
        for (int b = 0; b <= bandCount; ++b) {
            const double edge = hz(mel(lowestBand) + (mel(highestBand) - mel(lowestBand)) * b / bandCount);
            result[size_t(b)] = std::max(1, int(std::lround(edge * spectrumSize / VoiceActivity::sampleRate)));
        }
        return result;
    }();
    return edges;
}

// The power spectrum of `sound` (spectrumSize samples) under a Hann window,
// by an in-place radix-2 transform.
std::vector<float> powerSpectrum(const std::vector<float>& sound)
{
    using Complex = std::complex<float>;
    static const std::vector<float> window = [] {
        std::vector<float> w(spectrumSize);
        for (int i = 0; i < spectrumSize; ++i)
            w[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (spectrumSize - 1)));
        return w;
    }();
    std::vector<Complex> a(spectrumSize);
    for (int i = 0; i < spectrumSize; ++i)
        a[size_t(i)] = sound[size_t(i)] * window[size_t(i)];
    for (int i = 1, j = 0; i < spectrumSize; ++i) {
        int bit = spectrumSize >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[size_t(i)], a[size_t(j)]);
    }
    for (int length = 2; length <= spectrumSize; length <<= 1) {
        const double angle = -2 * std::numbers::pi / length;
        const Complex step(float(std::cos(angle)), float(std::sin(angle)));
        for (int i = 0; i < spectrumSize; i += length) {
            Complex w(1);
            for (int j = 0; j < length / 2; ++j) {
                const Complex u = a[size_t(i + j)];
                const Complex v = a[size_t(i + j + length / 2)] * w;
                a[size_t(i + j)] = u + v;
                a[size_t(i + j + length / 2)] = u - v;
                w *= step;
            }
        }
    }
    std::vector<float> power(spectrumSize / 2);
    for (int k = 0; k < spectrumSize / 2; ++k)
        power[size_t(k)] = std::norm(a[size_t(k)]);
    return power;
}

// The value below which `share` of `values` lie (they are reordered).
float quantile(std::vector<float>& values, double share)
{
    const auto at = values.begin() + ptrdiff_t(std::min(values.size() - 1, size_t(share * double(values.size()))));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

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

    if (m_recent.empty())
        m_recent.assign(spectrumSize, 0);
    std::move(m_recent.begin() + frameSamples, m_recent.end(), m_recent.begin());
    for (int i = 0; i < frameSamples; ++i)
        m_recent[size_t(spectrumSize - frameSamples + i)] = float(frame[i] / 32768.0);
    m_change.push_back(shapeChange());
}

float VoiceActivity::shapeChange()
{
    const std::vector<float> power = powerSpectrum(m_recent);
    const std::array<int, bandCount + 1>& edges = bandEdges();
    std::vector<float> shape(bandCount);
    float loudest = 0;
    for (int b = 0; b < bandCount; ++b) {
        float energy = 0;
        for (int k = edges[size_t(b)]; k < std::max(edges[size_t(b)] + 1, edges[size_t(b + 1)]); ++k)
            energy += power[size_t(k)];
        shape[size_t(b)] = energy;
        loudest = std::max(loudest, energy);
    }
    float mean = 0;
    for (float& band : shape) {
        band = 10 * std::log10(std::max({band, loudest * float(bandFloor), 1e-20F}));
        mean += band / bandCount;
    }
    for (float& band : shape)
        band -= mean;
    m_shapes.push_back(std::move(shape));
    if (m_shapes.size() > 3)
        m_shapes.erase(m_shapes.begin());
    if (m_shapes.size() < 3)
        return 0;
    double sum = 0;
    for (int b = 0; b < bandCount; ++b) {
        const double difference = m_shapes[2][size_t(b)] - m_shapes[0][size_t(b)];
        sum += difference * difference;
    }
    return float(std::sqrt(sum / bandCount));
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
    std::vector<float> changes;
    std::vector<float> levels;
    std::vector<double> rhythm;
    // Whether the `reach` frames on each side of the frame sound like music.
    const auto isMusic = [&](int64_t centre, int64_t reach, bool leaping) {
        const int64_t first = std::clamp<int64_t>(centre - reach, 0, std::max<int64_t>(0, frames - 2 * reach));
        const int64_t end = std::min(frames, first + 2 * reach);
        levels.clear();
        for (int64_t i = first; i < end; ++i)
            levels.push_back(std::max(m_level[size_t(i)], silentLevel));
        if (levels.empty())
            return false;
        // The beat: the loudness less its mean over the half second around,
        // so that a slow swell or a pause does not repeat itself.
        const auto count = int64_t(levels.size());
        std::vector<double> sums(levels.size() + 1, 0);
        for (size_t i = 0; i < levels.size(); ++i)
            sums[i + 1] = sums[i] + levels[i];
        rhythm.resize(levels.size());
        for (int64_t i = 0; i < count; ++i) {
            const int64_t from = std::max<int64_t>(0, i - trendWindow);
            const int64_t to = std::min(count, i + trendWindow + 1);
            rhythm[size_t(i)] = levels[size_t(i)] - (sums[size_t(to)] - sums[size_t(from)]) / double(to - from);
        }
        for (int64_t lag = shortestBeat; lag <= longestBeat && lag < count / 2; ++lag) {
            double product = 0;
            double early = 0;
            double late = 0;
            for (int64_t i = 0; i + lag < count; ++i) {
                const double a = rhythm[size_t(i)];
                const double b = rhythm[size_t(i + lag)];
                product += a * b;
                early += a * a;
                late += b * b;
            }
            if (early > 0 && late > 0 && product >= beatLikeness * std::sqrt(early * late))
                return true;
        }
        // The changes of the foreground's shape.
        const float loud = quantile(levels, 0.9) - foregroundRange;
        changes.clear();
        for (int64_t i = first; i < end; ++i) {
            if (sounding(i) && m_level[size_t(i)] >= loud)
                changes.push_back(m_change[size_t(i)]);
        }
        if (changes.empty())
            return false;
        const float median = quantile(changes, 0.5);
        const float quarter = quantile(changes, 0.75);
        return median < stillChange || (median < heldChange && (quarter < heldQuarter || quarter > startingQuarter))
            || (leaping && quarter > leapingQuarter);
    };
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
        changes.clear();
        for (int64_t i = first; i < end; ++i) {
            if (sounding(i))
                changes.push_back(m_change[size_t(i)]);
        }
        const bool articulated = double(voiced) / count >= voicedShare || quantile(changes, 0.5) >= whisperedChange;
        const bool speechLike = double(quiet) / count >= quietShare && pairs > 0
            && std::sqrt(jumps / pairs) >= loudnessJumps && articulated;
        verdicts.push_back(speechLike ? Verdict::speech : Verdict::other);
    }
    // Speech-like sound is music where the seconds around it, and those
    // before and after them, all sound like music: speech that starts right
    // after music, or ends right before it, keeps its first and last words.
    std::vector<bool> judged;
    for (int64_t centre = 0; centre < frames; centre += musicStep)
        judged.push_back(isMusic(centre, musicWindow, true));
    std::vector<bool> musical(verdicts.size());
    for (size_t k = 0; k < verdicts.size(); ++k)
        musical[k] = judged[std::min(judged.size() - 1, size_t((int64_t(k) * verdictStep + musicStep / 2) / musicStep))];
    // Music alone beside speech is judged on the sound around it alone,
    // where the 5 s around it or on one side sound like music.
    std::vector<int> near(judged.size(), -1);
    const auto nearMusic = [&](size_t k) {
        const size_t j = std::min(judged.size() - 1, size_t((int64_t(k) * verdictStep + musicStep / 2) / musicStep));
        if (near[j] < 0)
            near[j] = isMusic(int64_t(j) * musicStep, nearWindow, false) ? 1 : 0;
        return near[j] == 1;
    };
    const auto step = size_t(musicShift / verdictStep);
    for (size_t k = 0; k < verdicts.size(); ++k) {
        if (verdicts[k] != Verdict::speech)
            continue;
        const bool before = musical[k >= step ? k - step : 0];
        const bool after = musical[std::min(verdicts.size() - 1, k + step)];
        if ((musical[k] && before && after) || ((musical[k] || before || after) && nearMusic(k)))
            verdicts[k] = Verdict::other;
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
