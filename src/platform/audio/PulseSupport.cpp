/*
 * Holds the locking, waiting and checking shared by code that drives a PulseAudio threaded
 * mainloop. Blocking waits go through waitUntil, which sleeps on the loop until something signals
 * it and then tests its condition again; waitForOperation and awaitStreamReady supply such
 * conditions. The caller must hold the loop's lock for these waits, and whatever makes a condition
 * true has to signal the loop.
 */
#include "platform/audio/PulseSupport.h"

#include "platform/audio/AudioError.h"

#include <pulse/rtclock.h>

#include <cmath>
#include <cstdio>

namespace olvo::audio_detail {

// Takes no lock for a null loop or on the loop's own thread, where callbacks already run with it
// held. The decision is stored so that the destructor releases only what was taken.
MainloopLock::MainloopLock(pa_threaded_mainloop* loop)
    : m_loop(loop)
    , m_locked(loop && !pa_threaded_mainloop_in_thread(loop))
{
    if (m_locked)
        pa_threaded_mainloop_lock(m_loop);
}

MainloopLock::~MainloopLock()
{
    if (m_locked)
        pa_threaded_mainloop_unlock(m_loop);
}

void StreamDeleter::operator()(pa_stream* s) const
{
    MainloopLock lock(loop);
    // Callbacks go first, so the disconnect below cannot call into an owner that is being
    // destroyed.
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_latency_update_callback(s, nullptr, nullptr);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_CREATING || state == PA_STREAM_READY)
        pa_stream_disconnect(s);
    pa_stream_unref(s);
}

namespace {

struct TimerFlag {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

void timerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* flag = static_cast<TimerFlag*>(userdata);
    flag->fired = true;
    pa_threaded_mainloop_signal(flag->loop, 0);
}

} // namespace

bool waitUntil(pa_threaded_mainloop* loop, pa_context* context, const std::function<bool()>& done,
               std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    // The loop's own thread cannot wait for the loop: give up at once.
    if (pa_threaded_mainloop_in_thread(loop))
        return false;
    TimerFlag flag{loop};
    const auto usec = static_cast<pa_usec_t>(std::max<int64_t>(0, timeout.count())) * PA_USEC_PER_MSEC;
    pa_time_event* timer = pa_context_rttime_new(context, pa_rtclock_now() + usec, &timerFired, &flag);
    // Any signal on the loop wakes this wait, so both conditions are tested again each time. The
    // wait releases the lock while it sleeps, which lets the callbacks run.
    while (!done() && !flag.fired)
        pa_threaded_mainloop_wait(loop);
    // Freed under the lock before flag leaves the stack, since the timer holds its address.
    if (timer)
        pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return done();
}

bool waitForOperation(pa_threaded_mainloop* loop, pa_context* context, pa_operation* operation,
                      std::chrono::milliseconds timeout)
{
    if (!operation)
        return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* userdata) { signalLoop(static_cast<pa_threaded_mainloop*>(userdata)); }, loop);
    const bool finished = waitUntil(
        loop, context, [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeout);
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // A cancelled operation also leaves the running state, so finishing alone does not mean
    // success.
    return finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

pa_buffer_attr serverChosenBuffer()
{
    // In PulseAudio, all ones leaves a field to the server; a caller overwrites what it wants to
    // fix, as AudioOutput does with tlength.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    return attr;
}

void checkConnected(pa_context* context)
{
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        throw AudioError(AudioError::Kind::noServer, contextErrorText(context));
}

QString contextErrorText(pa_context* context)
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

void signalLoop(pa_threaded_mainloop* loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

std::chrono::milliseconds toMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::milliseconds(0);
    // Rounds up so that a tiny positive wait stays at least 1 ms: 0.0004 s gives 1, not 0. The cap
    // of an hour keeps the cast in range.
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(std::min(seconds, 3600.0) * 1000.0)));
}


void awaitStreamReady(pa_threaded_mainloop* loop, pa_context* context, pa_stream* stream,
                      std::chrono::milliseconds timeout, const QString& device, const QString& what)
{
    const bool settled = waitUntil(
        loop, context,
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        timeout);
    if (!settled)
        throw AudioError(AudioError::Kind::timedOut, what);
    if (pa_stream_get_state(stream) == PA_STREAM_READY)
        return;
    // The cause of a failed stream is read from the context's error; a missing device gets its own
    // kind, carrying the requested name.
    if (pa_context_errno(context) == PA_ERR_NOENTITY)
        throw AudioError(AudioError::Kind::noSuchDevice, device);
    throw AudioError(AudioError::Kind::streamFailed, contextErrorText(context));
}

void checkStreamFormat(int sampleRate, int channels)
{
    if (sampleRate < 8000 || sampleRate > 192000)
        throw AudioError(AudioError::Kind::invalidFormat, QStringLiteral("sample rate %1 Hz").arg(sampleRate));
    if (channels < 1 || channels > 8)
        throw AudioError(AudioError::Kind::invalidFormat, QStringLiteral("%1 channels").arg(channels));
}

void printDiagnostic(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace olvo::audio_detail
