/*
 * Opens a PulseAudio record stream and turns its read callbacks into sample blocks for a consumer.
 * The constructor checks the options and calls State::open(), which waits under the loop's lock
 * until the stream is ready. From then on the audio thread drives the work: onStreamRead() enters
 * onRead(), which passes the fragments to deliver() for metering, the consumer and the position
 * count. Other threads read position and running as atomics, and stop() takes the loop's lock
 * before it ends the stream.
 */
#include "platform/audio/AudioCapture.h"

#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioError.h"
#include "platform/audio/PulseSupport.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace olvo {

using namespace audio_detail;

const float* AudioCapture::Block::floatSamples() const
{
    return format == SampleFormat::float32 ? static_cast<const float*>(data) : nullptr;
}

const int16_t* AudioCapture::Block::int16Samples() const
{
    return format == SampleFormat::int16 ? static_cast<const int16_t*>(data) : nullptr;
}

struct AudioCapture::State {
    Options options;
    Consumer consumer;
    std::shared_ptr<AudioConnection> connection;
    pa_threaded_mainloop* loop = nullptr;
    // Declared after connection, so it is destroyed first, while the loop its deleter holds still
    // exists.
    StreamPtr stream;
    std::size_t frameBytes = 0;
    AudioLevelMeter meter;
    std::atomic<int64_t> position{0};
    std::atomic<bool> running{false};
    std::vector<unsigned char> silence; // stands in for data the server lost
    QString deviceName;

    explicit State(std::size_t meterFrames)
        : meter(meterFrames)
    {
    }

    void open();
    void onRead();
    void deliver(const void* data, std::size_t frames);

    static void onStreamState(pa_stream* stream, void* userdata);
    static void onStreamRead(pa_stream*, std::size_t, void* userdata);
};

// Runs on the audio thread at a change of stream state. A failed or terminated stream clears
// running, and the signal wakes open() if it is still waiting.
void AudioCapture::State::onStreamState(pa_stream* stream, void* userdata)
{
    auto* state = static_cast<State*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        state->running = false;
    signalLoop(state->loop);
}

void AudioCapture::State::onStreamRead(pa_stream*, std::size_t, void* userdata)
{
    static_cast<State*>(userdata)->onRead();
}

namespace {

std::size_t sampleBytes(AudioCapture::SampleFormat format)
{
    return format == AudioCapture::SampleFormat::int16 ? sizeof(int16_t) : sizeof(float);
}

} // namespace

AudioCapture::AudioCapture(Options options, Consumer consumer)
{
    checkStreamFormat(options.sampleRate, options.channels);
    // NaN <= 0 is false, so finiteness needs a test of its own.
    if (!std::isfinite(options.blockDuration) || options.blockDuration <= 0 || !std::isfinite(options.meterWindow)
        || options.meterWindow <= 0)
        throw AudioError(AudioError::Kind::invalidFormat, QStringLiteral("block or meter duration"));
    // Worked out before options is moved from. The defaults give 0.05 * 48000 = 2400 frames per
    // reading.
    const auto meterFrames = static_cast<std::size_t>(std::lround(options.meterWindow * options.sampleRate));
    m_state = std::make_unique<State>(meterFrames);
    m_state->options = std::move(options);
    m_state->consumer = std::move(consumer);
    // Bytes in one interleaved frame: stereo int16 gives 2 * 2 = 4. onRead() divides by it, so it
    // must be set before open() lets callbacks run.
    m_state->frameBytes = sampleBytes(m_state->options.format) * static_cast<std::size_t>(m_state->options.channels);
    m_state->open();
}

AudioCapture::~AudioCapture()
{
    stop();
}

