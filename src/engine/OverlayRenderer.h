#pragma once

#include "engine/AttributedText.h"

#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace olvo {

class GlTexture;
struct TextOverlay;

// How a text is laid out for rasterising; see OverlayRenderer::layout.
struct TextLayout {
    AttributedText string; // the text with its font, colour and alignment
    double fontSize = 0;   // the size rasterised at: the text's fontSize × 3, in pixels
    QSizeF bounds;         // the laid-out text, each side rounded up to a whole pixel
    double padding = 0;    // margin on every side of the text in the bitmap
    double strength = 0;   // the shadow's strength: the text's shadow clamped to 0…1
    double shadowBlur = 0; // blur radius of the drop shadow
    double shadowDrop = 0; // downward offset of the drop shadow

    // The bitmap's size: bounds plus twice the padding, unrounded.
    QSizeF bitmapSize() const { return {bounds.width() + 2 * padding, bounds.height() + 2 * padding}; }
};

// Turns texts and stickers into textures for the compositor and keeps them in
// a cache keyed by everything that changes the picture (not by position,
// scale, rotation or opacity, so animating those costs no new rasterising):
// all copies of a sticker or a text share one texture, and a text or sticker
// is rasterised once for as long as it stays on screen. One renderer per
// compositor, used on its render thread: the textures belong to that
// thread's GL context. Bitmaps are premultiplied ARGB32 images (BGRA bytes),
// drawn with QPainter and QTextLayout.
class OverlayRenderer {
public:
    static constexpr int maxBitmapSide = 8192;
    static constexpr int stickerSide = 256;
    // The bytes of texture the cache keeps by default. Beyond them the
    // textures not drawn for the longest go first; the textures of the frame
    // being drawn are never let go, and a new one that does not fit beside
    // them is drawn without being kept.
    static constexpr std::size_t defaultCacheBytes = std::size_t(256) << 20;

    // `maxTextureSide` is the GPU's largest texture side; a text or sticker
    // whose bitmap would be larger on either side (or larger than
    // maxBitmapSide) gets no texture.
    explicit OverlayRenderer(int maxTextureSide, std::size_t cacheBytes = defaultCacheBytes);
    ~OverlayRenderer();

    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    // The texture of a text for a frame of the given render size in pixels,
    // rasterised at `scale` (the frame's output size ÷ its render size), or
    // null when it cannot be made (nothing is cached then, so the next frame
    // tries again). On the render thread only.
    std::shared_ptr<const GlTexture> textTexture(const TextOverlay& text, double renderWidth, double renderHeight,
                                                 double scale = 1);
    // The texture of a sticker (an emoji drawn as text) rasterised at
    // `scale`, or null.
    std::shared_ptr<const GlTexture> stickerTexture(const QString& imageName, double scale = 1);

    // The wrap width of texts in a frame of this size: 90 % of the width of a
    // frame whose shorter side is 1080, scaled with the frame.
    static double wrapWidth(double renderWidth, double renderHeight);

    // Lays a text out at a wrap width in pixels. Pure and safe on any thread:
    // the compositor rasterises with it and the canvas sizes a text's box
    // with it (the same wrap width gives the same box).
    static TextLayout layout(const TextOverlay& text, double wrapWidth);

    // The text's bitmap, or a null image when it has no area (a side of 1
    // pixel or less before rounding) or a side would exceed `maxSide`. At a
    // `scale` below 1 the same text is drawn that much smaller: laid out as
    // at 1 (the lines break alike), every length in pixels scaled (glyphs,
    // padding, the box's corners, the shadow's blur and drop); it is null
    // whenever the bitmap at 1 would be.
    static QImage renderText(const TextOverlay& text, double wrapWidth, int maxSide = maxBitmapSide,
                             double scale = 1);
    // The sticker's 256 × 256 bitmap; at a `scale` below 1, that bitmap
    // scaled down to a square that much smaller (at least 1 pixel).
    static QImage renderSticker(const QString& imageName, double scale = 1);

    // Starts the next frame: the textures asked for from now on are the
    // ones it draws.
    void beginFrame();
    // One text or sticker a frame draws.
    struct Item {
        const TextOverlay* text = nullptr; // else the sticker:
        QString sticker;
    };
    // How many items a frame asks textures() for at a time: the textures
    // the cache cannot keep live only as long as their run is drawn.
    static constexpr std::size_t itemsAtOnce = 64;
    // The textures of a run of items, in their order (null where none can
    // be made): those the cache holds, the rest rasterised side by side on
    // the shared executor (the calling thread helping), each look once, and
    // kept where the cache has room. On the render thread.
    std::vector<std::shared_ptr<const GlTexture>> textures(const std::vector<Item>& items, double renderWidth,
                                                           double renderHeight, double scale = 1);

    // How many textures the cache holds, and their bytes.
    std::size_t cachedCount() const;
    std::size_t cachedBytes() const;

private:
    struct CacheKey {
        QString text;
        QString fontName;
        double fontSize = 0;
        QString colorHex;
        std::optional<QString> backgroundHex;
        qint64 alignment = 0;
        double shadow = 0;
        double wrapWidth = 0;
        double scale = 1;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    friend size_t qHash(const CacheKey& key, size_t seed);

    struct Entry {
        std::shared_ptr<const GlTexture> texture;
        std::size_t bytes = 0;
        quint64 frame = 0; // the last frame that drew it
    };

    static CacheKey textKey(const TextOverlay& text, double wrap, double scale);
    static CacheKey stickerKey(const QString& imageName, double scale);
    std::shared_ptr<const GlTexture> cached(const CacheKey& key);
    // Keeps a texture unless it does not fit beside this frame's.
    void store(const CacheKey& key, const std::shared_ptr<const GlTexture>& texture);
    std::shared_ptr<const GlTexture> makeTexture(const QImage& image) const;

    int m_maxSide;
    std::size_t m_budget;
    mutable std::mutex m_lock;
    QHash<CacheKey, Entry> m_cache;
    std::size_t m_bytes = 0;
    quint64 m_frame = 1;
};

} // namespace olvo
