/*
 * Publishes a PipeWire video source that shows a test's picture, with optional crop, row padding,
 * pointer and deliberate faults. The constructor connects the stream and waits until it has a node
 * id; once a reader agrees on the format, negotiated() states the buffers wanted, and a timer then
 * makes process() fill and queue one at a time. The callbacks run on the loop's thread with its
 * lock held, and the test's thread takes the same lock to change the picture or fault. end()
 * withdraws the stream alone, and the destructor calls it before it takes down the connection and
 * the loop.
 */
#include "support/screencast/TestScreenProducer.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace olvo::test {

namespace {

std::uint32_t spaFormat(SharedPixelFormat format)
{
    switch (format) {
    case SharedPixelFormat::bgrx:
        return SPA_VIDEO_FORMAT_BGRx;
    case SharedPixelFormat::rgbx:
        return SPA_VIDEO_FORMAT_RGBx;
    case SharedPixelFormat::bgra:
        return SPA_VIDEO_FORMAT_BGRA;
    case SharedPixelFormat::rgba:
        return SPA_VIDEO_FORMAT_RGBA;
    }
    return SPA_VIDEO_FORMAT_BGRx;
}

// One BGRA pixel in the shared layout. The byte a layout without alpha
// ignores holds 0, so that a reader that keeps it shows a clear picture.
void writePixel(std::uint8_t* to, Bgra pixel, SharedPixelFormat format)
{
    // A pixel with b 10, g 20, r 30 and a 255 is written as 10 20 30 255 for bgra and as 30 20 10
    // 0 for rgbx.
    const bool swap = format == SharedPixelFormat::rgbx || format == SharedPixelFormat::rgba;
    const bool opaque = format == SharedPixelFormat::bgrx || format == SharedPixelFormat::rgbx;
    to[0] = swap ? pixel.r : pixel.b;
    to[1] = pixel.g;
    to[2] = swap ? pixel.b : pixel.r;
    to[3] = opaque ? 0 : pixel.a;
}

// Fills what the picture doesn't cover, so a reader that ignores the crop shows a colour the test
// can recognise.
constexpr Bgra outsideCrop {200, 0, 200, 255};
// Not zero, so that a reader that takes row padding for pixels shows it.
constexpr std::uint8_t paddingByte = 0x5a;
// Width and height limit of the pointer's bitmap. negotiated() reserves room for this size and
// writePointer() cuts larger pictures to it, so the two must agree.
constexpr int largestPointer = 64;

} // namespace

struct TestScreenProducer::State {
    Layout layout;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    spa_hook streamListener {};
    // Stays invalid until the stream is first paused, which is what the constructor waits for.
    std::uint32_t node = SPA_ID_INVALID;
    bool streaming = false;
    bool failed = false;
    int sent = 0;

    // Guarded by the loop's lock.
    BgraImage picture;
    std::optional<Pointer> pointer;
    // Whether the bitmap of the current pointer has gone out at least once.
    bool pointerSent = false;
    Fault fault = Fault::none;

    // Bytes from one row to the next: 100 pixels with 16 bytes of padding make 416.
    std::ptrdiff_t stride() const { return std::ptrdiff_t(layout.width) * 4 + layout.rowPadding; }

