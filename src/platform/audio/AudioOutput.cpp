#include "platform/audio/AudioOutput.h"

#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioError.h"
#include "platform/audio/MonotonicMediaClock.h"
#include "platform/audio/PulseSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

namespace olvo {

using namespace audio_detail;

struct AudioOutput::State {
    Options options;
    Source source;
    std::shared_ptr<AudioConnection> connection;
    pa_threaded_mainloop* loop = nullptr;
    StreamPtr stream; // null when the output was silent from the start
    std::size_t frameBytes = 0;
    std::atomic<bool> playing{false};
    MonotonicMediaClock fallback;

    // Guarded by the loop's lock while a stream exists.
    bool ready = false;  // the stream reached the ready state once
    bool silent = true;  // no device plays: the fallback clock rules
    double base = 0;     // media time of the first frame written since the last flush
    int64_t written = 0; // frames written since the last flush
    // Where, in the stream's byte count, the first frame since the last flush
    // sits; learnt from the first timing report asked for after the flush.
    int64_t origin = 0;
    bool originKnown = true;
    uint64_t flushes = 0; // flushes so far
    // The pending timing reports, each with the flush count when it was asked for.
    std::deque<std::pair<OperationPtr, uint64_t>> timingRequests;
    double lastClock = 0;
    std::chrono::steady_clock::time_point lastClockAt = std::chrono::steady_clock::now();

    mutable std::mutex errorMutex;
    QString deviceError;

    void open();
    void goSilent(const QString& reason);
    void onWrite(std::size_t bytes);
    void requestTiming();
    void onTiming(bool succeeded);
    void flushLocked(double mediaTime);
    double clockLocked();
    double writtenEnd() const { return base + static_cast<double>(written) / options.sampleRate; }
    void setError(const QString& reason)
    {
        std::lock_guard lock(errorMutex);
        deviceError = reason;
    }

