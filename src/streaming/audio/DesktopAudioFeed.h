#pragma once

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace olvo {

// Records what the machine plays (the monitor of the sound server's default
// output) and hands every block of samples to a callback: 48 kHz stereo,
// interleaved float.
//
// Calling order: create, set the callback, `start()` once, later `stop()`.
// The feed holds on its own when a stop comes while it still opens (the
// start then opens nothing or closes what it opened), and a feed dropped
// without a stop ends its recording on a worker.
class DesktopAudioFeed {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Runs on the sound server's event thread, one block after the other in
    // the order they were recorded; must return quickly.
    using SampleHandler = std::function<void(const float* interleaved, std::size_t frames)>;

    DesktopAudioFeed();
    ~DesktopAudioFeed();
    DesktopAudioFeed(const DesktopAudioFeed&) = delete;
    DesktopAudioFeed& operator=(const DesktopAudioFeed&) = delete;

    // Set before start(); not changed afterwards.
    void setOnSample(SampleHandler handler);

    // Opens the recording on a worker thread and returns once the server
    // records. Throws AudioError: no sound server, no default output (or it
    // has no monitor), the server refuses the stream; and also when a stop
    // came first.
    QCoro::Task<> start();
    // Ends the recording on a worker thread; no block follows its return.
    // Never fails; a second stop does nothing.
    QCoro::Task<> stop();

    // True from a successful start until stop(), or until the server ends
    // the recording by itself (the output went away, the server quit).
    bool isRunning() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace olvo
