#pragma once

#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureRate.h"
#include "platform/gpu/BgraImage.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace olvo {

// Reads one PipeWire video stream of a shared screen or window (a node a
// screen-sharing service published) on a thread of its own and hands each
// new picture over as a BGRA image.
//
// Pictures come in shared memory, in one of the four 32-bit layouts of
// SharedPixelFormat; row padding and the crop a service sends beside the
// picture are honoured. A picture larger than maxLongSide is scaled while
// it is copied; a screen larger than largestSharedSide on a side is not
// read (the start fails, saying so). When buffers come but none can be read
// for a few seconds (or no picture came since the start), the problem is
// told, and cleared once a picture can be read again. The pointer, when the service sends it as
// metadata, is drawn over the picture (or left out). A picture is handed
// over when the service sends a new one or the pointer moved, at most at
// the frame rate: one that comes sooner waits, and a newer one replaces it.
class PipeWireScreenStream {
public:
    struct Options {
        int fd = -1;          // a PipeWire connection; taken over (closed by the stream)
        std::uint32_t nodeId = 0;
        CaptureRate rate;
        QString threadLabel = QStringLiteral("com.olvo.capture.screen");
        int maxLongSide = 2560; // larger pictures are scaled down to this
        bool drawPointer = true;
        // Asked while the start waits; true ends the wait.
        std::function<bool()> stopping;
        // Run on the stream's thread with a sentence when no picture can be
        // read, with none when pictures come again; must return quickly.
        std::function<void(const std::optional<QString>& problem)> onProblem;
    };

    // The largest side of a shared screen that is read.
    static constexpr int largestSharedSide = 8192;

    // Run on the stream's thread; must return quickly and must not stop the
    // stream. An exception they throw is dropped.
    using FrameHandler = std::function<void(std::shared_ptr<const BgraImage>)>;
    // Called at most once, when the stream ended by itself (the node went
    // away, PipeWire quit or failed): sharingEnded or captureFailed.
    using EndHandler = std::function<void(const CaptureError&)>;

    // Connects and waits until pictures flow. Throws CaptureError:
    // sharingEnded when the node is not there (any more), captureFailed
    // when PipeWire cannot be reached, refuses the stream or it does not
    // start within a few seconds.
    PipeWireScreenStream(Options options, FrameHandler onFrame, EndHandler onEnd);
    // Stops as stop() does.
    ~PipeWireScreenStream();
    PipeWireScreenStream(const PipeWireScreenStream&) = delete;
    PipeWireScreenStream& operator=(const PipeWireScreenStream&) = delete;

    // Ends the stream; no picture and no end is reported after it returns.
    // A copy in progress is abandoned, so it returns at once. Idempotent.
    void stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo
