#pragma once

#include "streaming/scenes/CaptureFeed.h"

#include <cstdint>
#include <optional>

namespace olvo {

// Captures one display or one window of the X session. Frames arrive on the
// feed's own thread "com.brenwick.olvo.scene.screen", only when the picture
// changed and no faster than the frame rate (kept as a fraction: 29.97
// frames a second is 30000/1001, not 29). A window is captured from its own
// pixels, so the windows in front of it do not show. Pictures larger than
// 2560 pixels on their long side are scaled down to that.
//
// In a Wayland session (and under XWayland with the desktop's portal) the
// desktop shares the display or window instead: its own picker asks the
// user which one, unless the restore token of an earlier start lets it
// share the same one again without asking; the id of the target is not
// used then. The start waits for the user; a stop ends that wait. When the
// desktop stops sharing, the feed reports its end.
class ScreenFeed : public CaptureFeed {
public:
    class Failure : public CaptureFeed::Error {
    public:
        enum class Kind { notFound };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }
        static QString description(Kind kind);

    private:
        Kind m_kind;
    };

    struct Target {
        enum class Kind { display, window };
        Kind kind = Kind::display;
        // A display's id (none: the first display, the primary one), or a
        // window's id.
        std::optional<std::uint32_t> id;

        static Target display(std::optional<std::uint32_t> id) { return {Kind::display, id}; }
        static Target window(std::uint32_t id) { return {Kind::window, id}; }
        friend bool operator==(const Target&, const Target&) = default;
    };

    static inline const QString queueLabel = QStringLiteral("com.brenwick.olvo.scene.screen");

    // Nothing is captured yet.
    ScreenFeed(Target target, double frameRate, std::optional<QString> restoreToken = std::nullopt);

    const Target& target() const { return m_target; }
    double frameRate() const { return m_frameRate; }

    // start() fails with Failure (notFound) for a window that has closed or
    // a display id that no longer exists (never capturing another display
    // instead), and with CaptureError when the screen cannot be read (no X
    // server and no portal, or one without the extensions capture needs) or
    // the desktop's picker was cancelled or refused.

private:
    Target m_target;
    double m_frameRate;
};

} // namespace olvo
