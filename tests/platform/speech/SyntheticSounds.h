#pragma once

// Sounds made here for the speech gate and the recogniser: small songs of
// several kinds, synthesised (no file, no tool), speech whispered, and
// mixing at a level. Shared by the speech tests and the speech-and-music
// bench.

#include <functional>
#include <random>
#include <vector>

namespace olvo::test {

// 16 kHz mono, full scale ±1.
constexpr int soundRate = 16000;
using Sound = std::vector<float>;

struct Song {
    const char* name;
    std::function<Sound(double seconds, std::mt19937&)> make;
};

// Pop (plucked chords, bass, drums), a ballad (sung vowels with vibrato
// over a pad), a staccato melody, dance music (a saw bass in sixteenths,
// four on the floor), a piano, "la la" singing with drums, and rock
// (clipped power chords, drums).
const std::vector<Song>& songs();

// The speech whispered: each 20 ms of it (every 10 ms) described by a
// linear prediction of order 16, and that filter driven by noise at the
// loudness of what the prediction leaves, so the words' spectral envelope
// stays and the pitch goes.
Sound whispered(const Sound& speech, std::mt19937& random);

double rms(const Sound& sound);
// The sound at this root-mean-square level.
Sound scaled(Sound sound, double targetRms);
// The speech with the music under it, `musicDb` from the speech's own
// level (-10: 10 dB quieter), kept below full scale.
Sound mixed(const Sound& speech, const Sound& music, double musicDb);

} // namespace olvo::test
