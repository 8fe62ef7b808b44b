#include "platform/capture/X11Connection.h"

#include "platform/capture/CaptureError.h"

#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <mutex>

namespace olvo {

namespace {

// The errors of each thread's connection reach this one process-wide handler
// on the thread that talks to that connection.
thread_local int trapDepth = 0;
thread_local int trappedCode = 0;

int handleError(Display*, XErrorEvent* event)
{
    if (trapDepth > 0) {
        if (trappedCode == 0)
            trappedCode = event->error_code;
    }
    // Outside a trap the error is dropped: a capture checks its requests
    // itself, and a window that went away is not worth ending the program.
    return 0;
}

// Xlib ends the process when a connection breaks (the X server quit). A
// capture's connection breaking only ends that capture: the connection is
// marked broken and its thread stops. Both the message handler (whose
// default also exits) and the exit handler return.
int reportBrokenConnection(Display*)
{
    return 0;
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(handleError);
        XSetIOErrorHandler(reportBrokenConnection);
    });
}

void ignoreBrokenKeeper(Display*, void*)
{
}

// libXext keeps one process-wide list of the connections that take part in
// the X Generic Event extension (each connection on which SHM or RandR is
// set up joins it) and frees the list, without a lock, when the last of
// them closes. A capture that closes its connection on one thread while
// another thread sets up SHM on a new one then writes into freed memory,
// and the heap is corrupt from there on. The same libraries create each
// extension's own list, also without a lock, on first use.
//
// So before the first connection of ours opens, one connection is opened
// for the life of the process (never used, never closed) and every
// extension the captures use is set up on it: each list is created once, on
// one thread, and the shared one never empties. Retried while no X server
// answers.
void keepExtensionListsAlive()
{
    static std::mutex lock;
    static Display* keeper = nullptr;
    std::lock_guard guard(lock);
    if (keeper)
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XSetIOErrorExitHandler(display, ignoreBrokenKeeper, nullptr);
    int eventBase = 0;
    int errorBase = 0;
    XShmQueryExtension(display);
    XRRQueryExtension(display, &eventBase, &errorBase);
    XDamageQueryExtension(display, &eventBase, &errorBase);
    XFixesQueryExtension(display, &eventBase, &errorBase);
    XCompositeQueryExtension(display, &eventBase, &errorBase);
    XSync(display, False);
    keeper = display;
}

} // namespace

X11Connection::X11Connection()
{
    installHandler();
    keepExtensionListsAlive();
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        const QByteArray name = qgetenv("DISPLAY");
        throw CaptureError(CaptureError::Kind::noDisplay,
            name.isEmpty() ? QStringLiteral("no X display is set")
                           : QStringLiteral("the X display %1 doesn't answer").arg(QString::fromLocal8Bit(name)));
    }
    XSetIOErrorExitHandler(m_display, markBroken, this);
}

X11Connection::~X11Connection()
{
    // Xlib cannot close a connection that broke while another thread was
    // in it (it waits for that thread for ever): such a connection's few
    // bytes are left behind rather than hang the program.
    if (m_display && !m_broken)
        XCloseDisplay(m_display);
}

void X11Connection::markBroken(Display*, void* connection)
{
    static_cast<X11Connection*>(connection)->m_broken = true;
}

Window X11Connection::root() const
{
    return DefaultRootWindow(m_display);
}

Atom X11Connection::atom(const char* name) const
{
    return XInternAtom(m_display, name, False);
}

std::optional<X11Connection::Property> X11Connection::property(Window window, Atom name) const
{
    X11ErrorTrap trap(m_display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Up to 4 MB: far more than any name or window list.
    const int status = XGetWindowProperty(m_display, window, name, 0, 1 << 20, False, AnyPropertyType,
        &type, &format, &count, &after, &data);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (trap.failed() || status != Success || type == None || !data)
        return std::nullopt;
    Property result;
    result.type = type;
    result.format = format;
    if (format == 8) {
        result.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
    } else if (format == 32) {
        const long* items = reinterpret_cast<const long*>(data);
        result.longs.assign(items, items + count);
    }
    return result;
}

QString X11Connection::utf8Property(Window window, const char* name) const
{
    const auto value = property(window, atom(name));
    return value && value->format == 8 ? QString::fromUtf8(value->bytes) : QString();
}

QString X11Connection::latin1Property(Window window, const char* name) const
{
    const auto value = property(window, atom(name));
    return value && value->format == 8 ? QString::fromLatin1(value->bytes) : QString();
}

X11ErrorTrap::X11ErrorTrap(Display* display)
    : m_display(display)
    , m_outerCode(trappedCode)
    , m_outerDepth(trapDepth)
{
    installHandler();
    XSync(m_display, False); // errors of earlier requests are not ours
    trappedCode = 0;
    ++trapDepth;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    trapDepth = m_outerDepth;
    trappedCode = m_outerCode;
}

bool X11ErrorTrap::failed()
{
    XSync(m_display, False);
    return trappedCode != 0;
}

int X11ErrorTrap::errorCode() const
{
    return trappedCode;
}

} // namespace olvo
