#pragma once

#include "platform/audio/AudioDevice.h"

#include <QString>

#include <memory>

struct pa_threaded_mainloop;
struct pa_context;

namespace olvo {

// A connection to the sound server (PulseAudio, or PipeWire through its Pulse
// service) with its own event thread, "olvo.audio". Outputs and captures
// share one connection by holding it; it closes when the last holder lets go.
// The server is the one the environment or the client configuration names;
// a server is never started on the program's behalf.
class AudioConnection {
public:
    struct Options {
        QString applicationName = QStringLiteral("Olvo Studio");
        double timeout = 5.0; // seconds to wait for the server
    };

    // Throws AudioError (noServer, timedOut) when no server answers.
    static std::shared_ptr<AudioConnection> connect(const Options& options);
    static std::shared_ptr<AudioConnection> connect();

    ~AudioConnection();
    AudioConnection(const AudioConnection&) = delete;
    AudioConnection& operator=(const AudioConnection&) = delete;

    // False once the server has gone away.
    bool isConnected() const;
    double timeout() const { return m_timeout; }

    // The sinks and sources now. Throws AudioError when the server is gone or
    // does not answer. Must not be called from an audio callback.
    AudioDeviceList devices() const;

private:
    struct Handles;
    AudioConnection(std::unique_ptr<Handles> handles, double timeout);

    // For the streams of this layer.
    friend class AudioOutput;
    friend class AudioCapture;
    pa_threaded_mainloop* mainloop() const;
    pa_context* context() const;

    std::unique_ptr<Handles> m_handles;
    double m_timeout;
};

} // namespace olvo
