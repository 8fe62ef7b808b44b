/*
 * Builds test sound sample by sample: short notes, sung vowels and drum hits are made as buffers
 * of their own and mixed at their times into a song buffer of the asked length. Other functions
 * turn speech into a whisper, mix speech with music at a given ratio and set a sound's level.
 * Wherever chance is used, the caller's generator is passed by reference and advanced, so the same
 * sound comes out again only if the seed and the order of draws stay the same.
 */
#include "platform/speech/SyntheticSounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace olvo::test {

namespace {

constexpr int rate = soundRate;
constexpr double pi = std::numbers::pi;

// Note 69 is 440 Hz and each 12 notes double the frequency: midi(81) is 880 Hz, midi(60) about
// 261.6 Hz.
double midi(double note) { return 440 * std::pow(2.0, (note - 69) / 12); }

// Adds to what is already there and never lengthens `into`: a part that runs past the end is cut,
// which lets the songs start notes right up to their last moment. A negative time moves the whole
// part to the start; its beginning is not cut off.
void addAt(Sound& into, const Sound& part, double at, double gain = 1)
{
    const auto first = size_t(std::max(0.0, at) * rate);
    for (size_t i = 0; i < part.size() && first + i < into.size(); ++i)
        into[first + i] += float(gain * part[i]);
}

// A harmonic tone with `partials` falling as 1/k^tilt, under an envelope of
// `attack` seconds up and exponential decay `decay` (0: held), cut at
// `length`.
Sound tone(double frequency, double length, double attack, double decay, int partials, double tilt = 1,
           double vibratoDepth = 0, double vibratoRate = 5.5)
{
    Sound out(size_t(length * rate));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double f = frequency * (1 + vibratoDepth * std::sin(2 * pi * vibratoRate * t));
        // The phase is summed step by step because the vibrato changes f at each sample; a sine of
        // f * t would jump in phase as f moved.
        phase += 2 * pi * f / rate;
        double value = 0;
        // Partials at or above half the sample rate would fold back as false lower tones, so the
        // sum stops before them. The test uses the current f, vibrato included.
        for (int k = 1; k <= partials && k * f < rate / 2; ++k)
            value += std::sin(k * phase) / std::pow(k, tilt);
        double envelope = t < attack ? t / attack : 1;
        if (decay > 0)
            envelope *= std::exp(-std::max(0.0, t - attack) / decay);
        const double release = length - t;
        // The last 10 ms fall in a straight line to zero, so that a held or slowly decaying tone
        // does not end in a click.
        envelope *= std::min(1.0, release / 0.01);
        out[i] = float(0.3 * envelope * value);
    }
    return out;
}

// A sung vowel: a glottal pulse train on the pitch (with vibrato) through
// three formant resonators; `noiseOnset` seconds of a consonant's noise
// before it.
Sound sungVowel(double frequency, double length, int vowel, std::mt19937& random, double noiseOnset = 0)
{
    static const double formants[][3] = {
        {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
    const double* f = formants[vowel % 5];
    Sound source(size_t(length * rate));
    std::normal_distribution<double> noise(0, 1);
    double phase = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        const double t = double(i) / rate;
        // During the onset the pitch phase stands still, so the first pulse comes one full period
        // after the noise ends.
        if (t < noiseOnset) {
            source[i] = float(0.3 * noise(random));
            continue;
        }
        const double pitch = frequency * (1 + 0.025 * std::sin(2 * pi * 5.5 * t));
        // Here the phase counts periods, not radians. At 1 a pulse is given and the excess is
        // kept, 1.003 becoming 0.003, so that the average pitch stays right although a period is
        // seldom a whole number of samples.
        phase += pitch / rate;
        double pulse = 0;
        if (phase >= 1) {
            phase -= 1;
            pulse = 1;
        }
        source[i] = float(pulse + 0.02 * noise(random));
    }
    Sound out(source.size(), 0);
    for (int k = 0; k < 3; ++k) {
        const double bandwidth = 80 + 40 * k;
        // Each formant is a two-pole resonator: the bandwidth (80, 120, then 160 Hz) sets the pole
        // radius r, and the formant frequency its angle. r stays below 1, so the ringing dies
        // away. All three filter the same source side by side and are summed with weights 1, 1/2
        // and 1/3.
        const double r = std::exp(-pi * bandwidth / rate);
        const double a1 = 2 * r * std::cos(2 * pi * f[k] / rate);
        const double a2 = -r * r;
        double y1 = 0;
        double y2 = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            const double y = (1 - r) * source[i] + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            out[i] += float(y / (k + 1));
        }
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        out[i] *= float(std::min({1.0, t / 0.03, (length - t) / 0.05}) * 2.0);
    }
    return out;
}

