#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioOutput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace olvo::test {

// True when the test services have published a PulseAudio server.
bool havePulseServer();

// A null sink of the test's own, loaded into the test server for the life of
// the object, so that what the test plays is all its monitor hears even when
// other tests play into the shared sinks at the same time.
class PrivateNullSink {
public:
    // A sink of the given name; a name of its own when none is given.
    explicit PrivateNullSink(const QString& name = {});
    ~PrivateNullSink();
    PrivateNullSink(const PrivateNullSink&) = delete;
    PrivateNullSink& operator=(const PrivateNullSink&) = delete;

    bool isValid() const { return !m_module.isEmpty(); }
    QString name() const { return m_name; }
    QString monitorName() const { return m_name + QStringLiteral(".monitor"); }

private:
    QString m_name;
    QString m_module;
};

// Runs pactl with the arguments; true when it exits with 0.
bool runPactl(const QStringList& arguments, QByteArray* output = nullptr);

// A PulseAudio server of the test's own (one null sink, "private_sink"),
// which the test may end at any moment. While it lives, PULSE_SERVER points
// at it; the destructor ends the server and restores the variable.
class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool isRunning() const;
    QString error() const { return m_error; }
    // Ends the server abruptly (SIGKILL), as a crash would.
    void kill();
    // Stops the server where it is (SIGSTOP), as a stalled one: requests
    // wait for it; resume() lets it go on (SIGCONT).
    void pause();
    void resume();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_error;
};

// A sine source for AudioOutput that follows the media time it is asked
// for, and remembers which media times it was asked for.
class ToneSource {
public:
    ToneSource(double frequency, double amplitude, int sampleRate, int channels);
    AudioOutput::Source source();

    struct Request {
        double mediaTime;
        std::size_t frames;
    };
    std::vector<Request> requests() const;
    double lastEnd() const; // media time after the last frame handed out

private:
    double m_frequency;
    double m_amplitude;
    int m_sampleRate;
    int m_channels;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

// Collects what a capture delivers, as mono floats (channel 0).
class CaptureRecorder {
public:
    AudioCapture::Consumer consumer();
    std::vector<float> samples() const;
    std::size_t blocks() const { return m_blocks; }
    bool positionsContinuous() const { return m_continuous; }
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    std::atomic<std::size_t> m_blocks{0};
    std::atomic<bool> m_continuous{true};
    int64_t m_nextPosition = -1;
};

// Waits (sleeping in short steps) until `done` or `seconds` have passed.
bool waitFor(const std::function<bool()>& done, double seconds);

} // namespace olvo::test