    // Answers the agreed format with the buffers wanted: one block of memfd memory of exactly one
    // frame, plus room for the crop and the pointer. A buffer carries such metadata only if it is
    // asked for here.
    void negotiated()
    {
        std::uint8_t pod[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
        const spa_pod* params[3];
        // As many buffers as PipeWire keeps in one memory block of less
        // than 4 GB (a huge screen's gets two or three), at most 8.
        const std::uint64_t bytes = std::uint64_t(stride()) * std::uint64_t(layout.height);
        // A 1920x1080 frame without padding has 8294400 bytes; 485 of those would fit, so the
        // limit is 8. A 16384x16384 frame has 1 GiB, so the limit is 3 and the default count drops
        // from 4 to 3 as well. The inner max avoids a division by zero.
        const int most = int(std::clamp<std::uint64_t>(0xf000'0000ull / std::max<std::uint64_t>(bytes, 1), 2, 8));
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers,
            SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(std::min(4, most), 2, most), SPA_PARAM_BUFFERS_blocks,
            SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(stride() * layout.height)), SPA_PARAM_BUFFERS_stride,
            SPA_POD_Int(int(stride())), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta,
            SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
            SPA_POD_Int(sizeof(spa_meta_region))));
        // Both headers and 64 x 64 pixels of 4 bytes, 16384 bytes of picture.
        const int pointerBytes = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + largestPointer * largestPointer * 4;
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta,
            SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size, SPA_POD_Int(pointerBytes)));
        pw_stream_update_params(stream, params, 3);
    }

    // Fills the pointer metadata, laid out as cursor header, bitmap header, then pixels. Does
    // nothing if the buffer has no room for a pointer.
    void writePointer(spa_buffer* buffer)
    {
        auto* cursor = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!cursor)
            return;
        // An id of 0 tells the reader that there is no pointer to show.
        if (!pointer) {
            cursor->id = 0;
            return;
        }
        cursor->id = 1;
        cursor->flags = 0;
        cursor->position = {pointer->x, pointer->y};
        cursor->hotspot = {pointer->hotspotX, pointer->hotspotY};
        // An offset of 0 means that no bitmap comes with this buffer; only the position is new.
        cursor->bitmap_offset = 0;
        // The bitmap now and then only (desktops send it when it changes):
        // the reader keeps the last one it got.
        if (pointerSent && sent % 5 != 0 && fault != Fault::wrappingPointer)
            return;
        cursor->bitmap_offset = sizeof(spa_meta_cursor);
        auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
        const int w = std::min(pointer->picture.width(), largestPointer);
        const int h = std::min(pointer->picture.height(), largestPointer);
        bitmap->format = SPA_VIDEO_FORMAT_BGRA;
        bitmap->size = {std::uint32_t(w), std::uint32_t(h)};
        bitmap->stride = w * 4;
        // Counted from the bitmap's header, not from the cursor's.
        bitmap->offset = sizeof(spa_meta_bitmap);
        auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, std::uint8_t);
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels + y * w * 4, pointer->picture.scanLine(y), std::size_t(w) * 4);
        pointerSent = true;
        // With a cursor header of 28 bytes the offset becomes 4294967276, and adding 28 wraps
        // round to 8. Set after the pixels are copied, because the copy uses the real offset.
        if (fault == Fault::wrappingPointer) // the sum of both offsets is 8 in 32 bits
            bitmap->offset = std::uint32_t(0x1'0000'0000ull - cursor->bitmap_offset + 8);
    }

    // Draws one frame into a free buffer and queues it. Without a free buffer this turn is skipped
    // and nothing is counted.
    void process()
    {
        pw_buffer* next = pw_stream_dequeue_buffer(stream);
        if (!next)
            return;
        spa_buffer* buffer = next->buffer;
        spa_data& data = buffer->datas[0];
        // Before the first show(), or with memory that is not mapped or too small for a frame, the
        // buffer goes back undrawn. It must still be queued, or the stream would lose it.
        if (!data.data || picture.isNull() || data.maxsize < std::uint32_t(stride() * layout.height)) {
            pw_stream_queue_buffer(stream, next);
            return;
        }
        auto* bytes = static_cast<std::uint8_t*>(data.data);
        const FrameRegion region = layout.crop.value_or(FrameRegion {0, 0, layout.width, layout.height});
        for (int y = 0; y < layout.height; ++y) {
            std::uint8_t* row = bytes + y * stride();
            for (int x = 0; x < layout.width; ++x) {
                const bool inside = x >= region.x && x < region.x + region.width && y >= region.y && y < region.y + region.height;
                // The picture starts at the crop's corner: with a crop at (10, 20), buffer pixel
                // (12, 25) shows picture pixel (2, 5). A picture smaller than the crop leaves the
                // rest in the outside colour.
                const Bgra pixel = inside && x - region.x < picture.width() && y - region.y < picture.height()
                    ? picture.pixel(x - region.x, y - region.y)
                    : outsideCrop;
                writePixel(row + x * 4, pixel, layout.format);
            }
            std::memset(row + layout.width * 4, paddingByte, std::size_t(layout.rowPadding));
        }
        // Describes the frame correctly first; a fault then changes a single field of it.
        data.chunk->offset = 0;
        data.chunk->size = std::uint32_t(stride() * layout.height);
        data.chunk->stride = std::int32_t(stride());
        data.chunk->flags = 0;
        switch (fault) {
        case Fault::shortStride:
            // One pixel less than a row needs: 396 bytes for a width of 100.
            data.chunk->stride = std::int32_t(layout.width * 4 - 4);
            break;
        case Fault::offsetAtEnd:
            // Leaves no bytes between the offset and the end of the memory.
            data.chunk->offset = data.maxsize;
            break;
        case Fault::emptyChunk:
            data.chunk->size = 0;
            break;
        case Fault::pictureTooLarge:
            // The size stays that of a whole frame, so offset and size together reach one row past
            // the frame's end.
            data.chunk->offset = std::uint32_t(stride());
            break;
        default:
            break;
        }
        // A region of 0 by 0 says that there is no crop. It is written each time because buffers
        // are reused.
        if (auto* crop = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            if (layout.crop)
                crop->region = {{layout.crop->x, layout.crop->y},
                    {std::uint32_t(layout.crop->width), std::uint32_t(layout.crop->height)}};
            else
                crop->region = {{0, 0}, {0, 0}};
        }
        writePointer(buffer);
        pw_stream_queue_buffer(stream, next);
        // Raised last, since writePointer() uses the count of the buffers sent before this one.
        ++sent;
    }

    static const pw_stream_events events;
};

