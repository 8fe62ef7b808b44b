#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace olvo {

// A display (a monitor of the X screen) as XRandR describes it.
struct X11Display {
    std::uint32_t id = 0; // the RandR output that shows it (stable while the output exists)
    QString name;         // the output's name, e.g. "HDMI-1"
    int x = 0;
    int y = 0;
    int width = 0; // pixels
    int height = 0;
    bool primary = false;
};

// A top-level window as the window manager lists it.
struct X11Window {
    std::uint32_t id = 0;
    QString title;   // `_NET_WM_NAME`, else `WM_NAME`; may be empty
    QString app;     // the class part of `WM_CLASS`, else its instance part; may be empty
    qint64 pid = 0;  // `_NET_WM_PID`, 0 when the window does not say
    int width = 0;   // the window's own size in pixels, without decorations
    int height = 0;
    bool viewable = false; // mapped, with every ancestor mapped, and not minimised
    bool ordinary = false; // a normal or dialog window (not a dock, desktop, menu, tooltip, ...)
};

// The active monitors of the X screen: the primary one first, the others in
// the server's order. Throws CaptureError: noDisplay without an X server,
// unsupported without RandR 1.5.
std::vector<X11Display> listX11Displays();

// The windows of the window manager's client list (`_NET_CLIENT_LIST`), in
// its order. Empty when no window manager publishes one (Wayland sessions
// publish none, which is why window capture needs an X11 session). Throws
// CaptureError (noDisplay) without an X server.
std::vector<X11Window> listX11Windows();

} // namespace olvo
