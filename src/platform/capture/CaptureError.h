#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What the capture layer throws. Each kind has a sentence of its own that
// names the situation on this system; the detail (a device path, the
// system's own words) follows it after an em dash.
//
// There is no permission prompt for cameras and X11 screens here: a camera is
// usable when its device opens, a display when the X server lets us read it.
// In a Wayland session the desktop's own picker asks the user what to share.
class CaptureError : public std::runtime_error {
public:
    enum class Kind {
        noDisplay,      // no X server can be reached (none running, or a Wayland-only session)
        notFound,       // the display, window or camera asked for is not there (any more)
        unsupported,    // the X server lacks an extension, or the pixels come in a layout we cannot read
        cannotOpen,     // the camera exists but cannot be opened or started (busy, not allowed)
        captureFailed,  // the device or server failed while frames were being read
        noPortal,       // a Wayland session whose desktop offers no screen-sharing portal
        declined,       // the desktop refused to share the screen (not allowed, or its picker failed)
        cancelled,      // the user closed the desktop's screen-sharing picker without choosing
        sharingEnded,   // the desktop stopped sharing (the window closed, or sharing was stopped in its panel)
        notShareable,   // the desktop's portal cannot share this kind of source (single windows, say)
    };

    // The detail may come from outside (the desktop's or PipeWire's own
    // words): it is kept fit to show (see outsideText), at most
    // `detailLimit` characters.
    CaptureError(Kind kind, const QString& detail = {});
    static constexpr qsizetype detailLimit = 200;

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    static QString description(Kind kind);

private:
    CaptureError(Kind kind, const QString& cleanDetail, int);

    Kind m_kind;
    QString m_detail;
};

} // namespace olvo
