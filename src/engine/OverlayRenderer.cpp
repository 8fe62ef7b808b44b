#include "engine/OverlayRenderer.h"

#include "document/TextOverlay.h"
#include "engine/DropShadow.h"
#include "engine/FontTable.h"
#include "engine/Theme.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GpuError.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

Qt::Alignment alignmentOf(qint64 alignment)
{
    switch (std::clamp<qint64>(alignment, 0, 2)) {
    case 0:
        return Qt::AlignLeft;
    case 1:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignRight;
    }
}

// A size rounded to whole pixels, halves away from zero, or an empty size
// when either side is not above 1 or would exceed `maxSide`.
QSize bitmapPixels(QSizeF size, int maxSide)
{
    if (!(size.width() > 1 && size.height() > 1))
        return {};
    if (!(size.width() < maxSide + 0.5 && size.height() < maxSide + 0.5))
        return {};
    const QSize pixels(int(std::lround(size.width())), int(std::lround(size.height())));
    return pixels.width() > 0 && pixels.height() > 0 ? pixels : QSize();
}

// The side of a sticker's bitmap at a scale.
int stickerPixels(double scale)
{
    return scale > 0 && scale < 1 ? std::max(1, int(std::lround(OverlayRenderer::stickerSide * scale)))
                                  : OverlayRenderer::stickerSide;
}

QImage transparentImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

} // namespace

size_t qHash(const OverlayRenderer::CacheKey& key, size_t seed)
{
    return qHashMulti(seed, key.text, key.fontName, key.fontSize, key.colorHex, key.backgroundHex.has_value(),
                      key.backgroundHex.value_or(QString()), key.alignment, key.shadow, key.wrapWidth, key.scale);
}

OverlayRenderer::OverlayRenderer(int maxTextureSide)
    : m_maxSide(std::clamp(maxTextureSide, 1, maxBitmapSide))
{
}

OverlayRenderer::~OverlayRenderer() = default;

double OverlayRenderer::wrapWidth(double renderWidth, double renderHeight)
{
    return 0.9 * renderWidth * 1080 / std::max(1.0, std::min(renderWidth, renderHeight));
}

TextLayout OverlayRenderer::layout(const TextOverlay& text, double wrapWidth)
{
    TextLayout result;
    result.fontSize = text.fontSize * 3;
    result.string.text = text.text;
    result.string.font = fontForName(text.fontName, result.fontSize);
    result.string.color = colorFromHex(text.colorHex, 1);
    result.string.alignment = alignmentOf(text.alignment);
    const QSizeF size = suggestedTextSize(result.string, wrapWidth);
    result.bounds = QSizeF(std::ceil(size.width()), std::ceil(size.height()));

    const double size3 = result.fontSize;
    result.strength = text.shadow > 0 ? std::min(1.0, text.shadow) : 0.0;
    result.shadowBlur = (0.3 * result.strength + 0.06) * size3;
    result.shadowDrop = 0.06 * size3 * result.strength;
    result.padding = text.backgroundHex ? 0.35 * size3 : std::max(12.0, 1.2 * (result.shadowBlur + result.shadowDrop));
    return result;
}

QImage OverlayRenderer::renderText(const TextOverlay& text, double wrapWidth, int maxSide, double scale)
{
    const TextLayout laidOut = layout(text, wrapWidth);
    if (!(scale > 0) || bitmapPixels(laidOut.bitmapSize(), maxBitmapSide).isEmpty())
        return {};
    const QSize pixels = bitmapPixels(laidOut.bitmapSize() * scale, std::min(maxSide, maxBitmapSide));
    if (pixels.isEmpty())
        return {};
    QImage image = transparentImage(pixels);
    if (image.isNull())
        return {};
    const QRectF textRect(laidOut.padding, laidOut.padding, laidOut.bounds.width(), laidOut.bounds.height());

    if (text.backgroundHex) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        QPainterPath box;
        box.setFillRule(Qt::WindingFill);
        const double radius = 0.25 * laidOut.fontSize;
        box.addRoundedRect(QRectF(QPointF(0, 0), laidOut.bitmapSize()), radius, radius);
        painter.fillPath(box, colorFromHex(*text.backgroundHex, 1));
        drawAttributedText(laidOut.string, textRect, painter);
        return image;
    }

    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        drawAttributedText(laidOut.string, textRect, painter);
    }
    if (laidOut.strength > 0.01)
        image = withDropShadow(image, {laidOut.shadowBlur * scale, laidOut.shadowDrop * scale,
                                       0.35 + 0.6 * laidOut.strength});
    return image;
}

QImage OverlayRenderer::renderSticker(const QString& imageName, double scale)
{
    AttributedText string{imageName, emojiFont(200), QColor(Qt::white), Qt::AlignHCenter};
    const double height = std::ceil(suggestedTextSize(string, stickerSide).height());
    QImage image = transparentImage(QSize(stickerSide, stickerSide));
    {
        QPainter painter(&image);
        drawAttributedText(string, QRectF(0, (stickerSide - height) / 2, stickerSide, height), painter);
    }
    // Emoji glyphs are pictures of fixed sizes that a scaled painter places
    // and sizes a little differently; the full picture scaled down is the
    // same sticker.
    const int side = stickerPixels(scale);
    if (side == stickerSide)
        return image;
    return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::shared_ptr<const GlTexture> OverlayRenderer::textTexture(const TextOverlay& text, double renderWidth,
                                                              double renderHeight, double scale)
{
    const double wrap = wrapWidth(renderWidth, renderHeight);
    const CacheKey key{text.text,          text.fontName,  text.fontSize, text.colorHex, text.backgroundHex,
                       text.alignment,     text.shadow,    wrap,          scale};
    if (auto hit = cached(key))
        return hit;
    auto texture = makeTexture(renderText(text, wrap, m_maxSide, scale));
    if (texture)
        store(key, texture);
    return texture;
}

std::shared_ptr<const GlTexture> OverlayRenderer::stickerTexture(const QString& imageName, double scale)
{
    const CacheKey key{QStringLiteral("sticker:") + imageName, {}, 0, {}, std::nullopt, 0, 0, 0, scale};
    if (auto hit = cached(key))
        return hit;
    auto texture = stickerPixels(scale) <= m_maxSide ? makeTexture(renderSticker(imageName, scale)) : nullptr;
    if (texture)
        store(key, texture);
    return texture;
}

std::size_t OverlayRenderer::cachedCount() const
{
    const std::lock_guard guard(m_lock);
    return std::size_t(m_cache.size());
}

std::shared_ptr<const GlTexture> OverlayRenderer::cached(const CacheKey& key) const
{
    const std::lock_guard guard(m_lock);
    return m_cache.value(key);
}

void OverlayRenderer::store(const CacheKey& key, const std::shared_ptr<const GlTexture>& texture)
{
    const std::lock_guard guard(m_lock);
    m_cache.insert(key, texture);
    // Past the limit the cache starts again from nothing; the texture just
    // made still goes back to the caller.
    if (std::size_t(m_cache.size()) > cacheLimit)
        m_cache.clear();
}

std::shared_ptr<const GlTexture> OverlayRenderer::makeTexture(const QImage& image) const
{
    if (image.isNull() || image.width() > m_maxSide || image.height() > m_maxSide)
        return nullptr;
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    try {
        return std::make_shared<const GlTexture>(
            GlTexture::fromBgra({bgra.constBits(), bgra.width(), bgra.height(), bgra.bytesPerLine()}));
    } catch (const GpuError&) {
        return nullptr;
    }
}

} // namespace olvo
