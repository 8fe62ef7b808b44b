#pragma once

#include "platform/audio/AudioLevelMeter.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace olvo {

class AudioConnection;

// Records from a source (a microphone, or a monitor such as the desktop audio)
// and hands the samples to a consumer, measuring their level on the way.
//
// On Linux there is no permission prompt for the microphone: a capture that
// cannot be opened (no sound server, no such source, the server refuses) is
// the case a caller reports as "no access to the microphone".
class AudioCapture {
public:
    enum class SampleFormat { float32, int16 };

    struct Options {
        QString device;  // the source's name; empty: the server's default source
        int sampleRate = 48000;
        int channels = 1;
        SampleFormat format = SampleFormat::float32;
        double blockDuration = 0.02; // seconds of audio per delivery, roughly
        double meterWindow = 0.05;   // seconds per level reading
        QString streamName = QStringLiteral("Recording");
        // The connection to record on; when null, the capture opens its own.
        std::shared_ptr<AudioConnection> connection;
    };

    // One delivery of interleaved samples.
    struct Block {
        const void* data = nullptr;
        std::size_t frames = 0;
        int64_t position = 0; // frames delivered before this block
        SampleFormat format = SampleFormat::float32;
        int channels = 1;
        int sampleRate = 48000;

        const float* floatSamples() const;   // null unless float32
        const int16_t* int16Samples() const; // null unless int16
    };

    // Runs on the audio thread: must return quickly and must not call this
    // capture. An exception it throws is dropped. Data the server lost
    // arrives as silence, so positions stay continuous.
    using Consumer = std::function<void(const Block&)>;

    // Opens the source and starts recording; returns once the server
    // confirms the stream. Throws AudioError: invalidFormat for bad options,
    // noServer, noSuchDevice (a named source that does not exist),
    // streamFailed or timedOut.
    AudioCapture(Options options, Consumer consumer);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Ends the recording; no delivery follows its return. Idempotent.
    void stop();
    // True from the start until stop() or until the server ends the stream
    // (the source went away, the server quit).
    bool isRunning() const;

    // The level of the latest complete meter window.
    AudioLevel level() const;
    int64_t framesCaptured() const;
    // The name of the source the server opened.
    QString deviceName() const;
    const Options& options() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo
