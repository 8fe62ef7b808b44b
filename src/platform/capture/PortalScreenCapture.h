#pragma once

#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureRate.h"
#include "platform/gpu/BgraImage.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace olvo {

// Captures one display or one window in a Wayland session, where a program
// cannot read the screen itself: the desktop's screen-sharing portal asks
// the user which one (or restores an earlier choice without asking) and
// hands over a PipeWire stream of it, whose pictures arrive as BGRA images
// on a thread of its own, as an X11 capture's do.
class PortalScreenCapture {
public:
    enum class Kind { display, window };

    struct Options {
        Kind kind = Kind::display;
        CaptureRate rate;
        QString threadLabel = QStringLiteral("com.olvo.capture.screen");
        int maxLongSide = 2560;
        bool showPointer = true;
        // The permission an earlier capture of the same source received.
        std::optional<QString> restoreToken;
        // Asked while the desktop or the stream is waited for (the user may
        // leave the picker open for long); true ends the start.
        std::function<bool()> stopping;
        // How long the desktop may take for a step that shows no picker.
        std::chrono::milliseconds portalStepTimeout {10000};
        // Told, on the capture's thread, when no picture of the stream can
        // be read for a few seconds (a sentence), and when pictures come
        // again (none); must return quickly.
        std::function<void(const std::optional<QString>& problem)> onProblem;
    };

    using FrameHandler = std::function<void(std::shared_ptr<const BgraImage>)>;
    // Called at most once, on the capture's thread, when the sharing ended
    // by itself (the window closed, the user stopped it in the desktop's
    // panel): sharingEnded, or captureFailed when PipeWire failed.
    using EndHandler = std::function<void(const CaptureError&)>;

    // Blocks until pictures flow, so it runs on a worker thread, never the
    // GUI thread. Throws CaptureError: noPortal, notShareable (the portal
    // cannot share windows, say), cancelled, declined, sharingEnded,
    // captureFailed.
    PortalScreenCapture(Options options, FrameHandler onFrame, EndHandler onEnd);
    ~PortalScreenCapture();
    PortalScreenCapture(const PortalScreenCapture&) = delete;
    PortalScreenCapture& operator=(const PortalScreenCapture&) = delete;

    // Ends the stream and the desktop's session. Idempotent.
    void stop();

    // The permission to share the same source again without asking, for the
    // next start (each is good once); empty when the desktop gave none or
    // one that is no plain token (see ScreenCastReply::keptRestoreToken).
    QString restoreToken() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// How this session's screens and windows are captured.
enum class ScreenCaptureBackend { x11, portal };

// The portal in a Wayland session (WAYLAND_DISPLAY or XDG_SESSION_TYPE
// says so), and under an X server that is XWayland when the session bus
// has the portal (XWayland shows only the X11 programs' windows); X11
// otherwise.
ScreenCaptureBackend screenCaptureBackend();

} // namespace olvo
