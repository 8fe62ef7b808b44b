/*
 * Lists the monitors and the client windows of an X session as plain values. Each listing opens
 * its own X11Connection for the length of the call, so the results hold no X resources and
 * describe one moment only. Monitors come from RandR after a version check. Windows come from a
 * property of the root window, and each id is then queried on its own, because a window may close
 * between the two requests.
 */
#include "platform/capture/X11Screens.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/X11Connection.h"

#include <QList>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

namespace olvo {

namespace {

// XRRGetMonitors belongs to RandR 1.5, so this has to pass before it is called. Major and minor
// are compared in turn: 1.4 fails, 1.5 and 2.0 pass.
bool hasRandr15(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor))
        return false;
    return major > 1 || (major == 1 && minor >= 5);
}

bool windowIsOrdinary(const X11Connection& x, Window window)
{
    const auto types = x.property(window, x.atom("_NET_WM_WINDOW_TYPE"));
    if (!types || types->longs.empty())
        return true; // no type: a normal window (or a dialog, with WM_TRANSIENT_FOR)
    const Atom normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const Atom dialog = x.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    // The first type the window names that we know decides; the ordinary
    // ones are the only ones listed.
    const Atom first = Atom(types->longs.front());
    return first == normal || first == dialog;
}

// The property is a list, so the hidden state may stand at any place in it. A window without the
// property counts as not hidden.
bool windowIsHidden(const X11Connection& x, Window window)
{
    const auto states = x.property(window, x.atom("_NET_WM_STATE"));
    if (!states)
        return false;
    const Atom hidden = x.atom("_NET_WM_STATE_HIDDEN");
    return std::any_of(states->longs.begin(), states->longs.end(), [&](long state) { return Atom(state) == hidden; });
}

} // namespace

std::vector<X11Display> listX11Displays()
{
    X11Connection x;
    Display* display = x.display();
    if (!hasRandr15(display))
        throw CaptureError(CaptureError::Kind::unsupported, QStringLiteral("no RandR 1.5"));
    int count = 0;
    // The smart pointer returns the array to Xrandr on every way out, also when filling the list
    // throws. True asks for active monitors only; a null result skips the loop and gives an empty
    // list.
    std::unique_ptr<XRRMonitorInfo, void (*)(XRRMonitorInfo*)> monitors(
        XRRGetMonitors(display, x.root(), True, &count), XRRFreeMonitors);
    std::vector<X11Display> result;
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors.get()[i];
        if (monitor.width <= 0 || monitor.height <= 0)
            continue;
        X11Display entry;
        // A monitor made by hand without an output is known by its name.
        entry.id = std::uint32_t(monitor.noutput > 0 ? monitor.outputs[0] : monitor.name);
        // Xlib allocates this string, so it goes back through XFree once it is copied.
        if (char* name = XGetAtomName(display, monitor.name)) {
            entry.name = QString::fromUtf8(name);
            XFree(name);
        }
        entry.x = monitor.x;
        entry.y = monitor.y;
        entry.width = monitor.width;
        entry.height = monitor.height;
        entry.primary = monitor.primary;
        result.push_back(entry);
    }
    // Stable, so the server's order survives among the rest: A, B (primary), C becomes B, A, C.
    std::stable_partition(result.begin(), result.end(), [](const X11Display& d) { return d.primary; });
    return result;
}

std::vector<X11Window> listX11Windows()
{
    X11Connection x;
    Display* display = x.display();
    const auto clients = x.property(x.root(), x.atom("_NET_CLIENT_LIST"));
    std::vector<X11Window> result;
    if (!clients || clients->type != XA_WINDOW)
        return result;
    for (const long item : clients->longs) {
        const Window window = Window(item);
        XWindowAttributes attributes {};
        {
            // By default an X error ends the process, and asking about a closed window raises one.
            // The trap covers just this request.
            X11ErrorTrap trap(display);
            const Status ok = XGetWindowAttributes(display, window, &attributes);
            if (trap.failed() || !ok)
                continue; // closed since the list was written
        }
        X11Window entry;
        entry.id = std::uint32_t(window);
        entry.title = x.utf8Property(window, "_NET_WM_NAME");
        if (entry.title.isEmpty())
            entry.title = x.latin1Property(window, "WM_NAME");
        // WM_CLASS holds two strings, instance then class, each ending in a null.
        if (const auto wmClass = x.property(window, XA_WM_CLASS); wmClass && wmClass->format == 8) {
            // The bytes "term\0Term\0" split into "term", "Term" and an empty part. value() gives
            // an empty array for a part that is not there.
            const QList<QByteArray> parts = wmClass->bytes.split('\0');
            const QByteArray instance = parts.value(0);
            const QByteArray className = parts.value(1);
            entry.app = QString::fromLocal8Bit(className.isEmpty() ? instance : className);
        }
        // A 32-bit property arrives as longs, which may be 64 bits wide and sign-extended; the
        // mask keeps the low 32 bits, so the pid is never negative.
        if (const auto pid = x.property(window, x.atom("_NET_WM_PID")); pid && !pid->longs.empty())
            entry.pid = qint64(static_cast<unsigned long>(pid->longs.front()) & 0xffffffffUL);
        entry.width = attributes.width;
        entry.height = attributes.height;
        entry.viewable = attributes.map_state == IsViewable && !windowIsHidden(x, window);
        entry.ordinary = windowIsOrdinary(x, window);
        result.push_back(entry);
    }
    return result;
}

} // namespace olvo
