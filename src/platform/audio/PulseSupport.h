#pragma once

// Helpers for the PulseAudio client library. Internal to platform/audio:
// nothing outside this folder includes a Pulse header.

#include <pulse/pulseaudio.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace olvo::audio_detail {

// Holds the threaded main loop's lock for a scope. Inside the loop's own
// thread (a stream callback) the lock is already held and is left alone.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* loop);
    ~MainloopLock();
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
    bool m_locked;
};

struct OperationDeleter {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

struct ProplistDeleter {
    void operator()(pa_proplist* p) const { pa_proplist_free(p); }
};

// Disconnects and releases a stream under the main loop's lock, after
// removing its callbacks so that none runs into a destroyed owner.
struct StreamDeleter {
    pa_threaded_mainloop* loop = nullptr;
    void operator()(pa_stream* s) const;
};
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;

// Waits with the lock held (never from the loop's own thread) until `done`
// is true or `timeout` has passed; every signal of the loop re-checks it.
// Returns whether `done` became true.
bool waitUntil(pa_threaded_mainloop* loop, pa_context* context, const std::function<bool()>& done,
               std::chrono::milliseconds timeout);

// Waits for an operation to finish; cancels it when the timeout passes.
// Returns false when it did not complete.
bool waitForOperation(pa_threaded_mainloop* loop, pa_context* context, pa_operation* operation,
                      std::chrono::milliseconds timeout);

// Buffer metrics all left to the server; callers set what they care about.
pa_buffer_attr serverChosenBuffer();

// Waits for a stream that is connecting to become ready. Throws AudioError:
// timedOut (naming `what`), noSuchDevice (naming `device`) or streamFailed.
void awaitStreamReady(pa_threaded_mainloop* loop, pa_context* context, pa_stream* stream,
                      std::chrono::milliseconds timeout, const QString& device, const QString& what);

// Throws AudioError(noServer) unless the context is connected. Lock held.
void checkConnected(pa_context* context);

// The server's words for the context's last error.
QString contextErrorText(pa_context* context);

// A stream callback that only wakes whoever waits on the loop.
void signalLoop(pa_threaded_mainloop* loop);

std::chrono::milliseconds toMilliseconds(double seconds);

// Throws AudioError(invalidFormat) unless 8000 <= rate <= 192000 and
// 1 <= channels <= 8.
void checkStreamFormat(int sampleRate, int channels);

// Writes one diagnostic line ("Olvo: ...") to standard output.
void printDiagnostic(const QString& line);

} // namespace olvo::audio_detail
