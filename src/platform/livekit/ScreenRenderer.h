#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/PixelReadback.h"
#include "platform/livekit/ScreenImage.h"
#include "platform/livekit/ScreenShaders.h"
#include "platform/media/VideoFrame.h"

#include <QRectF>
#include <QSize>

#include <array>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace olvo {

class GlRenderTarget;
class GpuContext;
class Screen;
class ScreenObject;

// Composites a screen into a BGRA frame on the screen actor: lays the objects
// out, asks those that need it for new pictures (see ScreenObject) and draws
// every visible picture in order over opaque black. A frame whose pictures
// all lie on whole pixels at their own size with square corners (and flat
// colours) is composited in memory with Qt's raster blending: on a software
// renderer that costs a fraction of uploading, drawing and reading back. Any
// other frame (a picture scaled, rounded or in a texture) is drawn with GL
// and read back.
// It keeps the last picture of every object for as long as the object
// lives, and when nothing on the screen changed it hands out the frame it
// made before without drawing. Made, used and destroyed on the screen actor.
class ScreenRenderer {
public:
    struct Options {
        bool blank = false; // lay out, but draw nothing: an opaque black frame
    };

    // Builds the shaders on the current context. Throws GpuError.
    ScreenRenderer();
    ~ScreenRenderer();

    ScreenRenderer(const ScreenRenderer&) = delete;
    ScreenRenderer& operator=(const ScreenRenderer&) = delete;

    // The composited frame, the screen's size: a picture of the renderer's
    // pool that outputs may share, read-only; the next frame is drawn into
    // another one while it is held. Throws as render() below.
    const VideoFrame& renderPicture(Screen& screen, GpuContext& context, Options options);

    // The composited frame, the screen's size, valid until the next call (a
    // copy of the picture above).
    // Throws GpuError when the GPU fails. An object whose makeImage() throws
    // keeps its last picture (the first such failure is written as one
    // diagnostic line).
    const BgraImage& render(Screen& screen, GpuContext& context, Options options);
    const BgraImage& render(Screen& screen, GpuContext& context) { return render(screen, context, Options()); }

    // How many frames were drawn (not handed out again unchanged).
    int64_t framesDrawn() const { return m_framesDrawn; }

    // Where the time of the frames so far went, in seconds of the wall clock.
    struct Timings {
        double pictures = 0; // laying out and the objects' new pictures, uploads included
        double drawing = 0;  // drawing the frame
        double readback = 0; // reading it back into memory
    };
    const Timings& timings() const { return m_timings; }

private:
    struct Picture;
    struct DrawItem {
        Picture* picture = nullptr;
        bool bottomUp = false;
        QRectF rect;
        double cornerRadius = 0;
        uint64_t generation = 0;
        // A flat colour that fills its rectangle exactly: opaque, with square
        // corners, on whole pixels. Drawn by clearing the pixels it covers.
        std::optional<std::array<float, 4>> fill;
        // Every pixel of the picture is opaque and its corners are square:
        // drawn without blending.
        bool opaque = false;
        // Composited in memory (see layOut); the others are drawn by GL.
        bool inMemory = false;
        friend bool operator==(const DrawItem&, const DrawItem&) = default;
    };

    void layOut(ScreenObject& object, const QRectF& area, bool forced, GpuContext& context);
    Picture* pictureOf(ScreenObject& object);
    void store(ScreenObject& object, ScreenImage image);
    void draw(QSize size);
    void composite(QSize size, std::size_t first, const std::array<float, 4>& ground);
    ImageView pictureView();
    static void copyOpaque(const QImage& pixels, const QRect& rect, ImageView frame);
    void drawWithGl(QSize size, std::size_t first, const std::array<float, 4>& ground);
    void fill(const DrawItem& item, QSize size) const;
    void dropPicturesOfGoneObjects();
    void reportFailure(const char* what);

    ScreenShaders m_shaders;
    PixelReadback m_readback;
    std::unique_ptr<GlRenderTarget> m_target;
    VideoFramePool m_pool;
    VideoFrame m_picture;
    BgraImage m_frame; // render()'s copy of the picture
    int64_t m_copiedFrame = -1;
    bool m_blank = false;
    bool m_haveFrame = false;
    std::unordered_map<const ScreenObject*, std::unique_ptr<Picture>> m_pictures;
    std::vector<DrawItem> m_items;
    std::vector<DrawItem> m_drawnItems;
    uint64_t m_nextGeneration = 1;
    int64_t m_framesDrawn = 0;
    Timings m_timings;
    bool m_reportedFailure = false;
};

} // namespace olvo
