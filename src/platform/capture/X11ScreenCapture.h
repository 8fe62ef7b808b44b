#pragma once

#include "platform/capture/CaptureRate.h"
#include "platform/gpu/BgraImage.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace olvo {

// Captures one display or one window of the X server on a thread of its
// own and hands each new picture over as a BGRA image.
//
// A frame is delivered only when the picture changed (XDamage), at most at
// the frame rate, so a still screen costs nothing. A window is read from its
// own off-screen pixels (XComposite), so the windows that cover it do not
// show; the first frame comes after the window has drawn itself once more
// into them. A minimised or unmapped window delivers nothing until it is
// shown again.
class X11ScreenCapture {
public:
    struct Target {
        enum class Kind { display, window };
        Kind kind = Kind::display;
        // A display's id (none: the first display, the primary one), or a
        // window's id.
        std::optional<std::uint32_t> id;
    };

    struct Options {
        Target target;
        CaptureRate rate;
        QString threadLabel = QStringLiteral("com.olvo.capture.screen");
        int maxLongSide = 2560; // larger pictures are scaled down to this
    };

    // Runs on the capture thread; must return quickly. An exception it
    // throws is dropped.
    using FrameHandler = std::function<void(std::shared_ptr<const BgraImage>)>;

    // Finds the target and starts capturing. Throws CaptureError: notFound
    // for a display id or window that does not exist (a display id is never
    // replaced by another display), noDisplay without an X server,
    // unsupported without the extensions capture needs.
    X11ScreenCapture(Options options, FrameHandler handler);
    // Stops as stop() does.
    ~X11ScreenCapture();
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    // Ends the capture; no frame is delivered after it returns. Idempotent.
    void stop();

    // The size frames are delivered at, as of the start.
    int width() const;
    int height() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo
