#include "platform/capture/X11ScreenCapture.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/X11Connection.h"
#include "platform/capture/X11Grabber.h"
#include "platform/capture/X11Screens.h"
#include "platform/media/NamedThread.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace olvo {

namespace {

using Clock = std::chrono::steady_clock;

// The first frame slot after `elapsed` since the start, at `rate`.
std::int64_t slotAfter(Clock::duration elapsed, const CaptureRate& rate)
{
    const __int128 nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    const __int128 passed = nanos * rate.numerator / (__int128(rate.denominator) * 1'000'000'000);
    return std::int64_t(passed) + 1;
}

} // namespace

struct X11ScreenCapture::State {
    Options options;
    FrameHandler handler;
    std::unique_ptr<X11Connection> x;
    std::unique_ptr<X11Grabber> grabber;
    int damageEventBase = 0;
    Damage damage = None;

    // What is read: the root window's display rectangle, or a window's
    // off-screen pixmap (inside its border).
    Window window = None;
    Pixmap pixmap = None;
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int height = 0;
    int border = 0;
    bool viewable = true;
    bool gone = false;
    bool dirty = false;

    // A window's new pixels start as a copy of what the screen showed there
    // (windows in front of it included) until the window has drawn over
    // them. `drawn` gathers what it drew since; frames wait for it to cover
    // the whole window, and after `fillDeadline` go out with the parts
    // still undrawn left empty. None: nothing of that copy is left.
    bool tracksDrawing = false; // XFixes regions are at hand
    XserverRegion drawn = None;
    Clock::time_point fillDeadline {};
    bool heldBack = false; // a frame waits for the window to draw the rest
    bool opaque = true;    // a window's pixels have no alpha of their own

    // A display's frames show the pointer (drawn by us: the server leaves
    // it out of what it reads). It moves without damage, so its position is
    // looked at once a frame.
    bool drawsPointer = false;
    int fixesEventBase = 0;
    int pointerX = -1;
    int pointerY = -1;

    CaptureSize startSize; // read by other threads: written before the capture thread starts
    int stopFd = -1;
    std::atomic<bool> stopping = false;
    NamedThread thread;

