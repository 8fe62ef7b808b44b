#include "platform/capture/PipeWireScreenStream.h"

#include "platform/capture/CaptureSize.h"
#include "platform/capture/SharedFrame.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace olvo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t startWaitNanos = 10'000'000'000; // for the first picture's format
constexpr int largestPointer = 256;

void initialisePipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::optional<SharedPixelFormat> sharedFormat(std::uint32_t format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
        return SharedPixelFormat::bgrx;
    case SPA_VIDEO_FORMAT_RGBx:
        return SharedPixelFormat::rgbx;
    case SPA_VIDEO_FORMAT_BGRA:
        return SharedPixelFormat::bgra;
    case SPA_VIDEO_FORMAT_RGBA:
        return SharedPixelFormat::rgba;
    default:
        return std::nullopt;
    }
}

} // namespace

struct PipeWireScreenStream::State {
    Options options;
    FrameHandler onFrame;
    EndHandler onEnd;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    spa_hook coreListener {};
    spa_hook registryListener {};
    spa_hook streamListener {};

    // Written and read on the stream's thread (or with the loop locked).
    int syncSeq = -1;
    bool synced = false;
    bool nodeSeen = false;
    bool streaming = false;
    bool ended = false;
    bool stopped = false;
    std::optional<CaptureError> failure;

    spa_video_info_raw format {};
    std::optional<SharedPixelFormat> pixelFormat;
    BgraImage picture; // the newest picture, without the pointer
    BgraImage pointer;
    int pointerX = 0;
    int pointerY = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    bool pointerShown = false;
    bool pending = false;
    std::optional<Clock::time_point> lastDelivery;

    void start();
    void release();
    void end(const CaptureError& error);
    void negotiated(const spa_pod* param);
    void process();
    void readPointer(spa_buffer* buffer, bool& changed);
    void offer();
    void deliver();
    Clock::duration frameInterval() const
    {
        return std::chrono::nanoseconds(options.rate.offsetOfFrame(1));
    }

    static const pw_core_events coreEvents;
    static const pw_registry_events registryEvents;
    static const pw_stream_events streamEvents;
};

const pw_core_events PipeWireScreenStream::State::coreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = [](void* data, std::uint32_t id, int seq) {
        auto* s = static_cast<State*>(data);
        if (id == PW_ID_CORE && seq == s->syncSeq) {
            s->synced = true;
            pw_thread_loop_signal(s->loop, false);
        }
    };
    events.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
        auto* s = static_cast<State*>(data);
        if (id != PW_ID_CORE)
            return;
        s->end(CaptureError(res == -EPIPE ? CaptureError::Kind::sharingEnded : CaptureError::Kind::captureFailed,
            QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(message ? message : spa_strerror(res)))));
    };
    return events;
}();

const pw_registry_events PipeWireScreenStream::State::registryEvents = [] {
    pw_registry_events events {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = [](void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict*) {
        auto* s = static_cast<State*>(data);
        if (id == s->options.nodeId && type && std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0)
            s->nodeSeen = true;
    };
    events.global_remove = [](void* data, std::uint32_t id) {
        auto* s = static_cast<State*>(data);
        if (id == s->options.nodeId)
            s->end(CaptureError(CaptureError::Kind::sharingEnded));
    };
    return events;
}();

const pw_stream_events PipeWireScreenStream::State::streamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* s = static_cast<State*>(data);
        if (state == PW_STREAM_STATE_STREAMING) {
            s->streaming = true;
            pw_thread_loop_signal(s->loop, false);
        } else if (state == PW_STREAM_STATE_ERROR) {
            s->end(CaptureError(CaptureError::Kind::captureFailed,
                QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(error ? error : "the stream failed"))));
        } else if (state == PW_STREAM_STATE_UNCONNECTED && s->streaming) {
            s->end(CaptureError(CaptureError::Kind::sharingEnded));
        }
    };
    events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        if (id == SPA_PARAM_Format && param)
            static_cast<State*>(data)->negotiated(param);
    };
    events.process = [](void* data) { static_cast<State*>(data)->process(); };
    return events;
}();

void PipeWireScreenStream::State::end(const CaptureError& error)
{
    if (ended)
        return;
    ended = true;
    if (!failure)
        failure = error;
    pw_thread_loop_signal(loop, false);
    if (streaming && onEnd && !stopped) {
        try {
            onEnd(error);
        } catch (...) {
        }
    }
}

