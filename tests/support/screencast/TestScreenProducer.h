#pragma once

#include "platform/capture/SharedFrame.h"
#include "platform/gpu/BgraImage.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace olvo::test {

// A PipeWire video source node of the test's own, as a desktop's screen
// sharing publishes one: pictures in shared memory in a chosen 32-bit
// layout, with row padding, an optional crop and optional pointer metadata.
// It sends the same picture again and again (about 50 a second) until told
// to show another, on a thread of its own, in the private PipeWire of the
// test services (PIPEWIRE_RUNTIME_DIR).
class TestScreenProducer {
public:
    struct Pointer {
        BgraImage picture; // straight alpha
        int x = 0;         // the hotspot's position in the cropped picture
        int y = 0;
        int hotspotX = 0;
        int hotspotY = 0;
    };

    struct Layout {
        SharedPixelFormat format = SharedPixelFormat::bgrx;
        int width = 64;
        int height = 48;
        int rowPadding = 0; // bytes after each row
        // Where the picture lies in the buffer; none: the whole buffer. The
        // rest of the buffer is filled with a colour no test expects.
        std::optional<FrameRegion> crop;
    };

    // Publishes the node and waits until PipeWire has given it an id.
    // Throws std::runtime_error when PipeWire cannot be reached.
    explicit TestScreenProducer(Layout layout);
    ~TestScreenProducer();
    TestScreenProducer(const TestScreenProducer&) = delete;
    TestScreenProducer& operator=(const TestScreenProducer&) = delete;

    std::uint32_t nodeId() const;

    // What the following buffers show: `picture` (the crop's size, or the
    // whole size without crop) and, when given, the pointer metadata (its
    // position in every buffer, its bitmap in the first and every fifth).
    void show(const BgraImage& picture, std::optional<Pointer> pointer = std::nullopt);
    // What a broken or hostile screen-sharing service gets wrong in the
    // buffers it sends from now on (none: nothing).
    enum class Fault {
        none,
        shortStride,     // the chunk's stride is shorter than a row
        offsetAtEnd,     // the chunk starts at the end of the buffer
        emptyChunk,      // the chunk holds no bytes
        pictureTooLarge, // the chunk starts so late that the picture passes the buffer's end
        // The pointer's bitmap lies at an offset that wraps around in 32
        // bits when added to the bitmap record's own offset.
        wrappingPointer,
    };
    void misbehave(Fault fault);

    // Removes the node, as a desktop does when the user stops sharing.
    void end();
    // Buffers sent so far.
    int buffersSent() const;

    // A picture of `width` × `height` with a distinct colour in each
    // quadrant, so that a shifted, mirrored or swapped picture shows.
    static BgraImage quadrants(int width, int height);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo::test
