#include "platform/capture/X11Grabber.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/X11Connection.h"

#include <X11/Xutil.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace olvo {

namespace {

// Copies a ZPixmap image of 32-bit little-endian xRGB pixels into a frame of
// the pool. The colour masks are the visual's: an image read from a pixmap
// does not carry them.
std::shared_ptr<BgraImage> toBgra(const XImage& image, const Visual& visual, int depth, CaptureFramePool& frames)
{
    if (image.bits_per_pixel != 32 || image.byte_order != LSBFirst || visual.red_mask != 0xff0000
        || visual.green_mask != 0xff00 || visual.blue_mask != 0xff) {
        throw CaptureError(CaptureError::Kind::unsupported,
            QStringLiteral("pixels of %1 bits with the red mask %2").arg(image.bits_per_pixel).arg(visual.red_mask, 0, 16));
    }
    const std::shared_ptr<BgraImage> frame = frames.acquire(image.width, image.height);
    BgraImage& result = *frame;
    const bool opaque = depth != 32;
    for (int y = 0; y < image.height; ++y) {
        const auto* from = reinterpret_cast<const std::uint8_t*>(image.data) + std::ptrdiff_t(y) * image.bytes_per_line;
        std::uint8_t* to = result.scanLine(y);
        if (!opaque) {
            std::memcpy(to, from, std::size_t(image.width) * 4);
            continue;
        }
        // Copied and made opaque in one pass, a whole pixel at a time (the
        // compiler turns this into vector code; a byte at a time it cannot).
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, from + 4 * x, 4);
            pixel |= 0xff000000u;
            std::memcpy(to + 4 * x, &pixel, 4);
        }
    }
    return frame;
}

} // namespace

X11Grabber::X11Grabber(Display* display, Visual* visual, int depth)
    : m_display(display)
    , m_visual(visual)
    , m_depth(depth)
    , m_useShm(XShmQueryExtension(display))
{
}

X11Grabber::~X11Grabber()
{
    releaseSegment();
}

void X11Grabber::releaseSegment()
{
    if (!m_image)
        return;
    XShmDetach(m_display, &m_segment);
    XSync(m_display, False);
    XDestroyImage(m_image); // frees the image, not the segment's memory
    m_image = nullptr;
    shmdt(m_segment.shmaddr);
    m_segment = {};
}

void X11Grabber::abandon()
{
    if (!m_image)
        return;
    XDestroyImage(m_image);
    m_image = nullptr;
    shmdt(m_segment.shmaddr);
    m_segment = {};
}

bool X11Grabber::makeSegment(int width, int height)
{
    if (m_image && m_image->width == width && m_image->height == height)
        return true;
    releaseSegment();
    XImage* image = XShmCreateImage(m_display, m_visual, unsigned(m_depth), ZPixmap, nullptr, &m_segment,
        unsigned(width), unsigned(height));
    if (!image)
        return false;
    const std::size_t bytes = std::size_t(image->bytes_per_line) * std::size_t(height);
    m_segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    m_segment.shmaddr = image->data = static_cast<char*>(shmat(m_segment.shmid, nullptr, 0));
    // Marked for removal at once: it goes when the last of us and the server detach.
    shmctl(m_segment.shmid, IPC_RMID, nullptr);
    if (m_segment.shmaddr == reinterpret_cast<char*>(-1)) {
        image->data = nullptr;
        XDestroyImage(image);
        m_segment = {};
        return false;
    }
    m_segment.readOnly = False;
    bool attached = false;
    {
        X11ErrorTrap trap(m_display);
        attached = XShmAttach(m_display, &m_segment) && !trap.failed();
    }
    if (!attached) {
        // A server on another machine cannot share memory with us.
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(m_segment.shmaddr);
        m_segment = {};
        return false;
    }
    m_image = image;
    return true;
}

std::shared_ptr<BgraImage> X11Grabber::grab(Drawable drawable, int x, int y, int width, int height)
{
    if (m_useShm && !makeSegment(width, height))
        m_useShm = false;
    if (m_useShm) {
        X11ErrorTrap trap(m_display);
        const Bool ok = XShmGetImage(m_display, drawable, m_image, x, y, AllPlanes);
        if (!ok || trap.failed())
            throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the X server refused to read the pixels"));
        return toBgra(*m_image, *m_visual, m_depth, m_frames);
    }
    X11ErrorTrap trap(m_display);
    std::unique_ptr<XImage, int (*)(XImage*)> image(
        XGetImage(m_display, drawable, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap),
        [](XImage* i) { return XDestroyImage(i); });
    if (!image || trap.failed())
        throw CaptureError(CaptureError::Kind::captureFailed, QStringLiteral("the X server refused to read the pixels"));
    return toBgra(*image, *m_visual, m_depth, m_frames);
}

} // namespace olvo
