/*
 * Runs a PipeWire client on a loop thread of its own: start() connects, offers formats and waits
 * until the stream flows, after which PipeWire's callbacks drive the work. process() turns the
 * newest buffer into the kept picture and pointer, offer() paces them, and deliver() draws the
 * pointer and calls the frame handler, at once or from a timer. The loop's lock guards this state
 * while the thread runs, except for the atomic abandon flag. An error before streaming becomes an
 * exception from start(); a later one goes to the end handler.
 */
#include "platform/capture/PipeWireScreenStream.h"

#include "platform/capture/CaptureSize.h"
#include "platform/capture/SharedScreenBuffer.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

namespace olvo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t startWaitNanos = 10'000'000'000; // for the first picture's format
// How long buffers may come without a picture that can be read (or, at the
// start, without any picture) before the source says so.
constexpr auto unreadableLimit = std::chrono::seconds(3);

// pw_init is process-wide, so all streams share one call; a second constructor running at the same
// time waits here until it has finished.
void initialisePipeWire()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

// PipeWire's hooks and timers hold the address of this object, so it must not move while they are
// registered; the owner keeps it on the heap. The raw pointers are owned here and torn down by
// release(), which skips those a failed start left null.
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
    // nodeSeen proves nothing until synced is set: before that, the registry may simply not have
    // listed the node yet.
    bool synced = false;
    bool nodeSeen = false;
    bool streaming = false;
    bool ended = false;
    bool endedBeforeStreaming = false;
    bool stopped = false;
    // The first error only; later ones do not replace it, so start() throws the cause and not its
    // consequences.
    std::optional<CaptureError> failure;

    // Set by a stop before it waits for the loop: a copy in progress ends.
    std::atomic<bool> abandon = false;

    spa_video_info_raw format {};
    bool formatSeen = false;
    std::optional<SharedPixelFormat> pixelFormat;
    BgraImage picture; // the newest picture, without the pointer, scaled
    int sourceWidth = 0; // its size in the buffer
    int sourceHeight = 0;
    // The last known pointer, kept between buffers because cursor metadata may bring a new
    // position without a bitmap. Position and hotspot are in source pixels, not in those of the
    // scaled picture.
    BgraImage pointer;
    int pointerX = 0;
    int pointerY = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    bool pointerShown = false;
    // True while the timer is armed for a held-back delivery, so further changes do not arm it
    // again.
    bool pending = false;
    std::optional<Clock::time_point> lastDelivery;

    // Whether pictures can be read: since when none could, why, and
    // whether the source was told.
    spa_source* watchdog = nullptr;
    std::optional<Clock::time_point> streamingSince;
    std::optional<Clock::time_point> unreadableSince;
    QString unreadableReason;
    bool readAny = false;
    bool problemTold = false;

    void start();
    void release();
    void end(const CaptureError& error);
    void negotiated(const spa_pod* param);
    void process();
    void readPointer(spa_buffer* buffer, bool& changed);
    void readable(const QString& problem);
    void checkReadable();
    void tell(const std::optional<QString>& problem);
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
        // Only the answer to the sync sent by start() counts. start() holds the loop's lock while
        // it stores syncSeq, so this cannot run before the number is known.
        if (id == PW_ID_CORE && seq == s->syncSeq) {
            s->synced = true;
            pw_thread_loop_signal(s->loop, false);
        }
    };
    events.error = [](void* data, std::uint32_t id, int, int res, const char* message) {
        auto* s = static_cast<State*>(data);
        if (id != PW_ID_CORE)
            return;
        // EPIPE means the connection was closed from the other side, which counts as the end of
        // sharing and not as a capture fault.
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
            // Only the first change to streaming is noted, so a stream that pauses and resumes
            // does not restart the period checkReadable() measures for a first picture.
            if (!s->streamingSince)
                s->streamingSince = Clock::now();
            s->streaming = true;
            pw_thread_loop_signal(s->loop, false);
        } else if (state == PW_STREAM_STATE_ERROR) {
            s->end(CaptureError(CaptureError::Kind::captureFailed,
                QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(error ? error : "the stream failed"))));
        } else if (state == PW_STREAM_STATE_UNCONNECTED && s->streaming) {
            // Reached only once the stream has flowed. Being unconnected before that is not
            // reported here; start() then runs into its deadline.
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

// Runs on the loop thread, from the callbacks. Several of them may report the same breakdown, for
// example a removed node followed by a disconnected stream, so only the first call has an effect.
// The signal wakes start() if it is still waiting.
void PipeWireScreenStream::State::end(const CaptureError& error)
{
    if (ended)
        return;
    ended = true;
    endedBeforeStreaming = !streaming;
    if (!failure)
        failure = error;
    pw_thread_loop_signal(loop, false);
    if (streaming && onEnd && !stopped) {
        // The caller is PipeWire's C code, through which an exception must not travel.
        try {
            onEnd(error);
        } catch (...) {
        }
    }
}

// Handles the format PipeWire settled on and answers with the buffers and metadata wanted for it.
// It may run again if the format changes, and process() reads each later buffer by the newest one.
// A format that is not raw video leaves the previous state as it was.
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
    formatSeen = true;
    pixelFormat = sharedPixelFormat(info.format);
    if (info.size.width > std::uint32_t(largestSharedSide) || info.size.height > std::uint32_t(largestSharedSide)) {
        // Without a pixel format process() skips the picture part, so nothing of this size is read
        // even if buffers still arrive after the end.
        pixelFormat.reset();
        end(CaptureError(CaptureError::Kind::captureFailed,
            QStringLiteral("the shared screen is %1 × %2 pixels, larger than a capture reads (%3 × %3)")
                .arg(info.size.width)
                .arg(info.size.height)
                .arg(largestSharedSide)));
        return;
    }

    // The pods built below live in this array, so it must last until pw_stream_update_params has
    // been called.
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
    // Room for both headers and the largest pointer bitmap at four bytes a pixel. The range
    // offered goes down to the bare cursor header, so a service that reserves less can still agree
    // on a size.
    const int pointerBytes =
        int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + largestSharedPointer * largestSharedPointer * 4;
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta,
        SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(pointerBytes, int(sizeof(spa_meta_cursor)), pointerBytes)));
    pw_stream_update_params(stream, params, 3);
}

