#pragma once

#include "platform/capture/CaptureFramePool.h"
#include "platform/capture/CaptureSize.h"

#include <QString> // before the X headers, whose macros Qt's headers trip over

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>

namespace olvo {

// Reads a rectangle of a window or pixmap into a BGRA image, through shared
// memory where the server offers it (MIT-SHM) and through the protocol
// otherwise. One grabber serves one connection on one thread; it keeps its
// shared segment between grabs of the same size, and hands out frames of
// its pool: a frame comes back to be filled again once nobody holds it.
class X11Grabber {
public:
    X11Grabber(Display* display, Visual* visual, int depth);
    ~X11Grabber();
    X11Grabber(const X11Grabber&) = delete;
    X11Grabber& operator=(const X11Grabber&) = delete;

    // The pixels of (x, y, width, height) of `drawable`. Opaque unless the
    // drawable has 32 bits of depth, whose alpha is kept (premultiplied, as
    // X keeps it). Throws CaptureError: captureFailed when the server
    // refuses (the drawable went away), unsupported for a pixel layout other
    // than 32-bit little-endian xRGB.
    std::shared_ptr<BgraImage> grab(Drawable drawable, int x, int y, int width, int height);
    // Lets go of the shared memory without a word to the server, whose
    // connection broke.
    void abandon();

private:
    void releaseSegment();
    bool makeSegment(int width, int height);

    Display* m_display;
    Visual* m_visual;
    int m_depth;
    bool m_useShm = false;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_segment {};
    CaptureFramePool m_frames;
};

} // namespace olvo