Sound kick()
{
    Sound out(size_t(0.25 * rate));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        // The pitch drops from 130 Hz towards 50 Hz with a time constant of 30 ms, which gives the
        // thump.
        phase += 2 * pi * (50 + 80 * std::exp(-t / 0.03)) / rate;
        out[i] = float(0.8 * std::sin(phase) * std::exp(-t / 0.08));
    }
    return out;
}

Sound noiseHit(double length, double decay, double highPass, std::mt19937& random, double gain)
{
    Sound out(size_t(length * rate));
    std::normal_distribution<double> noise(0, 1);
    double last = 0;
    double low = 0;
    // Coefficient of a one-pole low pass at `highPass` Hz; the noise minus its low part is the
    // high-passed hit. With a `highPass` of 0 nothing is taken away, and neighbouring samples are
    // averaged instead, which dulls the noise.
    const double a = std::exp(-2 * pi * highPass / rate);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double x = noise(random);
        low = a * low + (1 - a) * x; // the low part, taken away
        const double value = highPass > 0 ? x - low : 0.5 * (x + last);
        last = x;
        out[i] = float(gain * value * std::exp(-t / decay));
    }
    return out;
}

Sound snare(std::mt19937& random)
{
    Sound out = noiseHit(0.2, 0.05, 1500, random, 0.35);
    // Both parts last 0.2 s, so addAt cuts nothing from the drum's body.
    addAt(out, tone(190, 0.2, 0.001, 0.04, 2), 0, 1);
    return out;
}

// Semitones above a root that the caller adds. There are eight entries, so each index has to be
// reduced modulo 8 or less.
constexpr int scale[] = {0, 2, 4, 7, 9, 12, 14, 16}; // pentatonic
// Also semitones above the root: with root 60 the second chord is notes 67, 71 and 74.
constexpr int chords[][3] = {{0, 4, 7}, {7, 11, 14}, {9, 12, 16}, {5, 9, 12}}; // I V vi IV

void drums(Sound& out, double seconds, double beat, std::mt19937& random, bool fourOnFloor)
{
    // The kick has no chance in it, so one copy serves every beat; snares and hats are drawn anew
    // for each hit.
    const Sound k = kick();
    for (int b = 0; b * beat < seconds; ++b) {
        if (fourOnFloor || b % 2 == 0)
            addAt(out, k, b * beat);
        if (!fourOnFloor && b % 2 == 1)
            addAt(out, snare(random), b * beat);
        // Four on the floor puts the only hat halfway between the kicks. Otherwise one falls on
        // the beat and a softer one half a beat later.
        addAt(out, noiseHit(0.08, 0.02, 6000, random, 0.12), b * beat + (fourOnFloor ? beat / 2 : 0));
        if (!fourOnFloor)
            addAt(out, noiseHit(0.08, 0.02, 6000, random, 0.08), b * beat + beat / 2);
    }
}

} // namespace

// The list is built at the first call and the reference stays valid afterwards. The makers capture
// nothing, so a song depends only on its length and the generator passed in.
const std::vector<Song>& songs()
{
    static const std::vector<Song> all = {
        {"pop: plucked chords, bass, drums",
         [](double seconds, std::mt19937& random) {
             Sound out(size_t(seconds * rate), 0);
             const double beat = 60.0 / 110;
             // e counts half beats. The chord changes every 8 of them, four beats or about 2.2 s
             // at 110 beats a minute, and the four chords repeat after 32.
             for (int e = 0; e * beat / 2 < seconds; ++e) {
                 const int* chord = chords[(e / 8) % 4];
                 // Cycling three chord notes against an octave jump on every fourth step keeps the
                 // pattern from repeating at once: over the first chord, steps 0 to 3 play notes
                 // 60, 64, 67 and 72.
                 addAt(out, tone(midi(60 + chord[e % 3] + (e % 4 == 3 ? 12 : 0)), 0.5, 0.003, 0.15, 8, 1.2), e * beat / 2,
                       0.8);
                 if (e % 2 == 0)
                     addAt(out, tone(midi(36 + chord[0]), beat, 0.01, 0.3, 4), e * beat / 2, 0.8);
             }
             drums(out, seconds, beat, random, false);
             return out;
         }},
        {"ballad: sung vowels, vibrato, pad",
         [](double seconds, std::mt19937& random) {
             Sound out(size_t(seconds * rate), 0);
             const double beat = 60.0 / 80;
             // b moves two beats at a time and each pad chord lasts just as long, so the pad goes
             // on without a gap; a chord is struck twice before it changes.
             for (int b = 0; b * beat < seconds; b += 2) {
                 const int* chord = chords[(b / 4) % 4];
                 for (int n = 0; n < 3; ++n)
                     addAt(out, tone(midi(48 + chord[n]), 2 * beat, 0.2, 0, 5, 1.5), b * beat, 0.35);
             }
             for (int b = 0; b * beat < seconds; ++b) {
                 const int note = 64 + scale[(b * 3 + b / 4) % 6];
                 // Every fourth vowel is shorter, 0.7 of a beat, which leaves a pause at the end
                 // of the phrase.
                 addAt(out, sungVowel(midi(note), beat * (b % 4 == 3 ? 0.7 : 0.95), b % 5, random), b * beat, 0.9);
             }
             return out;
         }},
        {"staccato melody, quiet bass",
         [](double seconds, std::mt19937& random) {
             Sound out(size_t(seconds * rate), 0);
             const double step = 60.0 / 150 / 2;
             std::uniform_int_distribution<int> pick(0, 7);
             for (int e = 0; e * step < seconds; ++e) {
                 // A rest on every eighth step, taken before the random pick, so it uses no draw.
                 // Bass notes fall on multiples of 4 and are not lost by it.
                 if (e % 8 == 7)
                     continue;
                 addAt(out, tone(midi(67 + scale[pick(random)]), 0.07, 0.002, 0.05, 9, 1), e * step, 1);
                 if (e % 4 == 0)
                     addAt(out, tone(midi(43 + scale[(e / 4) % 3]), 0.3, 0.01, 0.2, 3), e * step, 0.4);
             }
             return out;
         }},
        {"dance: saw bass, four on the floor",
         [](double seconds, std::mt19937& random) {
             Sound out(size_t(seconds * rate), 0);
             const double beat = 60.0 / 124;
             // s counts quarter beats, 16 to a chord. Bass notes fill 0.8 of their step, so that
             // each has an onset of its own.
             for (int s = 0; s * beat / 4 < seconds; ++s) {
                 const int* chord = chords[(s / 16) % 4];
                 addAt(out, tone(midi(36 + chord[0] + (s % 4 == 2 ? 12 : 0)), beat / 4 * 0.8, 0.005, 0.1, 20, 1), s * beat / 4,
                       0.6);
                 if (s % 2 == 0)
                     addAt(out, tone(midi(72 + chord[(s / 2) % 3]), beat / 4, 0.002, 0.06, 6, 1), s * beat / 4, 0.4);
             }
             drums(out, seconds, beat, random, true);
             return out;
         }},
        {"piano: melody over chords",
         [](double seconds, std::mt19937& random) {
             Sound out(size_t(seconds * rate), 0);
             std::uniform_real_distribution<double> rubato(-0.04, 0.04);
             const double beat = 60.0 / 90;
             for (int b = 0; b * beat < seconds; ++b) {
                 const int* chord = chords[(b / 4) % 4];
                 // Each chord note draws its own shift of up to 40 ms either way, so the three are
                 // slightly spread. At b = 0 an early shift is held at the start by addAt.
                 if (b % 2 == 0)
                     for (int n = 0; n < 3; ++n)
                         addAt(out, tone(midi(48 + chord[n]), 1.6, 0.004, 0.5, 10, 1.4), b * beat + rubato(random), 0.4);
                 // As 5 and 8 share no factor, the melody visits all eight scale notes before
                 // repeating: 0, 5, 2, 7, 4, 1, 6, 3.
                 addAt(out, tone(midi(72 + scale[(b * 5) % 8]), 1.0, 0.003, 0.35, 10, 1.3), b * beat + rubato(random), 0.8);
                 if (b % 3 == 1)
                     addAt(out, tone(midi(72 + scale[(b * 7) % 8]), 0.6, 0.003, 0.3, 10, 1.3), (b + 0.5) * beat, 0.6);
             }
             return out;
         }},
        {"la la singing with drums",
         [](double seconds, std::mt19937& random) {
             Sound out(size_t(seconds * rate), 0);
             const double beat = 60.0 / 120;
             for (int e = 0; e * beat / 2 < seconds; ++e) {
                 if (e % 8 == 7)
                     continue;
                 const int note = 62 + scale[(e * 3 + e / 8) % 7];
                 // Odd steps begin with 30 ms of noise as a consonant; even ones start straight on
                 // the vowel.
                 addAt(out, sungVowel(midi(note), beat / 2 * 0.9, e % 3 == 0 ? 0 : 1, random, e % 2 ? 0.03 : 0.0),
                       e * beat / 2, 0.8);
             }
             for (int b = 0; b * beat < seconds; b += 4) {
                 const int* chord = chords[(b / 4) % 4];
                 addAt(out, tone(midi(43 + chord[0]), 4 * beat, 0.05, 0, 3), b * beat, 0.3);
             }
             drums(out, seconds, beat, random, false);
             return out;
         }},
        {"rock: clipped power chords, drums",
         [](double seconds, std::mt19937& random) {
             Sound out(size_t(seconds * rate), 0);
             const double beat = 60.0 / 130;
             for (int e = 0; e * beat / 2 < seconds; ++e) {
                 const int root = 40 + chords[(e / 8) % 4][0];
                 Sound chord = tone(midi(root), beat / 2, 0.003, 0.6, 12, 0.8);
                 // The fifth is added before the clipping, so that tanh distorts the two notes
                 // together and makes the sum and difference tones of a power chord. The result
                 // stays within 0.4 either way.
                 addAt(chord, tone(midi(root + 7), beat / 2, 0.003, 0.6, 12, 0.8), 0);
                 for (float& s : chord)
                     s = float(std::tanh(4 * s) * 0.4);
                 addAt(out, chord, e * beat / 2);
             }
             drums(out, seconds, beat, random, false);
             return out;
         }},
    };
    return all;
}