// Updates the kept pointer from the buffer's cursor metadata. Missing or unreadable metadata keeps
// the previous pointer, and changed is only ever set, not cleared, so the caller must start it at
// false.
void PipeWireScreenStream::State::readPointer(spa_buffer* buffer, bool& changed)
{
    spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
    if (!meta || !meta->data)
        return;
    const std::optional<SharedPointer> read = readSharedPointer(static_cast<const std::uint8_t*>(meta->data), meta->size);
    if (!read)
        return;
    if (read->x != pointerX || read->y != pointerY)
        changed = true;
    pointerX = read->x;
    pointerY = read->y;
    hotspotX = read->hotspotX;
    hotspotY = read->hotspotY;
    // Only the position came with this buffer; the bitmap and its visibility stay as the last full
    // update left them.
    if (read->bitmap == SharedPointer::Bitmap::unchanged)
        return;
    changed = true;
    pointer = read->picture;
    // A bitmap state other than picture hides the pointer until a later buffer brings one.
    pointerShown = read->bitmap == SharedPointer::Bitmap::picture;
}

// Called on the loop thread when buffers are ready. Every buffer taken from the stream must be
// queued again, or the service runs out of buffers to fill; an early return added after the loop
// below would have to do so too.
void PipeWireScreenStream::State::process()
{
    pw_buffer* newest = nullptr;
    // Drains the queue and keeps the last buffer. With three waiting, the first two go back
    // unread, so a slow reader skips pictures and does not fall behind.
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
    if (pixelFormat) {
        SharedScreenBuffer layout;
        if (buffer->n_datas > 0) {
            const spa_data& data = buffer->datas[0];
            // Other memory types have no pointer the processor can be relied on to read. For MemFd
            // the address is there because the stream connects with PW_STREAM_FLAG_MAP_BUFFERS.
            if (data.type == SPA_DATA_MemFd || data.type == SPA_DATA_MemPtr)
                layout.data = static_cast<const std::uint8_t*>(data.data);
            layout.maxSize = data.maxsize;
            if (data.chunk) {
                layout.chunkOffset = data.chunk->offset;
                layout.chunkSize = data.chunk->size;
                layout.chunkStride = data.chunk->stride;
                layout.corrupted = data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED;
            } else {
                layout.data = nullptr;
            }
        }
        // The crop is optional: it is set only when the service sent a region and that region is
        // valid.
        if (auto* region = static_cast<spa_meta_region*>(
                spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            region && spa_meta_region_is_valid(region))
            layout.crop = FrameRegion {region->region.position.x, region->region.position.y, int(region->region.size.width),
                int(region->region.size.height)};
        // abandon is passed by address so that release(), on another thread, can cut a long copy
        // short.
        SharedScreenPicture read = readSharedScreenPicture(
            layout, *pixelFormat, int(format.size.width), int(format.size.height), options.maxLongSide, &abandon);
        if (!read.image.isNull()) {
            picture = std::move(read.image);
            sourceWidth = read.sourceWidth;
            sourceHeight = read.sourceHeight;
            changed = true;
            // An empty reason means success. A result with neither picture nor problem calls
            // readable() not at all and so leaves the earlier verdict standing.
            readable({});
        } else if (!read.problem.isEmpty()) {
            readable(read.problem);
        }
    }
    // Only now may the service overwrite the memory, so nothing below may touch buffer or layout.
    pw_stream_queue_buffer(stream, newest);
    // A pointer that moves before the first picture has nothing to be drawn on; its position is
    // kept for when one comes.
    if (changed || (pointerChanged && !picture.isNull()))
        offer();
}

// Notes whether the last buffer could be read; a picture that can be read
// again clears what the source was told.
void PipeWireScreenStream::State::readable(const QString& problem)
{
    if (problem.isEmpty()) {
        readAny = true;
        unreadableSince.reset();
        unreadableReason.clear();
        if (problemTold)
            tell(std::nullopt);
        return;
    }
    // The time of the first failure in a row is kept while the reason follows the latest one, so
    // repeated failures do not push the limit away.
    if (!unreadableSince)
        unreadableSince = Clock::now();
    unreadableReason = problem;
}

// Run every second: tells the source when no picture could be read for a
// while. A screen that does not change sends no buffers, which is no
// problem once a picture came.
void PipeWireScreenStream::State::checkReadable()
{
    if (problemTold || !streamingSince)
        return;
    const Clock::time_point now = Clock::now();
    // Failed buffers are timed from the first of them, a missing first picture from the start of
    // streaming. With checks each second, a failure that begins at 10.0 s is passed over at 12.4 s
    // (2.4 s) and told at 13.4 s (3.4 s).
    const bool stuck = unreadableSince ? now - *unreadableSince >= unreadableLimit
                                       : !readAny && now - *streamingSince >= unreadableLimit;
    if (!stuck)
        return;
    QString text = QStringLiteral("No picture of the shared screen can be read");
    if (!unreadableReason.isEmpty())
        text += QStringLiteral(" — ") + unreadableReason;
    else
        text = QStringLiteral("The shared screen sends no picture");
    tell(text);
}

void PipeWireScreenStream::State::tell(const std::optional<QString>& problem)
{
    // Set even when there is no handler, so checkReadable() rests until a picture can be read
    // again.
    problemTold = problem.has_value();
    if (!options.onProblem || stopped)
        return;
    try {
        options.onProblem(problem);
    } catch (...) {
    }
}

// Delivers now, or once the frame interval since the last delivery has passed.
void PipeWireScreenStream::State::offer()
{
    const Clock::time_point now = Clock::now();
    // At 30 pictures a second the interval is about 33 ms. A picture 10 ms after the last delivery
    // arms the timer for the remaining 23 ms; another at 20 ms finds pending set and merely
    // replaces the kept picture, which the timer then delivers.
    if (lastDelivery && now < *lastDelivery + frameInterval()) {
        if (!pending) {
            pending = true;
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*lastDelivery + frameInterval() - now);
            timespec value {time_t(wait.count() / 1'000'000'000), long(wait.count() % 1'000'000'000)};
            // A zero time disarms a PipeWire timer, which would leave pending set with no timer to
            // clear it.
            if (value.tv_sec == 0 && value.tv_nsec == 0)
                value.tv_nsec = 1;
            pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &value, nullptr, false);
        }
        return;
    }
    deliver();
}