void PipeWireScreenStream::State::negotiated(const spa_pod* param)
{
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info {};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    format = info;
    pixelFormat = sharedFormat(info.format);

    std::uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    const spa_pod* params[3];
    // Shared memory only: a picture in GPU memory (DMA-BUF) is never asked for.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers,
        SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta,
        SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
        SPA_POD_Int(sizeof(spa_meta_region))));
    const int pointerBytes = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + largestPointer * largestPointer * 4;
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta,
        SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(pointerBytes, int(sizeof(spa_meta_cursor)), pointerBytes)));
    pw_stream_update_params(stream, params, 3);
}

void PipeWireScreenStream::State::readPointer(spa_buffer* buffer, bool& changed)
{
    auto* cursor = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (!cursor || !spa_meta_cursor_is_valid(cursor))
        return;
    spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
    if (cursor->position.x != pointerX || cursor->position.y != pointerY)
        changed = true;
    pointerX = cursor->position.x;
    pointerY = cursor->position.y;
    hotspotX = cursor->hotspot.x;
    hotspotY = cursor->hotspot.y;
    if (cursor->bitmap_offset < sizeof(spa_meta_cursor)
        || std::size_t(cursor->bitmap_offset) + sizeof(spa_meta_bitmap) > meta->size)
        return; // the same picture as before
    const auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, const spa_meta_bitmap);
    if (bitmap->format == 0)
        return;
    changed = true;
    if (bitmap->offset < sizeof(spa_meta_bitmap)) {
        pointerShown = false; // hidden
        return;
    }
    const std::optional<SharedPixelFormat> layout = sharedFormat(bitmap->format);
    SharedFrame picture;
    picture.data = SPA_PTROFF(bitmap, bitmap->offset, const std::uint8_t);
    picture.size = std::size_t(meta->size) - std::min<std::size_t>(meta->size, cursor->bitmap_offset + bitmap->offset);
    picture.format = layout.value_or(SharedPixelFormat::bgra);
    picture.width = int(std::min<std::uint32_t>(bitmap->size.width, largestPointer));
    picture.height = int(std::min<std::uint32_t>(bitmap->size.height, largestPointer));
    picture.stride = bitmap->stride;
    BgraImage image = layout ? copySharedFrame(picture, std::nullopt) : BgraImage();
    pointer = std::move(image);
    pointerShown = !pointer.isNull();
}

void PipeWireScreenStream::State::process()
{
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
        if (newest)
            pw_stream_queue_buffer(stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    spa_buffer* buffer = newest->buffer;
    bool changed = false;
    bool pointerChanged = false;
    if (options.drawPointer)
        readPointer(buffer, pointerChanged);
    if (pixelFormat && buffer->n_datas > 0) {
        const spa_data& data = buffer->datas[0];
        const bool shared = data.type == SPA_DATA_MemFd || data.type == SPA_DATA_MemPtr;
        if (shared && data.data && data.chunk && data.chunk->size > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)
            && data.chunk->offset < data.maxsize) {
            SharedFrame frame;
            frame.data = static_cast<const std::uint8_t*>(data.data) + data.chunk->offset;
            frame.size = data.maxsize - data.chunk->offset;
            frame.format = *pixelFormat;
            frame.width = int(format.size.width);
            frame.height = int(format.size.height);
            frame.stride = data.chunk->stride > 0 ? data.chunk->stride : std::ptrdiff_t(frame.width) * 4;
            std::optional<FrameRegion> crop;
            if (auto* region = static_cast<spa_meta_region*>(
                    spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
                region && spa_meta_region_is_valid(region))
                crop = FrameRegion {region->region.position.x, region->region.position.y, int(region->region.size.width),
                    int(region->region.size.height)};
            BgraImage copied = copySharedFrame(frame, crop);
            if (!copied.isNull()) {
                picture = std::move(copied);
                changed = true;
            }
        }
    }
    pw_stream_queue_buffer(stream, newest);
    if (changed || (pointerChanged && !picture.isNull()))
        offer();
}

// Delivers now, or once the frame interval since the last delivery has passed.
void PipeWireScreenStream::State::offer()
{
    const Clock::time_point now = Clock::now();
    if (lastDelivery && now < *lastDelivery + frameInterval()) {
        if (!pending) {
            pending = true;
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*lastDelivery + frameInterval() - now);
            timespec value {time_t(wait.count() / 1'000'000'000), long(wait.count() % 1'000'000'000)};
            if (value.tv_sec == 0 && value.tv_nsec == 0)
                value.tv_nsec = 1;
            pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &value, nullptr, false);
        }
        return;
    }
    deliver();
}