void AudioCapture::State::open()
{
    connection = options.connection ? options.connection : AudioConnection::connect();
    loop = connection->mainloop();
    pa_context* context = connection->context();
    // While this lock is held no callback runs, except during the wait for the stream, so the
    // set-up below cannot race with the audio thread.
    MainloopLock lock(loop);
    checkConnected(context);

    pa_sample_spec spec{options.format == SampleFormat::int16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE,
                        static_cast<uint32_t>(options.sampleRate), static_cast<uint8_t>(options.channels)};
    pa_channel_map map;
    // Channel counts without a standard layout get auxiliary positions for the rest instead of an
    // invalid map.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    const QByteArray name = options.streamName.toUtf8();
    stream = StreamPtr(pa_stream_new(context, name.constData(), &spec, &map), StreamDeleter{loop});
    if (!stream)
        throw AudioError(AudioError::Kind::streamFailed, contextErrorText(context));
    pa_stream_set_state_callback(stream.get(), &onStreamState, this);
    pa_stream_set_read_callback(stream.get(), &onStreamRead, this);

    pa_buffer_attr attr = serverChosenBuffer();
    // The fragment size sets how often audio arrives. The defaults give 20000 µs, or 960 mono
    // float frames, so 3840 bytes.
    attr.fragsize =
        static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(options.blockDuration * 1e6), &spec));
    // A source the user named is recorded or nothing: the server must not
    // quietly move the stream to another microphone when it goes away.
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (!options.device.isEmpty())
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    const QByteArray device = options.device.toUtf8();
    // Set before connecting: audio may arrive before the wait below returns, and onRead() ignores
    // it unless running is true. Setting it after the wait could also overwrite a failure that
    // onStreamState() has just recorded.
    running = true;
    if (pa_stream_connect_record(stream.get(), device.isEmpty() ? nullptr : device.constData(), &attr, flags) < 0) {
        running = false;
        throw AudioError(AudioError::Kind::streamFailed, contextErrorText(context));
    }
    pa_stream* s = stream.get();
    try {
        awaitStreamReady(loop, context, s, toMilliseconds(connection->timeout()), options.device,
                         QStringLiteral("opening the source"));
    } catch (const AudioError&) {
        running = false;
        throw;
    }
    if (const char* opened = pa_stream_get_device_name(s))
        deviceName = QString::fromUtf8(opened);
}

// Runs on the audio thread. The meter goes first, so the level already covers a block when the
// consumer sees it.
void AudioCapture::State::deliver(const void* data, std::size_t frames)
{
    if (options.format == SampleFormat::int16)
        meter.process(static_cast<const int16_t*>(data), frames, options.channels);
    else
        meter.process(static_cast<const float*>(data), frames, options.channels);
    if (consumer) {
        Block block;
        block.data = data;
        block.frames = frames;
        block.position = position.load();
        block.format = options.format;
        block.channels = options.channels;
        block.sampleRate = options.sampleRate;
        // An exception must not unwind into the C library that called us. The position still
        // advances after one.
        try {
            consumer(block);
        } catch (...) {
        }
    }
    // Added after the consumer has run, so a block carries the count before it: with 960-frame
    // blocks, 0, then 960, then 1920.
    position += static_cast<int64_t>(frames);
}

void AudioCapture::State::onRead()
{
    pa_stream* s = stream.get();
    while (running && pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means the buffer is empty and nothing was peeked, so there is nothing to
        // drop.
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            return;
        const std::size_t frames = bytes / frameBytes;
        if (!data) {
            // A hole: the server lost this much. Deliver silence of that length.
            if (silence.size() < frames * frameBytes)
                silence.resize(frames * frameBytes);
            // All-zero bytes are silence in both int16 and float, so one buffer serves either
            // format.
            std::fill(silence.begin(), silence.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes), 0);
            data = silence.data();
        }
        if (frames > 0)
            deliver(data, frames);
        // Only after deliver(), because the peeked memory is valid until the drop. A hole has to
        // be dropped too, or the next peek would return it again.
        pa_stream_drop(s);
    }
}

void AudioCapture::stop()
{
    State& s = *m_state;
    if (!s.stream)
        return;
    {
        // Callbacks run with this lock held, so once it is taken no delivery is in progress, and a
        // later onRead() finds running false.
        MainloopLock lock(s.loop);
        s.running = false;
    }
    s.stream.reset();
}

bool AudioCapture::isRunning() const
{
    return m_state->running;
}

AudioLevel AudioCapture::level() const
{
    return m_state->meter.level();
}

int64_t AudioCapture::framesCaptured() const
{
    return m_state->position;
}

QString AudioCapture::deviceName() const
{
    return m_state->deviceName;
}

const AudioCapture::Options& AudioCapture::options() const
{
    return m_state->options;
}

} // namespace olvo