// Runs on the loop thread, called by offer() or by the timer. It sends whatever is newest at that
// moment, not what was current when the timer was armed.
void PipeWireScreenStream::State::deliver()
{
    pending = false;
    if (picture.isNull() || stopped)
        return;
    lastDelivery = Clock::now();
    // The pointer is drawn into frame and not into picture, so that a pointer move alone can be
    // shown later over the same picture without leaving a trail.
    BgraImage frame = picture;
    if (options.drawPointer && pointerShown) {
        if (frame.width() == sourceWidth && frame.height() == sourceHeight) {
            drawPointer(frame, pointer, pointerX - hotspotX, pointerY - hotspotY);
        } else if (sourceWidth > 0 && sourceHeight > 0) {
            // The picture was scaled while it was copied: the pointer is
            // scaled alike.
            const double fx = double(frame.width()) / sourceWidth;
            const double fy = double(frame.height()) / sourceHeight;
            // At least one pixel a side, so a small pointer over a strongly reduced picture does
            // not shrink to nothing.
            const int width = std::max(1, int(pointer.width() * fx));
            const int height = std::max(1, int(pointer.height() * fy));
            const BgraImage scaled = scaledDown(pointer, width, height);
            // Floor keeps the rounding even across the picture's edge. At a factor of 0.5, a
            // pointer at 101 with its hotspot at 4 lands at 48 (from 48.5); one at 1 lands at -2
            // (from -1.5), where a plain cast would give -1.
            drawPointer(frame, scaled, int(std::floor((pointerX - hotspotX) * fx)), int(std::floor((pointerY - hotspotY) * fy)));
        }
    }
    if (!onFrame)
        return;
    try {
        onFrame(std::make_shared<const BgraImage>(std::move(frame)));
    } catch (...) {
    }
}

