#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace olvo {

class AudioConnection;

// Plays interleaved 32-bit float PCM pulled from a source, and is the media
// clock of whatever it plays: `clock()` is the media time of the sample that
// is audible now, worked out from the server's timing reports (what it has
// read, less what the device still holds, moved on by the time since the
// report). Before the first sample of new media is audible, the clock stands
// at that media's start: on an idle sink that has rendered silence ahead
// (a null sink may hold up to 2 s) the first sound, and the clock with it,
// waits until the device has played that out.
//
// When no sound server answers, or the device cannot be opened, or the server
// goes away later, the output turns silent: nothing is pulled any more and the
// clock runs on the monotonic clock from where it stood, so a player keeps
// running. `hasDevice()` tells which of the two is the case.
//
// All members may be called from any thread, but not from inside the source.
class AudioOutput {
public:
    struct Options {
        int sampleRate = 48000;
        int channels = 2;
        QString device;      // the sink's name; empty: the server's default sink
        double latency = 0.05; // seconds of audio the server keeps queued
        QString streamName = QStringLiteral("Playback");
        // The connection to play on; when null, the output opens its own.
        std::shared_ptr<AudioConnection> connection;
    };

    // Writes `frames` interleaved frames of the media that starts at
    // `mediaTime` (seconds) into `samples`, which arrives filled with silence;
    // what the source leaves untouched plays as silence. Runs on the audio
    // thread with the server's lock held: it must return quickly, must not
    // block and must not call this output. An exception it throws is dropped
    // (the block plays silent).
    using Source = std::function<void(float* samples, std::size_t frames, double mediaTime)>;

    // Throws AudioError(invalidFormat) for a rate outside 8000..192000 Hz,
    // a channel count outside 1..8 or a latency that is not positive. A
    // missing server or device does not throw: the output is then silent.
    AudioOutput(Options options, Source source);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Starts or resumes playing from the current media time. The output starts
    // paused at media time 0 and has already queued the first samples.
    void start();
    // Stops playing; the clock stands at what was audible, and playing
    // resumes from exactly there (the source is asked again from that point).
    void pause();
    // Drops everything queued and moves the media time to `mediaTime`: the
    // source is next asked for samples from there. Playing continues when the
    // output was playing. A value that is not finite counts as 0.
    void flush(double mediaTime);

    // The media time, in seconds, of what is audible now. Never moves back
    // between flushes; stands still while paused; never passes the end of
    // what the source has given.
    double clock() const;
    bool isPlaying() const;

    // Whether a sound device plays the output (false: silent, on the
    // monotonic clock).
    bool hasDevice() const;
    // Why there is no device (empty while there is one).
    QString deviceError() const;
    // How far, in seconds, what is audible lags behind what the source has
    // given; 0 while paused or silent.
    double latency() const;

    int sampleRate() const;
    int channels() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo
