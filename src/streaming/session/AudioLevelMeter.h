#pragma once

#include "platform/livekit/MixerOutput.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <optional>

namespace olvo::live {

// The microphone level the live screens show: an output of the main mixer
// that measures every buffer of the mix (track 255) on the mixer's audio
// thread and posts the value to the GUI thread, where it is smoothed into
// `level` (0 silence … 1): it rises quickly (0.6 of the way), falls slowly
// (0.12 of the way) and changes at most every 0.05 s. A value that comes
// sooner is dropped, not averaged or queued.
//
// Owned through a shared pointer (the mixer holds it while it is an output);
// it lives on the GUI thread.
class AudioLevelMeter : public QObject, public MixerOutput {
    Q_OBJECT
    Q_PROPERTY(double level READ level NOTIFY levelChanged)

public:
    using Clock = std::chrono::steady_clock;

    static constexpr double attack = 0.6;
    static constexpr double release = 0.12;
    static constexpr double minInterval = 0.05; // seconds

    explicit AudioLevelMeter(QObject* parent = nullptr);

    double level() const { return m_level; }
    // None: the distant past, so that the next value applies at once.
    std::optional<Clock::time_point> lastUpdate() const { return m_lastUpdate; }

    // The level of one buffer: min(1, 4 × RMS over every sample of every
    // channel); none for a buffer without frames or channels.
    static std::optional<double> measure(const float* interleaved, std::size_t frames, int channels);

    // Applies a measured value (GUI thread).
    void update(double measured);
    void update(double measured, Clock::time_point now);
    // Back to silence with no update on record: what the controller does
    // when it takes the meter off the mixer. Values measured before it and
    // still on their way to the GUI thread are dropped.
    void reset();

    void mixerVideoFrame(const BgraImage&, double) override { }
    void mixerVideoPicture(const SharedPicture&, double) override { }
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) override;
    std::vector<int> mixerAudioTracks() const override { return {255}; }

signals:
    void levelChanged(double level);

private:
    void setLevel(double level);

    double m_level = 0;
    std::optional<Clock::time_point> m_lastUpdate;
    // Raised by every reset; a measured value carries the one of its time.
    std::atomic<quint64> m_resets{0};
};

} // namespace olvo::live