    static void onStreamState(pa_stream* stream, void* userdata);
    static void onStreamWrite(pa_stream*, std::size_t bytes, void* userdata);
    static void onTimingReport(pa_stream*, int, void* userdata);
};

namespace {

void runAndForget(pa_operation* operation)
{
    OperationPtr release(operation);
}

} // namespace

void AudioOutput::State::onStreamState(pa_stream* stream, void* userdata)
{
    auto* state = static_cast<State*>(userdata);
    signalLoop(state->loop);
    if (state->ready && !state->silent && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        state->goSilent(contextErrorText(pa_stream_get_context(stream)));
}

void AudioOutput::State::onStreamWrite(pa_stream*, std::size_t bytes, void* userdata)
{
    static_cast<State*>(userdata)->onWrite(bytes);
}

void AudioOutput::State::onTimingReport(pa_stream*, int success, void* userdata)
{
    static_cast<State*>(userdata)->onTiming(success != 0);
}

AudioOutput::AudioOutput(Options options, Source source)
    : m_state(std::make_unique<State>())
{
    checkStreamFormat(options.sampleRate, options.channels);
    if (!std::isfinite(options.latency) || options.latency <= 0)
        throw AudioError(AudioError::Kind::invalidFormat, QStringLiteral("latency %1 s").arg(options.latency));
    m_state->options = std::move(options);
    m_state->source = std::move(source);
    m_state->frameBytes = sizeof(float) * static_cast<std::size_t>(m_state->options.channels);
    try {
        m_state->open();
    } catch (const AudioError& error) {
        m_state->stream.reset();
        m_state->connection.reset();
        m_state->setError(QString::fromStdString(error.what()));
        printDiagnostic(QStringLiteral("Olvo: no audio output (") + QString::fromStdString(error.what())
                        + QStringLiteral("); playing silently"));
    }
}

AudioOutput::~AudioOutput()
{
    State& s = *m_state;
    if (!s.stream)
        return;
    {
        // A report still on its way must not call back into this output.
        MainloopLock lock(s.loop);
        for (auto& [operation, flushCount] : s.timingRequests)
            pa_operation_cancel(operation.get());
        s.timingRequests.clear();
    }
    // The stream goes first (under the loop's lock), then the connection.
    s.stream.reset();
}

void AudioOutput::State::open()
{
    connection = options.connection ? options.connection : AudioConnection::connect();
    loop = connection->mainloop();
    pa_context* context = connection->context();
    MainloopLock lock(loop);
    checkConnected(context);

    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(options.sampleRate),
                        static_cast<uint8_t>(options.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    std::unique_ptr<pa_proplist, ProplistDeleter> props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "video");
    const QByteArray name = options.streamName.toUtf8();
    stream = StreamPtr(pa_stream_new_with_proplist(context, name.constData(), &spec, &map, props.get()),
                       StreamDeleter{loop});
    if (!stream)
        throw AudioError(AudioError::Kind::streamFailed, contextErrorText(context));
    pa_stream_set_state_callback(stream.get(), &onStreamState, this);
    pa_stream_set_write_callback(stream.get(), &onStreamWrite, this);

    pa_buffer_attr attr = serverChosenBuffer();
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(options.latency * 1e6), &spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE
                                                      | PA_STREAM_ADJUST_LATENCY);
    const QByteArray device = options.device.toUtf8();
    // Write requests may come while the stream becomes ready: they queue the
    // media from time 0, which is what a fresh output plays first.
    silent = false;
    if (pa_stream_connect_playback(stream.get(), device.isEmpty() ? nullptr : device.constData(), &attr, flags,
                                   nullptr, nullptr)
        < 0) {
        silent = true;
        throw AudioError(AudioError::Kind::streamFailed, contextErrorText(context));
    }
    try {
        awaitStreamReady(loop, context, stream.get(), toMilliseconds(connection->timeout()), options.device,
                         QStringLiteral("opening the output"));
    } catch (const AudioError&) {
        silent = true;
        throw;
    }
    ready = true;
}

void AudioOutput::State::onWrite(std::size_t bytes)
{
    pa_stream* s = stream.get();
    if (silent || !s)
        return;
    while (bytes >= frameBytes) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(s, &data, &size) < 0 || !data)
            return;
        const std::size_t frames = std::min(size, bytes) / frameBytes;
        if (frames == 0) {
            pa_stream_cancel_write(s);
            return;
        }
        size = frames * frameBytes;
        auto* samples = static_cast<float*>(data);
        std::memset(samples, 0, size);
        if (source) {
            try {
                source(samples, frames, writtenEnd());
            } catch (...) {
                std::memset(samples, 0, size);
            }
        }
        if (pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        written += static_cast<int64_t>(frames);
        bytes -= size;
    }
}

void AudioOutput::State::requestTiming()
{
    if (OperationPtr op{pa_stream_update_timing_info(stream.get(), &onTimingReport, this)})
        timingRequests.emplace_back(std::move(op), flushes);
}

void AudioOutput::State::onTiming(bool succeeded)
{
    if (timingRequests.empty())
        return;
    const uint64_t askedAt = timingRequests.front().second;
    timingRequests.pop_front();
    // A report asked for after the latest flush carries the server's write
    // position after it, plus what was written since: the difference is
    // where the new media starts.
    const pa_timing_info* timing = pa_stream_get_timing_info(stream.get());
    if (!succeeded || originKnown || askedAt != flushes || !timing || timing->write_index_corrupt)
        return;
    origin = timing->write_index - written * static_cast<int64_t>(frameBytes);
    originKnown = true;
}

