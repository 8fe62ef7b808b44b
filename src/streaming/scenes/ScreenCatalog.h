#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <vector>

namespace olvo {

struct X11Display;
struct X11Window;

// The displays and windows a screen feed can capture, with the names the
// Live workspace shows when the user picks one.
namespace ScreenCatalog {

struct Display {
    std::uint32_t id = 0;
    QString name; // "Main display (1920×1080)", "Display 2 (1280×1024)"
    friend bool operator==(const Display&, const Display&) = default;
};

struct Window {
    std::uint32_t id = 0;
    QString title; // "Untitled window" when the window has none
    QString app;   // the owning application's name; may be empty
    friend bool operator==(const Window&, const Window&) = default;
};

// How a window is named in lists and as a source: "App — Title", or the
// title alone when the application has no name.
QString windowLabel(const Window& window);

// The displays in the system's order (the primary one first), read on a
// worker thread. Never fails: without an X server the list is empty.
QCoro::Task<std::vector<Display>> displays();

// The windows that can be captured, read on a worker thread: shown
// ordinary windows larger than 80 × 60 pixels, without this program's own,
// sorted by application and then title. Never fails: without an X server,
// or in a session whose window manager lists no windows (Wayland), the list
// is empty.
QCoro::Task<std::vector<Window>> windows();

// Whether windows are chosen in the desktop's own sharing picker instead of
// from windows() (a Wayland session: see ScreenFeed), asked on a worker thread.
QCoro::Task<bool> windowsPickedByDesktop();

// The window a new source names when the desktop's picker chooses it: a
// fresh id of its own (so that each such source has a feed of its own),
// titled "Shared window", without an application.
Window desktopPickedWindow();

// The naming and filtering of the two lists, on what the X server reported.
std::vector<Display> namedDisplays(const std::vector<X11Display>& displays);
std::vector<Window> capturableWindows(const std::vector<X11Window>& windows, qint64 ownProcessId);

} // namespace ScreenCatalog

} // namespace olvo