// Called once, by the constructor, on the thread that wants the capture. On failure it throws and
// leaves what it had created for release(). Frames may reach the handler before this returns,
// because the loop thread works whenever the waits below let go of the lock.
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
    // The loop thread is running from here on, so PipeWire objects may be touched only with the
    // lock held; each exit below must unlock it first.
    pw_thread_loop_lock(loop);
    core = pw_context_connect_fd(context, options.fd, nullptr, 0); // takes the descriptor, also on failure
    // The descriptor now belongs to PipeWire; forgetting it here keeps release() from closing it a
    // second time.
    options.fd = -1;
    if (!core) {
        pw_thread_loop_unlock(loop);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("PipeWire can't be reached"));
    }
    pw_core_add_listener(core, &coreListener, &coreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
    timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), [](void* data, std::uint64_t) { static_cast<State*>(data)->deliver(); }, this);
    watchdog = pw_loop_add_timer(
        pw_thread_loop_get_loop(loop), [](void* data, std::uint64_t) { static_cast<State*>(data)->checkReadable(); }, this);
    // Given twice below: as the first expiry and as the repeat interval.
    timespec second {1, 0};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), watchdog, &second, &second, false);

    stream = pw_stream_new(core, "Olvo screen capture",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!stream) {
        pw_thread_loop_unlock(loop);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("PipeWire refused the stream"));
    }
    pw_stream_add_listener(stream, &streamListener, &streamEvents, this);

    std::uint8_t bytes[2048];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    // Preferably no larger than the pictures kept (a desktop that scales
    // does it then); a desktop that sends its screens at their own size
    // only is read up to largestSharedSide, and scaled while copied.
    const int kept = std::clamp(options.maxLongSide, 2, largestSharedSide);
    spa_rectangle size {std::uint32_t(std::min(kept, 1280)), std::uint32_t(std::min(kept, 720))};
    spa_rectangle smallest {1, 1};
    spa_rectangle fitting {std::uint32_t(kept), std::uint32_t(kept)};
    spa_rectangle largest {std::uint32_t(largestSharedSide), std::uint32_t(largestSharedSide)};
    const CaptureRate& rate = options.rate;
    spa_fraction framerate {std::uint32_t(rate.numerator), std::uint32_t(rate.denominator)};
    spa_fraction slowest {0, 1};
    spa_fraction fastest {1000, 1};
    // The first value of a choice is its default and the alternatives follow, which is why BGRx
    // stands twice among the five. Both pods share one builder and its array, which must outlive
    // the connect call.
    const auto enumFormat = [&](const spa_rectangle& biggest) {
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
            SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_BGRA,
                SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &biggest), SPA_FORMAT_VIDEO_framerate,
            SPA_POD_CHOICE_RANGE_Fraction(&framerate, &slowest, &fastest)));
    };
    // The order is the preference: the size that needs no scaling here comes first.
    const spa_pod* params[2] = {enumFormat(fitting), enumFormat(largest)};
    const int connected = pw_stream_connect(stream, PW_DIRECTION_INPUT, options.nodeId,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 2);
    if (connected < 0) {
        pw_thread_loop_unlock(loop);
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("PipeWire: %1").arg(QString::fromUtf8(spa_strerror(connected))));
    }
    // A round trip: afterwards the registry has listed every node there is.
    syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
    // One deadline covers both waits, so time spent on the round trip is taken from what is left
    // for streaming.
    timespec deadline {};
    pw_thread_loop_get_time(loop, &deadline, startWaitNanos);
    const auto asked = [this] { return options.stopping && options.stopping(); };
    // Waits with the loop locked until `done`, a failure, a stop or the deadline.
    const auto waitFor = [&](const bool& done) {
        // done refers to a member that the callbacks change. They can run only while the timed
        // wait below has released the lock.
        while (!done && !failure && !asked()) {
            timespec now {};
            pw_thread_loop_get_time(loop, &now, 0);
            if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
                return false;
            timespec step {};
            // Wakes at least every 50 ms, since a request to stop comes without a signal and has
            // to be polled.
            pw_thread_loop_get_time(loop, &step, 50'000'000);
            pw_thread_loop_timed_wait_full(loop, &step);
        }
        // Also true after a failure or a requested stop, so callers must look at the state again
        // and not take this for success.
        return true;
    };
    // The node's absence counts only after the round trip was answered; otherwise the second wait
    // decides.
    if (waitFor(synced) && synced && !nodeSeen && !failure)
        failure = CaptureError(CaptureError::Kind::sharingEnded, QStringLiteral("the shared stream is gone"));
    if (!waitFor(streaming) && !failure)
        failure = CaptureError(CaptureError::Kind::captureFailed,
            formatSeen ? QStringLiteral("the shared stream did not start")
                       : QStringLiteral("the shared screen offers no picture a capture reads (of at most %1 × %1 pixels, "
                                        "in a 32-bit layout)")
                             .arg(largestSharedSide));
    // A stream that ended before it flowed has failed to start, even when
    // PipeWire went on to start it before this thread woke up (a format
    // refused here does not stop PipeWire from streaming it).
    std::optional<CaptureError> failed;
    if (failure && endedBeforeStreaming)
        failed = *failure;
    else if (!streaming)
        failed = failure ? *failure : CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("stopped while starting"));
    pw_thread_loop_unlock(loop);
    // Thrown after unlocking, because the constructor then calls release(), which stops the loop
    // thread, and that thread needs the lock to finish.
    if (failed)
        throw *failed;
}

// Must not run on the loop thread, since stopping the loop waits for that thread to end. Each
// pointer is cleared once destroyed, which makes a second call harmless and lets it clean up after
// a start that got only part of the way.
void PipeWireScreenStream::State::release()
{
    // Set before locking: a copy runs with the lock held, so otherwise the next step would wait
    // for the whole of it.
    abandon = true;
    if (loop) {
        pw_thread_loop_lock(loop);
        // Holding the lock means no callback is in the middle of its work, and from here on
        // deliver(), tell() and end() call no handler.
        stopped = true;
        if (stream) {
            // Removed first so that the state change caused by disconnecting does not reach end().
            spa_hook_remove(&streamListener);
            pw_stream_disconnect(stream);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (timer) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), timer);
            timer = nullptr;
        }
        if (watchdog) {
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), watchdog);
            watchdog = nullptr;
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
        // The thread must be able to take the lock to leave its loop, so stopping it while locked
        // would hang.
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
    }
    // The context uses the loop, so it goes after the thread has stopped and before the loop is
    // destroyed.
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
        // A destructor does not run for an object whose constructor threw, so the cleanup has to
        // happen here.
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
