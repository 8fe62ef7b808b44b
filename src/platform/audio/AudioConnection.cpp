/*
 * Keeps a PulseAudio context and the threaded loop that runs it, and lists the server's devices
 * through them. connect() builds both inside Handles, starts the thread and waits for the context
 * to settle; on failure the exception unwinds and Handles takes everything down again. devices()
 * sends its queries one after another, while the info callbacks fill a shared DeviceQuery on the
 * audio thread. The calling thread holds the loop's lock except while it waits, and that is when
 * the callbacks can run.
 */
#include "platform/audio/AudioConnection.h"

#include "platform/audio/AudioError.h"
#include "platform/audio/PulseSupport.h"

namespace olvo {

using namespace audio_detail;

namespace {

// Stopping waits for the audio thread to end, so this must run neither on that thread nor with the
// loop's lock held.
struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const
    {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};

struct ContextDeleter {
    void operator()(pa_context* c) const { pa_context_unref(c); }
};

// True once connecting has ended either way: the context is ready, or it failed or was terminated.
bool isFinal(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

// PulseAudio leaves some names null, such as the monitored sink of an ordinary source. They become
// empty strings, which the lookups in AudioDeviceList answer with null.
QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

struct AudioConnection::Handles {
    // Declared in this order so that the context goes before its loop.
    std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> loop;
    std::unique_ptr<pa_context, ContextDeleter> context;

    // Runs before the members are destroyed. The lock is released before the stop, which would
    // otherwise wait for a thread that may itself need the lock. MainloopDeleter later stops the
    // loop a second time, which has no effect, and frees it. If creating the context failed, the
    // deleter does all the work.
    ~Handles()
    {
        if (context) {
            {
                MainloopLock lock(loop.get());
                pa_context_set_state_callback(context.get(), nullptr, nullptr);
                pa_context_disconnect(context.get());
            }
            // Stop the thread before the context goes, so no callback runs
            // into a released context.
            pa_threaded_mainloop_stop(loop.get());
            context.reset();
        }
    }
};

std::shared_ptr<AudioConnection> AudioConnection::connect()
{
    return connect(Options{});
}

std::shared_ptr<AudioConnection> AudioConnection::connect(const Options& options)
{
    auto handles = std::make_unique<Handles>();
    handles->loop.reset(pa_threaded_mainloop_new());
    if (!handles->loop)
        throw AudioError(AudioError::Kind::noServer, QStringLiteral("out of memory"));
    pa_threaded_mainloop_set_name(handles->loop.get(), "olvo.audio");

    std::unique_ptr<pa_proplist, ProplistDeleter> props(pa_proplist_new());
    const QByteArray appName = options.applicationName.toUtf8();
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, appName.constData());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, "com.olvo.studio");
    handles->context.reset(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(handles->loop.get()),
                                                        appName.constData(), props.get()));
    if (!handles->context)
        throw AudioError(AudioError::Kind::noServer, QStringLiteral("out of memory"));

    pa_threaded_mainloop* loop = handles->loop.get();
    pa_context* context = handles->context.get();
    // The callback only wakes the waiting thread, which then reads the state itself under the
    // lock.
    pa_context_set_state_callback(
        context, [](pa_context*, void* userdata) { signalLoop(static_cast<pa_threaded_mainloop*>(userdata)); }, loop);

    // The loop's thread is not running yet, so the context can be used here without the lock.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw AudioError(AudioError::Kind::noServer, contextErrorText(context));
    if (pa_threaded_mainloop_start(loop) < 0)
        throw AudioError(AudioError::Kind::noServer, QStringLiteral("the audio thread did not start"));