// Keeps the speech's spectral shape and loudness over time but replaces its voice with noise. For
// each 10 ms step, linear prediction over a 20 ms window finds an all-pole filter, and white noise
// is sent through it. Input shorter than one window comes back as silence of the same length.
Sound whispered(const Sound& speech, std::mt19937& random)
{
    constexpr int order = 16;
    constexpr int hop = rate / 100;
    constexpr int window = 2 * hop;
    Sound emphasised(speech.size());
    // Lifts the high frequencies so that the prediction is not spent on the spectrum's downward
    // slope; the 0.9 feedback on the output undoes it exactly, so the two factors must stay equal.
    for (size_t i = 0; i < speech.size(); ++i)
        emphasised[i] = speech[i] - (i > 0 ? 0.9F * speech[i - 1] : 0.0F);
    Sound out(speech.size(), 0);
    std::normal_distribution<double> noise(0, 1);
    // The filter memory and the de-emphasis carry over from one step to the next; clearing them
    // for each would put a break every 10 ms.
    std::array<double, order> past{};
    double deemphasis = 0;
    for (size_t start = 0; start + window <= speech.size(); start += hop) {
        std::array<double, order + 1> r{};
        // Autocorrelation of the frame under a Hann window, for lags 0 to 16.
        for (int lag = 0; lag <= order; ++lag)
            for (int i = lag; i < window; ++i) {
                const double w0 = 0.5 - 0.5 * std::cos(2 * pi * i / (window - 1));
                const double w1 = 0.5 - 0.5 * std::cos(2 * pi * (i - lag) / (window - 1));
                r[size_t(lag)] += w0 * emphasised[start + size_t(i)] * w1 * emphasised[start + size_t(i - lag)];
            }
        std::array<double, order + 1> a{};
        a[0] = 1;
        // The tiny additions keep the divisor above zero: in a silent frame every r is 0, so every
        // k is 0 and the gain is almost nothing.
        double error = r[0] * (1 + 1e-9) + 1e-12;
        // Levinson-Durbin recursion: each round adds one coefficient and corrects the earlier
        // ones. The correction reads a[j] and a[m - j] from the previous round, hence the copy in
        // `next`.
        for (int m = 1; m <= order; ++m) {
            double k = r[size_t(m)];
            for (int j = 1; j < m; ++j)
                k += a[size_t(j)] * r[size_t(m - j)];
            k = -k / error;
            std::array<double, order + 1> next = a;
            for (int j = 1; j < m; ++j)
                next[size_t(j)] = a[size_t(j)] + k * a[size_t(m - j)];
            next[size_t(m)] = k;
            a = next;
            error *= 1 - k * k;
        }
        // 0.375 is the mean square of a Hann window, so this is the residual's level per sample
        // with the window's loss made good. Rounding could take the error below zero, which the
        // max catches before the root.
        const double gain = std::sqrt(std::max(0.0, error) / (0.375 * window));
        for (int i = 0; i < hop; ++i) {
            double y = gain * noise(random);
            for (int j = 1; j <= order; ++j)
                y -= a[size_t(j)] * past[size_t(j - 1)];
            // Shifted from the oldest end, since going the other way would copy one value through
            // the whole memory. past[0] is the latest output.
            for (int j = order - 1; j > 0; --j)
                past[size_t(j)] = past[size_t(j - 1)];
            past[0] = y;
            deemphasis = y + 0.9 * deemphasis;
            // Writes the 10 ms around the window's middle, where the analysis fits best.
            // Successive steps join without gap or overlap; the edges of the sound that no step
            // reaches stay silent.
            out[start + window / 2 + size_t(i) - hop / 2] = float(deemphasis);
        }
    }
    return out;
}