void PipeWireScreenStream::State::deliver()
{
    pending = false;
    if (picture.isNull() || stopped)
        return;
    lastDelivery = Clock::now();
    BgraImage frame = picture;
    if (options.drawPointer && pointerShown)
        drawPointer(frame, pointer, pointerX - hotspotX, pointerY - hotspotY);
    const CaptureSize size = fittedCaptureSize(frame.width(), frame.height(), options.maxLongSide);
    if (size.width < frame.width() || size.height < frame.height())
        frame = scaledDown(frame, size.width, size.height);
    if (!onFrame)
        return;
    try {
        onFrame(std::make_shared<const BgraImage>(std::move(frame)));
    } catch (...) {
    }
}

void PipeWireScreenStream::State::start()
{
    initialisePipeWire();
    const QByteArray label = options.threadLabel.toUtf8();
    loop = pw_thread_loop_new(label.constData(), nullptr);
    if (!loop) {
        ::close(options.fd);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("can't start a PipeWire loop"));
    }
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context || pw_thread_loop_start(loop) < 0) {
        ::close(options.fd);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("can't start a PipeWire loop"));
    }
    pw_thread_loop_lock(loop);
    core = pw_context_connect_fd(context, options.fd, nullptr, 0); // takes the descriptor, also on failure
    options.fd = -1;
    if (!core) {
        pw_thread_loop_unlock(loop);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("PipeWire can't be reached"));
    }
    pw_core_add_listener(core, &coreListener, &coreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
    timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), [](void* data, std::uint64_t) { static_cast<State*>(data)->deliver(); }, this);

    stream = pw_stream_new(core, "Olvo screen capture",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream) {
        pw_thread_loop_unlock(loop);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("PipeWire refused the stream"));
    }
    pw_stream_add_listener(stream, &streamListener, &streamEvents, this);

    std::uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    spa_rectangle size {1280, 720};
    spa_rectangle smallest {1, 1};
    spa_rectangle largest {16384, 16384};
    const CaptureRate& rate = options.rate;
    spa_fraction framerate {std::uint32_t(rate.numerator), std::uint32_t(rate.denominator)};
    spa_fraction slowest {0, 1};
    spa_fraction fastest {1000, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRA,
            SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&framerate, &slowest, &fastest)));
    const int connected = pw_stream_connect(stream, PW_DIRECTION_INPUT, options.nodeId,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (connected < 0) {
        pw_thread_loop_unlock(loop);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(spa_strerror(connected))));
    }
    // A round trip: afterwards the registry has listed every node there is.
    syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
    timespec deadline {};
    pw_thread_loop_get_time(loop, &deadline, startWaitNanos);
    const auto asked = [this] { return options.stopping && options.stopping(); };
    // Waits with the loop locked until `done`, a failure, a stop or the deadline.
    const auto waitFor = [&](const bool& done) {
        while (!done && !failure && !asked()) {
            timespec now {};
            pw_thread_loop_get_time(loop, &now, 0);
            if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
                return false;
            timespec step {};
            pw_thread_loop_get_time(loop, &step, 50'000'000);
            pw_thread_loop_timed_wait_full(loop, &step);
        }
        return true;
    };
    if (waitFor(synced) && synced && !nodeSeen && !failure)
        failure = CaptureError(CaptureError::Kind::sharingEnded, QStringLiteral("the shared stream is gone"));
    if (!waitFor(streaming) && !failure)
        failure = CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the shared stream did not start"));
    std::optional<CaptureError> failed;
    if (!streaming)
        failed = failure ? *failure : CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("stopped while starting"));
    pw_thread_loop_unlock(loop);
    if (failed)
        throw *failed;
}

void PipeWireScreenStream::State::release()
{
    if (loop) {
        pw_thread_loop_lock(loop);
        stopped = true;
        if (stream) {
            spa_hook_remove(&streamListener);
            pw_stream_disconnect(stream);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (timer) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), timer);
            timer = nullptr;
        }
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
    }
    if (context) {
        pw_context_destroy(context);
        context = nullptr;
    }
    if (loop) {
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    }
    if (options.fd >= 0) {
        ::close(options.fd);
        options.fd = -1;
    }
}

PipeWireScreenStream::PipeWireScreenStream(Options options, FrameHandler onFrame, EndHandler onEnd)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.options = std::move(options);
    s.onFrame = std::move(onFrame);
    s.onEnd = std::move(onEnd);
    try {
        s.start();
    } catch (...) {
        s.release();
        throw;
    }
}

PipeWireScreenStream::~PipeWireScreenStream()
{
    stop();
}

void PipeWireScreenStream::stop()
{
    m_state->release();
}

} // namespace olvo
