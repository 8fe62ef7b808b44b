#pragma once

// Qt first: the X headers define macros (None, Bool, Status) that Qt's
// headers would trip over.
#include <QByteArray>
#include <QString>

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace olvo {

// One connection to the X server named by DISPLAY, used by one thread only.
// Connections may be opened and closed on several threads at once.
// Protocol errors never end the program: they are counted per thread and
// read through an ErrorTrap.
class X11Connection {
public:
    // Throws CaptureError (noDisplay) when no X server answers.
    X11Connection();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return m_display; }
    // True once the connection broke (the X server quit): no request may be
    // made on it any more, only closing it.
    bool isBroken() const { return m_broken.load(); }
    Window root() const;
    Atom atom(const char* name) const;

    // A property of `window` as raw items (8-, 16- or 32-bit as the server
    // stored it; 32-bit items come as longs), or nothing when it is absent.
    struct Property {
        Atom type = 0;
        int format = 0;
        QByteArray bytes;       // 8-bit items
        std::vector<long> longs; // 32-bit items
    };
    std::optional<Property> property(Window window, Atom name) const;
    // Text properties: UTF-8 (`_NET_WM_NAME`) or Latin-1 (`WM_NAME`).
    QString utf8Property(Window window, const char* name) const;
    QString latin1Property(Window window, const char* name) const;

private:
    static void markBroken(Display* display, void* connection);

    Display* m_display = nullptr;
    std::atomic<bool> m_broken = false;
};

// While it lives, X protocol errors of this thread are caught instead of
// printed; `failed()` syncs with the server and tells whether any came.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    bool failed();
    // The error code of the first error caught, 0 when none.
    int errorCode() const;

private:
    Display* m_display;
    int m_outerCode;
    int m_outerDepth;
};

} // namespace olvo
