#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace olvo {

// Where speech lies in a stream of the recogniser's 16 kHz mono samples, so
// that music, tones and silence never reach the recogniser.
//
// The samples are measured in frames of 10 ms: their loudness, whether they
// have a pitch, and how much the shape of their spectrum (the loudness of 20
// bands from 100 Hz to 7 kHz, less their mean) differs from that of 20 ms
// before. Around each frame, a second of sound is speech-like when its
// loudness rises and falls from syllable to syllable as speech does: many of
// its sounding frames are far quieter than the second's mean, and the
// loudness jumps from frame to frame. Speech also moves from one sound to the
// next: voiced (some of its frames have a pitch), or, whispered, with a
// spectrum that keeps changing shape as no noise does. Held notes, tones and
// music with a steady beat neither dip nor jump; noise jumps but has neither
// pitch nor changing shape.
//
// Music that does dip and jump (sung notes, a staccato melody, drums) is
// told apart on the 5 s around: it has a beat (its loudness repeats itself
// after a fraction of a second), or a voice or an instrument holds its
// colour through each note and changes it only where the note starts, so
// that most frames change shape little, and where the notes are short and
// detached, the frames that change do so by far more than speech's sounds
// ever do. Speech over music keeps the steady changing of its own sounds,
// and no beat. Music alone right before or after speech, whose 5 s around
// reach into the speech, is also told on the second and a half around it.
//
// Speech-like sound, with short pauses inside it bridged, becomes a region,
// widened a little on each side so that a word's quiet start and end stay in
// it.
class VoiceActivity {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = sampleRate / 100;

    // A stretch of samples: [first, end).
    struct Region {
        int64_t first = 0;
        int64_t end = 0;
        friend bool operator==(const Region&, const Region&) = default;
    };

    // Measures further samples of the stream.
    void add(std::span<const int16_t> samples);
    int64_t sampleCount() const { return m_sampleCount; }

    // The speech regions of everything added so far, in order, apart from
    // one another and inside [0, sampleCount()).
    std::vector<Region> speech() const;

private:
    void addFrame(const int16_t* frame);
    // Whether the last 30 ms of sound have a pitch.
    bool isVoiced() const;

    // How far the shape of the spectrum of the last 32 ms moved from that of
    // 20 ms before (in dB, the root mean square over the bands).
    float shapeChange();

    std::vector<float> m_level;     // per frame: its energy in dB of full scale
    std::vector<float> m_change;    // per frame: shapeChange()
    std::vector<float> m_recent;    // the last 32 ms of samples
    std::vector<std::vector<float>> m_shapes; // the spectrum's shape of the last three frames
    std::vector<bool> m_voiced;     // per frame: whether it has a pitch
    std::vector<float> m_pitchSound; // the last 30 ms at half the rate, low tones down
    float m_lastPitchSample = 0;
    std::vector<int16_t> m_partial; // the samples of an unfinished frame
    int64_t m_sampleCount = 0;
};

} // namespace olvo
