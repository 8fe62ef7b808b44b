#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace olvo {

class AudioRingBuffer;

// Plays an input whose clock is not the mixer's (a sound card's crystal, a
// feed paced by another machine) on the mixer's clock without dropping or
// repeating a sample: the input is resampled at a rate a little above or
// below one input frame per mixer frame, and that rate is steered so that
// the input frame played stays where the input's own clock puts it.
//
// The position is the input frame (with its fraction) that the next mixer
// frame carries; input frame 0 is the first frame the ring ever held, and
// `read` counts the frames taken from the ring. steer() is given, once per
// block, the position the input's clock asks for; the difference, smoothed
// over about a second, sets the rate through a proportional-integral
// control (the integral learns the steady drift of the input's clock), so
// the position follows within a fraction of a millisecond and the sound
// changes pitch by at most maxCorrection. A jump of the position happens
// only through sync(), which the caller uses after a real gap.
//
// The rate is steered around the ratio: the input frames per mixer frame
// the input's clock was measured to run at (1 while it runs at the mixer's
// own rate); a new ratio starts the learning of the drift afresh.
//
// The resampler is a windowed sinc of 2 × halfTaps taps: at a whole position
// and a rate of exactly 1 it passes the input through unchanged; it needs
// halfTaps frames beyond the position (the added latency: a third of a
// millisecond at 48 kHz).
//
// One thread (the mixer's audio thread) uses it.
class AudioClockFollower {
public:
    static constexpr int halfTaps = 16;
    // The largest change of rate: 0.5 % (under a tenth of a semitone).
    static constexpr double maxCorrection = 0.005;
    // The control's time constants, seconds: the smoothing of the
    // difference, the time the difference takes to close, the time the
    // integral takes to learn a steady drift.
    static constexpr double smoothingSeconds = 1.0;
    static constexpr double closingSeconds = 2.0;
    static constexpr double learningSeconds = 8.0;

    AudioClockFollower(int channels, int sampleRate);

    bool isSynced() const { return m_synced; }
    // The next mixer frame carries input frame `position`, whatever was
    // played before: going on, the frames passed over are dropped; going
    // back, the frames passed over play as silence, not again. The drift
    // learnt so far is kept: the input's clock has not changed.
    void sync(double position);
    // Forgets the position and what was learnt (a new input).
    void reset();

    // Input frame (with fraction) of the next mixer frame.
    double position() const { return double(m_index) + m_fraction; }
    // Input frames per mixer frame now.
    double rate() const { return m_ratio * (1.0 + m_correction); }
    double ratio() const { return m_ratio; }
    // The input frames per mixer frame the input's clock runs at (> 0).
    void setRatio(double ratio);
    // The input frames the ring must have delivered (counting from frame 0)
    // for the next `frames` mixer frames.
    int64_t framesNeededFor(std::size_t frames) const;

    // Steers towards `target` (the input frame the input's clock asks the
    // next mixer frame to carry) for the next `frames` mixer frames.
    void steer(double target, std::size_t frames);

    // Adds the next `frames` mixer frames into `out` (interleaved), reading
    // the ring as far as needed; `read` counts what was taken from it.
    // Input frames that are not there (not delivered, dropped by a sync)
    // play as silence, and the position moves on regardless.
    void pullInto(AudioRingBuffer& ring, int64_t& read, float* out, std::size_t frames);

private:
    static constexpr int phases = 256;
    using Row = std::array<float, 2 * halfTaps>;

    // Reads the ring into the history up to input frame `last`.
    void fetchUntil(AudioRingBuffer& ring, int64_t& read, int64_t last);
    // Drops history before input frame `first`.
    void trimBefore(int64_t first);

    int m_channels;
    int m_sampleRate;
    std::vector<Row> m_rows; // phases + 1 rows of taps

    bool m_synced = false;
    int64_t m_index = 0;
    double m_fraction = 0;
    double m_ratio = 1;
    double m_correction = 0;
    double m_smoothed = 0;
    double m_integral = 0;

    // Input frames m_historyStart… as read from the ring.
    std::vector<float> m_history;
    int64_t m_historyStart = 0;
    std::vector<float> m_scratch;
};

} // namespace olvo