    {
        // Declared after handles, so an exception below releases the lock before Handles stops the
        // thread.
        MainloopLock lock(loop);
        const bool settled =
            waitUntil(loop, context, [context] { return isFinal(pa_context_get_state(context)); },
                      toMilliseconds(options.timeout));
        if (!settled)
            throw AudioError(AudioError::Kind::timedOut, QStringLiteral("connecting"));
        // Settled but not ready means the connection was refused or lost, as opposed to the
        // timeout above.
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            throw AudioError(AudioError::Kind::noServer, contextErrorText(context));
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<AudioConnection>(new AudioConnection(std::move(handles), options.timeout));
}

AudioConnection::AudioConnection(std::unique_ptr<Handles> handles, double timeout)
    : m_handles(std::move(handles))
    , m_timeout(timeout)
{
}

AudioConnection::~AudioConnection() = default;

pa_threaded_mainloop* AudioConnection::mainloop() const
{
    return m_handles->loop.get();
}

pa_context* AudioConnection::context() const
{
    return m_handles->context.get();
}

bool AudioConnection::isConnected() const
{
    // Takes the loop's lock, so it must not be called from an audio callback.
    MainloopLock lock(mainloop());
    return pa_context_get_state(context()) == PA_CONTEXT_READY;
}

namespace {

// Lives on the stack of devices(). The callbacks write to it while devices() waits, so the loop's
// lock is all the protection it needs.
struct DeviceQuery {
    pa_threaded_mainloop* loop;
    AudioDeviceList list;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<DeviceQuery*>(userdata);
    if (info) {
        query->list.defaultSink = text(info->default_sink_name);
        query->list.defaultSource = text(info->default_source_name);
    }
    signalLoop(query->loop);
}

// Called once per sink with eol 0, then once more with a non-zero eol and no entry to add. The
// signal is sent on that last call too, so that the waiting thread notices the end of the list.
void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* query = static_cast<DeviceQuery*>(userdata);
    if (eol == 0 && info) {
        AudioDevice device;
        device.name = text(info->name);
        device.description = text(info->description);
        device.kind = AudioDevice::Kind::sink;
        device.monitorSource = text(info->monitor_source_name);
        device.sampleRate = static_cast<int>(info->sample_spec.rate);
        device.channels = info->sample_spec.channels;
        query->list.sinks.push_back(device);
    }
    signalLoop(query->loop);
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<DeviceQuery*>(userdata);
    if (eol == 0 && info) {
        AudioDevice device;
        device.name = text(info->name);
        device.description = text(info->description);
        // Only a monitor has a valid sink index here. microphones() relies on this distinction to
        // leave monitors out.
        const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        device.kind = monitor ? AudioDevice::Kind::monitor : AudioDevice::Kind::source;
        device.monitoredSink = text(info->monitor_of_sink_name);
        device.sampleRate = static_cast<int>(info->sample_spec.rate);
        device.channels = info->sample_spec.channels;
        query->list.sources.push_back(device);
    }
    signalLoop(query->loop);
}

} // namespace

AudioDeviceList AudioConnection::devices() const
{
    pa_threaded_mainloop* loop = mainloop();
    pa_context* ctx = context();
    DeviceQuery query{loop, {}};
    MainloopLock lock(loop);
    checkConnected(ctx);

    const auto timeout = toMilliseconds(m_timeout);
    // Each request gets the full timeout, so with the default 5 s a slow server can hold the
    // caller for about 15 s in all.
    const auto run = [&](pa_operation* op) {
        OperationPtr operation(op);
        if (!waitForOperation(loop, ctx, operation.get(), timeout)) {
            // A wait can fail because the connection broke or because no answer came; the
            // context's state tells which.
            if (pa_context_get_state(ctx) != PA_CONTEXT_READY)
                throw AudioError(AudioError::Kind::noServer, contextErrorText(ctx));
            throw AudioError(AudioError::Kind::timedOut, QStringLiteral("listing devices"));
        }
    };
    // The three answers are separate snapshots. A device that appears or vanishes between them can
    // leave a name without an entry, and looking that name up gives null.
    run(pa_context_get_server_info(ctx, &onServerInfo, &query));
    run(pa_context_get_sink_info_list(ctx, &onSinkInfo, &query));
    run(pa_context_get_source_info_list(ctx, &onSourceInfo, &query));
    // A member of a local is not moved implicitly on return; without std::move the lists would be
    // copied.
    return std::move(query.list);
}

} // namespace olvo