// The audible point of the stream: what the server has read, less what the
// device still holds, moved on by the time since the report while the stream
// plays. While the device still plays older sound (a sink that rendered far
// ahead, or the end of the media before a flush), the result stays at the
// start of the new media; the clock never runs past what was written.
double AudioOutput::State::clockLocked()
{
    if (!playing)
        return lastClock;
    if (!originKnown && timingRequests.empty())
        requestTiming(); // the report asked for at the flush failed
    const pa_timing_info* timing = pa_stream_get_timing_info(stream.get());
    if (!timing || timing->read_index_corrupt || !originKnown)
        return lastClock;
    const double age = static_cast<double>(pa_timeval_age(&timing->timestamp)) / 1e6;
    if (age > 0.1 && timingRequests.empty())
        requestTiming();
    const double bytesPerSecond = static_cast<double>(frameBytes) * options.sampleRate;
    double position = static_cast<double>(timing->read_index - origin) / bytesPerSecond
                      - static_cast<double>(timing->sink_usec) / 1e6;
    if (timing->playing)
        position += age;
    const double audible = std::max(std::clamp(base + position, base, writtenEnd()), lastClock);
    lastClock = audible;
    lastClockAt = std::chrono::steady_clock::now();
    return audible;
}

void AudioOutput::State::goSilent(const QString& reason)
{
    // What was audible when the stream ended, as well as it is known: the
    // last reading, moved on by the time since while playing.
    double at = lastClock;
    if (playing) {
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastClockAt).count();
        at = std::min(at + since, std::max(at, writtenEnd()));
    }
    silent = true;
    fallback.set(at);
    if (playing)
        fallback.start();
    setError(reason);
    printDiagnostic(QStringLiteral("Olvo: audio output lost (") + reason + QStringLiteral("); playing silently"));
}

void AudioOutput::start()
{
    State& s = *m_state;
    MainloopLock lock(s.stream ? s.loop : nullptr);
    s.playing = true;
    if (s.silent) {
        s.fallback.start();
        return;
    }
    runAndForget(pa_stream_cork(s.stream.get(), 0, nullptr, nullptr));
}

void AudioOutput::pause()
{
    State& s = *m_state;
    MainloopLock lock(s.stream ? s.loop : nullptr);
    if (s.silent) {
        s.playing = false;
        s.fallback.pause();
        return;
    }
    const double audible = s.clockLocked();
    s.playing = false;
    runAndForget(pa_stream_cork(s.stream.get(), 1, nullptr, nullptr));
    // What the server still holds would play on (or be lost) around the
    // pause; queue again from the paused point, so that playing resumes
    // exactly where the clock stands.
    s.flushLocked(audible);
}

void AudioOutput::flush(double mediaTime)
{
    if (!std::isfinite(mediaTime))
        mediaTime = 0;
    State& s = *m_state;
    MainloopLock lock(s.stream ? s.loop : nullptr);
    if (s.silent)
        s.fallback.set(mediaTime);
    else
        s.flushLocked(mediaTime);
}

void AudioOutput::State::flushLocked(double mediaTime)
{
    runAndForget(pa_stream_flush(stream.get(), nullptr, nullptr));
    base = mediaTime;
    written = 0;
    lastClock = mediaTime;
    lastClockAt = std::chrono::steady_clock::now();
    originKnown = false;
    ++flushes;
    // Sent after the flush, so the server answers with its state after it.
    requestTiming();
}

double AudioOutput::clock() const
{
    State& s = *m_state;
    MainloopLock lock(s.stream ? s.loop : nullptr);
    return s.silent ? s.fallback.now() : s.clockLocked();
}

bool AudioOutput::isPlaying() const
{
    return m_state->playing;
}

bool AudioOutput::hasDevice() const
{
    State& s = *m_state;
    MainloopLock lock(s.stream ? s.loop : nullptr);
    return !s.silent;
}

QString AudioOutput::deviceError() const
{
    std::lock_guard lock(m_state->errorMutex);
    return m_state->deviceError;
}

double AudioOutput::latency() const
{
    State& s = *m_state;
    MainloopLock lock(s.stream ? s.loop : nullptr);
    if (s.silent || !s.playing)
        return 0;
    return std::max(0.0, s.writtenEnd() - s.clockLocked());
}

int AudioOutput::sampleRate() const
{
    return m_state->options.sampleRate;
}

int AudioOutput::channels() const
{
    return m_state->options.channels;
}

} // namespace olvo
