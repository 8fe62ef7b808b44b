#pragma once

#include "streaming/scenes/FrameBox.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace olvo {

// A live video source of the machine (a camera, a display, a window) as a
// stream of BGRA frames: each new frame replaces the one in `frames()` and
// `onFrame` is called after it, on the feed's own capture thread.
//
// Calling order: create, set `onFrame`, `start()` once, later `stop()`
// once. Beyond that the feed holds on its own:
// - `stop()` ends every capture the feed opened, also after a start that
//   failed, and also while a start is still opening (the stop waits for it
//   and closes what it opened);
// - after a stop has begun, `start()` opens nothing and fails with
//   `CaptureFeed::Error` (stopped), so a rebuild that races a stop cannot
//   bring a camera back on;
// - a feed dropped without a stop closes its capture on a worker.
class CaptureFeed {
public:
    // The failures of every feed; the kinds of one feed are named by it.
    class Error : public std::runtime_error {
    public:
        explicit Error(const QString& description);
        QString description() const { return QString::fromStdString(what()); }
    };
    // A start that lost the race with a stop.
    static QString stoppedDescription();

    using FrameCallback = std::function<void()>;

    virtual ~CaptureFeed();
    CaptureFeed(const CaptureFeed&) = delete;
    CaptureFeed& operator=(const CaptureFeed&) = delete;

    // Created with the feed, never replaced; keeps the last frame after a stop.
    const FrameBox& frames() const;
    // May be called from any thread; must return quickly.
    void setOnFrame(FrameCallback callback);

    // Opens the capture on a worker thread and returns once frames flow (a
    // window's first frame may follow later). Throws the feed's Error, or
    // CaptureError with the system's reason.
    QCoro::Task<> start();
    // Ends the capture on a worker thread and returns once it has ended: no
    // frame follows. Never fails; a second stop does nothing.
    QCoro::Task<> stop();

    // Something that runs a capture until it is closed.
    class Running {
    public:
        virtual ~Running() = default;
        virtual void close() = 0;
    };
    // Runs on a worker thread: opens the capture that delivers into
    // `deliver`, or throws.
    using Deliver = std::function<void(std::shared_ptr<const BgraImage>)>;
    using Opener = std::function<std::unique_ptr<Running>(const Deliver& deliver)>;

protected:
    explicit CaptureFeed(Opener opener);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace olvo
