#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace olvo {

// Where speech lies in a stream of the recogniser's 16 kHz mono samples, so
// that music, tones and silence never reach the recogniser.
//
// The samples are measured in frames of 10 ms (their loudness). Around each frame, a second of sound is speech-like when
// its loudness rises and falls from syllable to syllable as speech does:
// many of its sounding frames are far quieter than the second's mean, and
// the loudness jumps from frame to frame. Held notes, tones and music with
// a steady beat do neither. Speech-like sound, with short pauses inside it
// bridged, becomes a region, widened a little on each side so that a
// word's quiet start and end stay in it.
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

    std::vector<float> m_level;     // per frame: its energy in dB of full scale
    std::vector<int16_t> m_partial; // the samples of an unfinished frame
    int64_t m_sampleCount = 0;
};

} // namespace olvo