double rms(const Sound& sound)
{
    double sum = 0;
    for (const float s : sound)
        sum += double(s) * s;
    // An empty sound gives 0, not a division by zero.
    return std::sqrt(sum / std::max<size_t>(1, sound.size()));
}

// `musicDb` is the music's level relative to the speech: 0 makes them equal, -20 gives the music a
// tenth of the speech's RMS. The result is as long as the speech; longer music is cut, though its
// level is measured over its whole length.
Sound mixed(const Sound& speech, const Sound& music, double musicDb)
{
    Sound out = speech;
    const double gain = rms(speech) / std::max(1e-9, rms(music)) * std::pow(10.0, musicDb / 20);
    for (size_t i = 0; i < out.size() && i < music.size(); ++i)
        out[i] += float(gain * music[i]);
    float peak = 0;
    for (const float s : out)
        peak = std::max(peak, std::abs(s));
    // Speech and music are turned down together, which keeps their ratio: a peak of 1.9 halves
    // everything. Quieter mixes are left as they are.
    if (peak > 0.95F)
        for (float& s : out)
            s *= 0.95F / peak;
    return out;
}

// Works on its own copy. Silence stays silent, as the floor under the RMS keeps the gain finite.
// Peaks are not limited here, so a high target can take samples beyond 1.
Sound scaled(Sound sound, double targetRms)
{
    const double gain = targetRms / std::max(1e-9, rms(sound));
    for (float& s : sound)
        s = float(s * gain);
    return sound;
}

} // namespace olvo::test
