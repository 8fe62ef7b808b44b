/*
 * Owns one Xlib connection and the windows made on it, and keeps each window's spec and current
 * colours so it can be painted again at any time. `add` creates a window, writes its properties,
 * maps it and paints it; `fill` changes the stored colours and repaints. Exposure events are
 * handled only while `pumpUntil` runs, on the caller's thread, so a test that waits for something
 * on screen has to wait through it. The methods that create, change or pump windows need a
 * connection for which `isOpen` is true.
 */
#include "platform/capture/X11TestWindows.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>

namespace olvo::test {

struct X11TestWindows::State {
    Display* display = nullptr;
    struct Entry {
        TestWindowSpec spec;
        bool solid = false;
        TestRgb solidColour;
        bool added = false; // drawn slowly only once `add` returned
    };
    // Sorted by window id, which is why `order` separately keeps the sequence in which the windows
    // were added.
    std::map<Window, Entry> windows;
    std::vector<Window> order;

    // Packs the colour as 0xRRGGBB, so {220, 30, 30} becomes 0xDC1E1E. This fits a visual with 8
    // bits per channel in that order.
    unsigned long pixel(TestRgb c) const { return (unsigned long)(c.r) << 16 | (unsigned long)(c.g) << 8 | c.b; }

    void paint(Window window)
    {
        // An Expose event can still be queued for a window that `destroy` has already removed;
        // such an id is skipped here.
        const auto it = windows.find(window);
        if (it == windows.end())
            return;
        const Entry& entry = it->second;
        GC gc = XCreateGC(display, window, 0, nullptr);
        // An odd width gives the extra column to the right half: width 5 paints 2 columns, then 3
        // starting at x = 2.
        const int half = entry.spec.width / 2;
        XSetForeground(display, gc, pixel(entry.solid ? entry.solidColour : entry.spec.left));
        XFillRectangle(display, window, gc, 0, 0, unsigned(half), unsigned(entry.spec.height));
        // Without the flush the left half could sit in Xlib's buffer during the sleep, and both
        // halves would appear together. The sleep also holds up the caller's pump.
        if (entry.added && entry.spec.pauseBetweenHalvesMs > 0) {
            XFlush(display);
            QThread::msleep(unsigned(entry.spec.pauseBetweenHalvesMs));
        }
        XSetForeground(display, gc, pixel(entry.solid ? entry.solidColour : entry.spec.right));
        XFillRectangle(display, window, gc, half, 0, unsigned(entry.spec.width - half), unsigned(entry.spec.height));
        XFreeGC(display, gc);
        XFlush(display);
    }

    void pump()
    {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // A count of 0 marks the last Expose of a series, so a window uncovered in several
            // rectangles is repainted once, as a whole.
            if (event.type == Expose && event.xexpose.count == 0)
                paint(event.xexpose.window);
        }
    }
};

X11TestWindows::X11TestWindows()
    : m_state(new State)
{
    m_state->display = XOpenDisplay(nullptr);
}

X11TestWindows::~X11TestWindows()
{
    if (m_state->display) {
        Display* display = m_state->display;
        // A property on the root window outlives the client that wrote it, so it has to be removed
        // before the connection closes.
        XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False));
        for (const auto& [window, entry] : m_state->windows)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    delete m_state;
}

bool X11TestWindows::isOpen() const
{
    return m_state->display != nullptr;
}

std::uint32_t X11TestWindows::add(const TestWindowSpec& spec)
{
    Display* display = m_state->display;
    XSetWindowAttributes attributes {};
    attributes.background_pixmap = None; // the window's pixels are only what it paints
    attributes.override_redirect = False;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), spec.x, spec.y, unsigned(spec.width),
        unsigned(spec.height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    // Stored before the window is mapped, because the Expose events handled while waiting below
    // look the window up here.
    m_state->windows[window] = {spec, false, {}};
    m_state->order.push_back(window);
    if (!spec.title.isEmpty()) {
        const QByteArray title = spec.title.toUtf8();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
    }
    if (!spec.app.isEmpty()) {
        // `WM_CLASS` holds two null-terminated strings, instance then class: "Editor" is written
        // as "editor\0Editor\0".
        const QByteArray app = spec.app.toLower().toUtf8() + '\0' + spec.app.toUtf8() + '\0';
        XChangeProperty(display, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(app.constData()), int(app.size()));
    }
    if (spec.pid != 0) {
        // Xlib takes format 32 data as an array of `long`, even where `long` has 64 bits.
        const long pid = long(spec.pid);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    if (spec.dock) {
        const long type = long(XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False));
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
            PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    }
    if (spec.mapped) {
        XMapRaised(display, window);
        XFlush(display);
        // Shown once the server says so; the exposure that follows paints it.
        pumpUntil([&] {
            XWindowAttributes now {};
            XGetWindowAttributes(display, window, &now);
            return now.map_state == IsViewable;
        }, 5);
        // The window can be viewable before its Expose event has been read, so it is painted
        // directly too. The sync then waits until the server has processed the drawing.
        m_state->paint(window);
        XSync(display, False);
    } else {
        XSync(display, False);
    }
    m_state->windows[window].added = true;
    return std::uint32_t(window);
}

void X11TestWindows::destroy(std::uint32_t window)
{
    XDestroyWindow(m_state->display, Window(window));
    XSync(m_state->display, False);
    m_state->windows.erase(Window(window));
    std::erase(m_state->order, Window(window));
}

void X11TestWindows::publishClientList()
{
    Display* display = m_state->display;
    std::vector<long> ids(m_state->order.begin(), m_state->order.end());
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW,
        32, PropModeReplace, reinterpret_cast<const unsigned char*>(ids.data()), int(ids.size()));
    XSync(display, False);
}

void X11TestWindows::fill(std::uint32_t window, TestRgb colour)
{
    // An unknown id throws `std::out_of_range`. The colour is stored so that later exposures
    // repaint it, and the pause between halves applies to this paint as well.
    auto& entry = m_state->windows.at(Window(window));
    entry.solid = true;
    entry.solidColour = colour;
    m_state->paint(Window(window));
    XSync(m_state->display, False);
}

void X11TestWindows::movePointer(int x, int y)
{
    // With no source window the move is unconditional, and the root as destination makes x and y
    // absolute.
    XWarpPointer(m_state->display, None, DefaultRootWindow(m_state->display), 0, 0, 0, 0, x, y);
    XSync(m_state->display, False);
}

// Events are handled before each check and `done` is asked before the time limit, so it is called
// at least once, even with `seconds` at 0.
bool X11TestWindows::pumpUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        m_state->pump();
        if (done())
            return true;
        if (timer.elapsed() > seconds * 1000)
            return false;
        QThread::msleep(5);
    }
}

} // namespace olvo::test