// Static because the listener keeps a pointer to this table rather than a copy.
const pw_stream_events TestScreenProducer::State::events = [] {
    pw_stream_events e {};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* s = static_cast<State*>(data);
        s->streaming = state == PW_STREAM_STATE_STREAMING;
        if (state == PW_STREAM_STATE_ERROR)
            s->failed = true;
        // The states are ordered, so this covers paused and streaming, in which the node exists.
        if (state >= PW_STREAM_STATE_PAUSED)
            s->node = pw_stream_get_node_id(s->stream);
        // Wakes the constructor, which checks for a node or an error after each change.
        pw_thread_loop_signal(s->loop, false);
    };
    e.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
        // A null param means that the format was cleared, and then there are no buffers to
        // describe.
        if (id == SPA_PARAM_Format && param)
            static_cast<State*>(data)->negotiated();
    };
    e.process = [](void* data) { static_cast<State*>(data)->process(); };
    return e;
}();

TestScreenProducer::TestScreenProducer(Layout layout)
    : m_state(std::make_unique<State>())
{
    static std::once_flag once;
    // Once per process, however many screens a test makes.
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
    State& s = *m_state;
    s.layout = layout;
    s.loop = pw_thread_loop_new("test-screen", nullptr);
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    pw_thread_loop_start(s.loop);
    // The loop's thread is running from here on, so the calls on its objects need the lock.
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect(s.context, nullptr, 0);
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        throw std::runtime_error("the test screen can't reach PipeWire");
    }
    s.stream = pw_stream_new(s.core, "olvo-test-screen",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    // Added before the stream connects, so that no state change is missed.
    pw_stream_add_listener(s.stream, &s.streamListener, &State::events, &s);
    // The stream drives itself: a buffer every 20 ms while it is linked.
    s.timer = pw_loop_add_timer(pw_thread_loop_get_loop(s.loop), [](void* data, std::uint64_t) {
            auto* state = static_cast<State*>(data);
            if (state->streaming)
                pw_stream_trigger_process(state->stream);
        },
        &s);
    // Used both as the delay before the first tick and as the interval between ticks; the false
    // below makes it relative to now.
    timespec period {0, 20'000'000};
    pw_loop_update_timer(pw_thread_loop_get_loop(s.loop), s.timer, &period, &period, false);

    std::uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    spa_rectangle size {std::uint32_t(layout.width), std::uint32_t(layout.height)};
    spa_fraction rate {50, 1};
    const spa_pod* params[1];
    // Offers one fixed format, size and rate, so a reader either accepts exactly this layout or
    // doesn't link. The 50 frames a second match the 20 ms timer.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(spaFormat(layout.format)), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    // DRIVER lets the timer start each cycle with pw_stream_trigger_process(), and MAP_BUFFERS
    // gives process() a pointer to the memory instead of a bare descriptor.
    pw_stream_connect(s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    timespec deadline {};
    // Milliseconds as a rule; the limit is only for a PipeWire that hangs.
    pw_thread_loop_get_time(s.loop, &deadline, 60'000'000'000);
    while (s.node == SPA_ID_INVALID && !s.failed) {
        // Releases the lock while it waits, so that the loop's thread can report the states. Other
        // changes wake it too, hence the loop.
        if (pw_thread_loop_timed_wait_full(s.loop, &deadline) < 0)
            break;
    }
    const bool ok = s.node != SPA_ID_INVALID;
    pw_thread_loop_unlock(s.loop);
    if (!ok)
        throw std::runtime_error("the test screen got no node");
}

// Takes things down in the order they depend on each other: stream, timer, core, then the thread,
// the context and the loop.
TestScreenProducer::~TestScreenProducer()
{
    end();
    State& s = *m_state;
    pw_thread_loop_lock(s.loop);
    if (s.timer)
        pw_loop_destroy_source(pw_thread_loop_get_loop(s.loop), s.timer);
    s.timer = nullptr;
    if (s.core)
        pw_core_disconnect(s.core);
    s.core = nullptr;
    // Stopping joins the loop's thread, which needs the lock to finish, so the lock has to be
    // released first.
    pw_thread_loop_unlock(s.loop);
    pw_thread_loop_stop(s.loop);
    pw_context_destroy(s.context);
    pw_thread_loop_destroy(s.loop);
}

std::uint32_t TestScreenProducer::nodeId() const
{
    return m_state->node;
}

// Replaces picture and pointer under one lock, so no buffer mixes old and new. Clearing
// pointerSent makes the next buffer carry the new bitmap.
void TestScreenProducer::show(const BgraImage& picture, std::optional<Pointer> pointer)
{
    State& s = *m_state;
    pw_thread_loop_lock(s.loop);
    s.picture = picture;
    s.pointer = std::move(pointer);
    s.pointerSent = false;
    pw_thread_loop_unlock(s.loop);
}

// Applies from the next buffer until another fault, or none, is set.
void TestScreenProducer::misbehave(Fault fault)
{
    pw_thread_loop_lock(m_state->loop);
    m_state->fault = fault;
    pw_thread_loop_unlock(m_state->loop);
}

// Can be called again, as the destructor does, because the cleared stream pointer makes the second
// call do nothing.
void TestScreenProducer::end()
{
    State& s = *m_state;
    pw_thread_loop_lock(s.loop);
    if (s.stream) {
        s.streaming = false;
        // The listener goes first, so that disconnecting doesn't call back into State.
        spa_hook_remove(&s.streamListener);
        pw_stream_disconnect(s.stream);
        pw_stream_destroy(s.stream);
        s.stream = nullptr;
    }
    pw_thread_loop_unlock(s.loop);
}

int TestScreenProducer::buffersSent() const
{
    pw_thread_loop_lock(m_state->loop);
    const int sent = m_state->sent;
    pw_thread_loop_unlock(m_state->loop);
    return sent;
}

// The row half adds 2 to the colour's index and the column half adds 1. An odd size gives the
// middle line to the first half: with a width of 5, columns 0 to 2 are left and 3 and 4 right.
BgraImage TestScreenProducer::quadrants(int width, int height)
{
    BgraImage image(width, height);
    const Bgra colours[4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 255, 255}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(y * 2 >= height ? 2 : 0) + (x * 2 >= width ? 1 : 0)]);
    return image;
}

} // namespace olvo::test
