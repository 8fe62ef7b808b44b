#pragma once

#include "streaming/scenes/FrameBox.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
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
    // The capture ended by itself (the desktop stopped sharing a screen):
    // the sentence that says so.
    using EndCallback = std::function<void(const QString& description)>;

    virtual ~CaptureFeed();
    CaptureFeed(const CaptureFeed&) = delete;
    CaptureFeed& operator=(const CaptureFeed&) = delete;

    // Created with the feed, never replaced; keeps the last frame after a stop.
    const FrameBox& frames() const;
    // May be called from any thread; must return quickly.
    void setOnFrame(FrameCallback callback);
    // Called at most once, from any thread, when a started capture ends
    // without a stop; must return quickly. No frame follows.
    void setOnEnded(EndCallback callback);
    // The sentence of that end, once it came (also before the callback was set).
    std::optional<QString> endedDescription() const;
    // While a started capture runs but none of its pictures can be read
    // (a shared screen whose buffers make no sense): the sentence that says
    // so; none while pictures come. `callback` is called at each change,
    // from any thread; it must return quickly.
    void setOnTrouble(FrameCallback callback);
    std::optional<QString> troubleDescription() const;
    // What the last start received to open the same capture again without
    // asking the user (a desktop's screen-sharing permission); none for
    // captures that need no permission.
    std::optional<QString> restoreToken() const;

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
    // What an opener that waits for the user, or that can end by itself,
    // is handed: `stopping` turns true once a stop was asked for (an
    // opening that waits gives up then), `ended` reports an end without a
    // stop, `granted` the restore token a start received, `trouble` that no
    // picture can be read (a sentence) or that pictures come again (none).
    struct Link {
        Deliver deliver;
        std::function<bool()> stopping;
        std::function<void(const QString& description)> ended;
        std::function<void(const QString& token)> granted;
        std::function<void(const std::optional<QString>& description)> trouble;
    };
    using LinkedOpener = std::function<std::unique_ptr<Running>(const Link& link)>;

protected:
    explicit CaptureFeed(Opener opener);
    explicit CaptureFeed(LinkedOpener opener);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace olvo