    bool isWindow() const { return options.target.kind == Target::Kind::window; }
    void openDisplay();
    void openWindow();
    void namePixmap();
    void releasePixmap();
    void askForRepaint();
    void startFilling();
    void stopFilling();
    std::vector<XRectangle> undrawnParts();
    void clearUndrawn(BgraImage& picture, const std::vector<XRectangle>& undrawn) const;
    void handle(const XEvent& event);
    void deliver();
    bool pointerMoved();
    void drawPointer(BgraImage& picture);
    void run();
    void release();
};

void X11ScreenCapture::State::openDisplay()
{
    const std::vector<X11Display> displays = listX11Displays();
    const X11Display* found = nullptr;
    if (options.target.id) {
        const auto it = std::find_if(displays.begin(), displays.end(),
            [&](const X11Display& d) { return d.id == *options.target.id; });
        if (it == displays.end()) {
            // Another display would show the user something they did not pick.
            throw CaptureError(CaptureError::Kind::notFound,
                QStringLiteral("no display has the id %1").arg(*options.target.id));
        }
        found = &*it;
    } else if (!displays.empty()) {
        found = &displays.front();
    }
    if (!found)
        throw CaptureError(CaptureError::Kind::notFound, QStringLiteral("the X server lists no display"));
    Display* display = x->display();
    window = x->root();
    x0 = found->x;
    y0 = found->y;
    width = found->width;
    height = found->height;
    grabber = std::make_unique<X11Grabber>(display, DefaultVisual(display, DefaultScreen(display)),
        DefaultDepth(display, DefaultScreen(display)));
    damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    dirty = true; // the first frame goes out at once
    int errorBase = 0;
    if (XFixesQueryExtension(display, &fixesEventBase, &errorBase)) {
        drawsPointer = true;
        XFixesSelectCursorInput(display, window, XFixesDisplayCursorNotifyMask); // its shape changes
    }
}

bool X11ScreenCapture::State::pointerMoved()
{
    Window rootReturn = None, child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(x->display(), window, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return false; // on another screen
    return rootX != pointerX || rootY != pointerY;
}

// Blends the pointer's picture (premultiplied ARGB) over the frame.
void X11ScreenCapture::State::drawPointer(BgraImage& picture)
{
    std::unique_ptr<XFixesCursorImage, int (*)(void*)> cursor(XFixesGetCursorImage(x->display()), XFree);
    if (!cursor)
        return;
    pointerX = cursor->x;
    pointerY = cursor->y;
    const int left = cursor->x - cursor->xhot - x0;
    const int top = cursor->y - cursor->yhot - y0;
    for (int row = 0; row < cursor->height; ++row) {
        const int py = top + row;
        if (py < 0 || py >= picture.height())
            continue;
        std::uint8_t* line = picture.scanLine(py);
        for (int column = 0; column < cursor->width; ++column) {
            const int px = left + column;
            if (px < 0 || px >= picture.width())
                continue;
            const auto argb = std::uint32_t(cursor->pixels[row * cursor->width + column]);
            const unsigned alpha = argb >> 24;
            if (alpha == 0)
                continue;
            std::uint8_t* pixel = line + 4 * px;
            const unsigned keep = 255 - alpha;
            pixel[0] = std::uint8_t(std::min(255u, (argb & 0xff) + (pixel[0] * keep + 127) / 255));
            pixel[1] = std::uint8_t(std::min(255u, ((argb >> 8) & 0xff) + (pixel[1] * keep + 127) / 255));
            pixel[2] = std::uint8_t(std::min(255u, ((argb >> 16) & 0xff) + (pixel[2] * keep + 127) / 255));
        }
    }
}

void X11ScreenCapture::State::openWindow()
{
    Display* display = x->display();
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(display, &eventBase, &errorBase) || !XCompositeQueryVersion(display, &major, &minor)
        || (major == 0 && minor < 2)) {
        throw CaptureError(CaptureError::Kind::unsupported, QStringLiteral("no Composite 0.2"));
    }
    window = Window(*options.target.id);
    XWindowAttributes attributes {};
    {
        X11ErrorTrap trap(display);
        const Status ok = XGetWindowAttributes(display, window, &attributes);
        if (trap.failed() || !ok || attributes.c_class == InputOnly) {
            throw CaptureError(CaptureError::Kind::notFound,
                QStringLiteral("no window has the id %1").arg(*options.target.id));
        }
    }
    width = attributes.width;
    height = attributes.height;
    border = attributes.border_width;
    viewable = attributes.map_state == IsViewable;
    grabber = std::make_unique<X11Grabber>(display, attributes.visual, attributes.depth);
    int fixesError = 0;
    tracksDrawing = XFixesQueryExtension(display, &fixesEventBase, &fixesError);
    opaque = attributes.depth != 32;
    X11ErrorTrap trap(display);
    XSelectInput(display, window, StructureNotifyMask);
    // The window draws into pixels of its own from now on, which the
    // windows above it cannot spoil. The server keeps showing it as before.
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    if (trap.failed())
        throw CaptureError(CaptureError::Kind::notFound, QStringLiteral("the window %1 closed").arg(*options.target.id));
    if (viewable)
        askForRepaint();
}

void X11ScreenCapture::State::namePixmap()
{
    releasePixmap();
    X11ErrorTrap trap(x->display());
    pixmap = XCompositeNameWindowPixmap(x->display(), window);
    if (trap.failed())
        pixmap = None;
}

void X11ScreenCapture::State::releasePixmap()
{
    if (pixmap == None)
        return;
    X11ErrorTrap trap(x->display());
    XFreePixmap(x->display(), pixmap);
    pixmap = None;
}

// When a window is first redirected (and each time it is mapped) its new
// pixels start as a copy of what the screen showed there, covering windows
// included; the server's copy reports damage like any drawing. The first
// frame is the one the window draws after being asked to draw itself again
// (an exposure of its whole area, sent without touching its pixels).
void X11ScreenCapture::State::askForRepaint()
{
    // The server has made the pixels once it answers; the damage of its
    // copy is not the window's drawing.
    XSync(x->display(), False);
    XDamageSubtract(x->display(), damage, None, None);
    startFilling();
    XEvent event {};
    event.xexpose.type = Expose;
    event.xexpose.display = x->display();
    event.xexpose.window = window;
    event.xexpose.width = width;
    event.xexpose.height = height;
    event.xexpose.count = 0;
    X11ErrorTrap trap(x->display());
    XSendEvent(x->display(), window, False, ExposureMask, &event);
    dirty = false;
}

// How long a window may take to draw all of itself before its frames go
// out with the parts it has not drawn left empty.
constexpr std::chrono::milliseconds fillWait {300};

void X11ScreenCapture::State::startFilling()
{
    if (!tracksDrawing)
        return;
    stopFilling();
    X11ErrorTrap trap(x->display());
    drawn = XFixesCreateRegion(x->display(), nullptr, 0);
    if (trap.failed())
        drawn = None;
    fillDeadline = Clock::now() + fillWait;
    heldBack = false;
}

void X11ScreenCapture::State::stopFilling()
{
    if (drawn == None)
        return;
    X11ErrorTrap trap(x->display());
    XFixesDestroyRegion(x->display(), drawn);
    drawn = None;
    heldBack = false;
}

// The parts of the window it has not drawn since its pixels were made;
// none once it has drawn all of it.
std::vector<XRectangle> X11ScreenCapture::State::undrawnParts()
{
    if (drawn == None)
        return {};
    Display* display = x->display();
    X11ErrorTrap trap(display);
    XRectangle whole {0, 0, std::uint16_t(std::clamp(width, 0, 65535)), std::uint16_t(std::clamp(height, 0, 65535))};
    const XserverRegion undrawn = XFixesCreateRegion(display, &whole, 1);
    XFixesSubtractRegion(display, undrawn, undrawn, drawn);
    int count = 0;
    std::unique_ptr<XRectangle, int (*)(void*)> rects(XFixesFetchRegion(display, undrawn, &count), XFree);
    XFixesDestroyRegion(display, undrawn);
    if (trap.failed() || !rects || count == 0) {
        stopFilling();
        return {};
    }
    return {rects.get(), rects.get() + count};
}

// Empties the parts of `picture` that hold the screen's copy, not the window.
void X11ScreenCapture::State::clearUndrawn(BgraImage& picture, const std::vector<XRectangle>& undrawn) const
{
    const std::uint8_t alpha = opaque ? 255 : 0;
    for (const XRectangle& r : undrawn) {
        const int right = std::min(int(r.x) + int(r.width), picture.width());
        const int bottom = std::min(int(r.y) + int(r.height), picture.height());
        for (int row = std::max(0, int(r.y)); row < bottom; ++row) {
            std::uint8_t* line = picture.scanLine(row);
            for (int column = std::max(0, int(r.x)); column < right; ++column) {
                std::uint8_t* pixel = line + 4 * column;
                pixel[0] = pixel[1] = pixel[2] = 0;
                pixel[3] = alpha;
            }
        }
    }
}

void X11ScreenCapture::State::handle(const XEvent& event)
{
    if (event.type == damageEventBase + XDamageNotify) {
        if (!gone && viewable)
            dirty = true;
        return;
    }
    if (drawsPointer && event.type == fixesEventBase + XFixesCursorNotify) {
        dirty = true;
        return;
    }
    if (!isWindow() || event.xany.window != window)
        return;
    switch (event.type) {
    case ConfigureNotify:
        if (event.xconfigure.width != width || event.xconfigure.height != height) {
            width = event.xconfigure.width;
            height = event.xconfigure.height;
            border = event.xconfigure.border_width;
            releasePixmap(); // the server made new pixels for the new size
        }
        break;
    case MapNotify:
        viewable = true;
        releasePixmap();
        askForRepaint();
        break;
    case UnmapNotify:
        viewable = false;
        dirty = false;
        stopFilling();
        releasePixmap();
        break;
    case DestroyNotify:
        gone = true;
        dirty = false;
        stopFilling();
        releasePixmap();
        break;
    default:
        break;
    }
}

void X11ScreenCapture::State::deliver()
{
    Display* display = x->display();
    // Changes from here on raise the next damage event.
    if (drawn != None) {
        X11ErrorTrap trap(display);
        const XserverRegion parts = XFixesCreateRegion(display, nullptr, 0);
        XDamageSubtract(display, damage, None, parts);
        XFixesUnionRegion(display, drawn, drawn, parts);
        XFixesDestroyRegion(display, parts);
    } else {
        XDamageSubtract(display, damage, None, None);
    }
    dirty = false;
    const std::vector<XRectangle> undrawn = undrawnParts();
    heldBack = !undrawn.empty() && Clock::now() < fillDeadline;
    if (heldBack)
        return;
    Drawable source = window;
    int left = x0;
    int top = y0;
    if (isWindow()) {
        if (pixmap == None)
            namePixmap();
        if (pixmap == None)
            return;
        source = pixmap;
        left = border;
        top = border;
    }
    if (width < 1 || height < 1)
        return;
    std::shared_ptr<BgraImage> picture;
    try {
        picture = grabber->grab(source, left, top, width, height);
    } catch (const CaptureError&) {
        releasePixmap(); // resized or gone meanwhile: its events follow
        return;
    }
    clearUndrawn(*picture, undrawn);
    if (drawsPointer)
        drawPointer(*picture);
    const CaptureSize size = fittedCaptureSize(picture->width(), picture->height(), options.maxLongSide);
    if (size.width < picture->width() || size.height < picture->height()) {
        picture = std::make_shared<BgraImage>(
            scaledDown(*picture, std::min(size.width, picture->width()), std::min(size.height, picture->height())));
    }
    try {
        handler(std::move(picture));
    } catch (...) {
    }
}

void X11ScreenCapture::State::run()
{
    Display* display = x->display();
    const Clock::time_point start = Clock::now();
    std::int64_t nextSlot = 0;
    while (!stopping.load() && !x->isBroken()) {
        while (!x->isBroken() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
        if (x->isBroken())
            break;
        int timeout = -1;
        if (heldBack && !dirty) {
            // What the window drew goes out after the wait even if it never draws the rest.
            const Clock::time_point now = Clock::now();
            if (now >= fillDeadline)
                dirty = true;
            else
                timeout = int(std::chrono::ceil<std::chrono::milliseconds>(fillDeadline - now).count());
        }
        if (dirty || drawsPointer) {
            const Clock::time_point due = start + options.rate.offsetOfFrame(nextSlot);
            const Clock::time_point now = Clock::now();
            if (now >= due && !dirty) {
                if (pointerMoved())
                    dirty = true;
                else
                    nextSlot = slotAfter(now - start, options.rate);
                continue;
            }
            if (now >= due) {
                deliver();
                nextSlot = slotAfter(Clock::now() - start, options.rate);
                continue; // events that came meanwhile first
            }
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
        }
        XFlush(display);
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            break; // the X server went away
    }
}

void X11ScreenCapture::State::release()
{
    if (!x)
        return;
    if (x->isBroken()) {
        // Nothing of ours is left on a server that is gone.
        if (grabber)
            grabber->abandon();
        grabber.reset();
        x.reset();
        return;
    }
    Display* display = x->display();
    {
        X11ErrorTrap trap(display);
        if (damage != None)
            XDamageDestroy(display, damage);
        if (drawn != None)
            XFixesDestroyRegion(display, drawn);
        if (isWindow() && !gone && window != None)
            XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
    }
    damage = None;
    drawn = None;
    releasePixmap();
    grabber.reset();
    x.reset();
}

X11ScreenCapture::X11ScreenCapture(Options options, FrameHandler handler)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.options = std::move(options);
    s.handler = std::move(handler);
    s.x = std::make_unique<X11Connection>();
    int errorBase = 0;
    try {
        if (!XDamageQueryExtension(s.x->display(), &s.damageEventBase, &errorBase))
            throw CaptureError(CaptureError::Kind::unsupported, QStringLiteral("no DAMAGE extension"));
        if (s.isWindow()) {
            if (!s.options.target.id)
                throw CaptureError(CaptureError::Kind::notFound, QStringLiteral("no window was named"));
            s.openWindow();
        } else {
            s.openDisplay();
        }
        XSync(s.x->display(), False);
        s.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (s.stopFd < 0)
            throw CaptureError(CaptureError::Kind::captureFailed, QString::fromLocal8Bit(strerror(errno)));
    } catch (...) {
        s.release();
        throw;
    }
    s.startSize = fittedCaptureSize(s.width, s.height, s.options.maxLongSide);
    s.thread = NamedThread(s.options.threadLabel, [state = m_state.get()] { state->run(); });
}

X11ScreenCapture::~X11ScreenCapture()
{
    stop();
}

void X11ScreenCapture::stop()
{
    State& s = *m_state;
    if (s.stopFd >= 0) {
        s.stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(s.stopFd, &one, sizeof one);
        s.thread.join();
        close(s.stopFd);
        s.stopFd = -1;
    }
    s.release();
}

int X11ScreenCapture::width() const
{
    return m_state->startSize.width;
}

int X11ScreenCapture::height() const
{
    return m_state->startSize.height;
}

} // namespace olvo
