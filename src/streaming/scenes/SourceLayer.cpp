#include "streaming/scenes/SourceLayer.h"

#include "streaming/scenes/BandPainter.h"
#include "streaming/scenes/VideoEffect.h"
#include "platform/livekit/ScreenImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace olvo {

namespace {

} // namespace

std::optional<QRectF> SourceLayer::roundedOutwards(const QRectF& rect)
{
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    const double right = std::ceil(rect.right());
    const double bottom = std::ceil(rect.bottom());
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return std::nullopt;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

namespace {

// The single colour of a small picture that has only one, or none. A flat
// picture is filled, not scaled, so that its edges stay exact.
std::optional<QRgb> flatColour(const QImage& image)
{
    if (image.isNull() || image.width() > 64 || image.height() > 64)
        return std::nullopt;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (pixels.pixel(x, y) != first)
                return std::nullopt;
    return first;
}

// Whether every pixel on the picture's border is opaque.
bool edgesOpaque(const QImage& image)
{
    const auto opaque = [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]) == 255; };
    for (int x = 0; x < image.width(); ++x)
        if (!opaque(x, 0) || !opaque(x, image.height() - 1))
            return false;
    for (int y = 0; y < image.height(); ++y)
        if (!opaque(0, y) || !opaque(image.width() - 1, y))
            return false;
    return true;
}

} // namespace

SourceLayer::SourceLayer() = default;

void SourceLayer::contentChanged()
{
    m_needsRender = true;
    invalidateLayout();
}

void SourceLayer::setContent(Content content)
{
    m_content = std::move(content);
    m_lastSerial = -1;
    contentChanged();
}

void SourceLayer::setFit(LiveSource::Fit fit)
{
    m_fit = fit;
    contentChanged();
}

void SourceLayer::setMirrored(bool mirrored)
{
    m_mirrored = mirrored;
    contentChanged();
}

void SourceLayer::place(const QRectF& box, const QSizeF& canvas)
{
    const std::optional<QRectF> whole = roundedOutwards(box);
    const std::optional<QRectF> canvasRect = roundedOutwards(QRectF(QPointF(0, 0), canvas));
    QRectF visible;
    if (whole && canvasRect) {
        visible = whole->intersected(*canvasRect);
        m_fullSize = whole->size();
    }
    setHorizontalAlignment(HorizontalAlignment::left);
    setVerticalAlignment(VerticalAlignment::top);
    m_isOffCanvas = !whole || visible.isEmpty() || visible.width() < 2 || visible.height() < 2;
    setVisible(m_wantsVisible && !m_isOffCanvas);
    if (m_isOffCanvas)
        return;
    m_visibleOffset = visible.topLeft() - whole->topLeft();
    setLayoutMargins({visible.top(), visible.left(), 0, 0});
    setSize(visible.size());
    invalidateLayout();
}

std::optional<QImage> SourceLayer::renderImage()
{
    m_drewFresh = false;
    std::optional<QImage> picture = drawPicture();
    if (picture && m_drewFresh)
        keepSpare(*picture);
    return picture;
}

std::optional<QImage> SourceLayer::drawPicture()
{
    const QSizeF visibleSize = size();
    if (visibleSize.width() < 1 || visibleSize.height() < 1 || m_fullSize.width() < 1 || m_fullSize.height() < 1)
        return std::nullopt;

    QImage picture;
    std::shared_ptr<const BgraImage> frame; // keeps the pixels `picture` looks at
    const bool geometryChanged = m_renderedSize != visibleSize || m_renderedOffset != m_visibleOffset;
    switch (m_content.kind) {
    case Content::Kind::none:
        return std::nullopt;
    case Content::Kind::still:
        if (!m_needsRender && !geometryChanged)
            return std::nullopt;
        picture = m_content.image;
        break;
    case Content::Kind::live: {
        if (!m_content.frames)
            return std::nullopt;
        FrameBox::Contents newest = m_content.frames->read();
        if (!newest.buffer || newest.buffer->isNull())
            return std::nullopt;
        const auto serial = std::int64_t(newest.serial);
        if (serial == m_lastSerial && !geometryChanged && !m_needsRender)
            return std::nullopt;
        m_lastSerial = serial;
        frame = std::move(newest.buffer);
        // Frames are opaque; the fourth byte of a captured pixel means nothing.
        picture = QImage(frame->bits(), frame->width(), frame->height(), qsizetype(frame->stride()), QImage::Format_RGB32);
        // The stages that show this frame share one run of the effect.
        if (m_effect)
            picture = m_effect->applyOnce(picture, m_content.frames, newest.serial);
        break;
    }
    }

    m_needsRender = false;
    m_renderedSize = visibleSize;
    m_renderedOffset = m_visibleOffset;

    // A frame shown pixel for pixel over the whole visible part (a display
    // on a stage of its size) is that part of the frame, made opaque
    // premultiplied in one pass: nothing to clear, scale or paint.
    if (m_content.kind == Content::Kind::live && !picture.isNull()) {
        if (std::optional<QImage> part = unscaledPart(picture, frame, visibleSize.toSize())) {
            if (part->isNull())
                return std::nullopt;
            m_opaque = true;
            return part;
        }
    }
    m_opaque = false;

    QImage out = freshPicture(visibleSize.toSize());
    m_drewFresh = true;
    if (out.isNull())
        return std::nullopt;
    if (m_content.kind == Content::Kind::still && m_content.area) {
        out.fill(Qt::transparent);
        QPainter painter(&out);
        painter.translate(-m_visibleOffset);
        painter.drawImage(*m_content.area, picture);
        return out;
    }
    const double w = picture.width();
    const double h = picture.height();
    if (w <= 0 || h <= 0) {
        out.fill(Qt::transparent);
        return out;
    }

    const double boxWidth = m_fullSize.width();
    const double boxHeight = m_fullSize.height();
    double sx = boxWidth / w;
    double sy = boxHeight / h;
    if (m_fit == LiveSource::Fit::fill)
        sx = sy = std::max(sx, sy);
    else if (m_fit == LiveSource::Fit::fit)
        sx = sy = std::min(sx, sy);
    const QRectF placed((boxWidth - w * sx) * 0.5, (boxHeight - h * sy) * 0.5, w * sx, h * sy);
    const QPointF offset = m_visibleOffset;
    const bool mirrored = m_mirrored;
    const auto inBox = [&](QPainter& painter) {
        painter.translate(-offset);
        painter.setClipRect(QRectF(0, 0, boxWidth, boxHeight));
    };

    if (const std::optional<QRgb> colour = flatColour(picture)) {
        // Mirroring a flat picture changes nothing.
        out.fill(Qt::transparent);
        QPainter painter(&out);
        inBox(painter);
        painter.fillRect(placed, QColor::fromRgba(qUnpremultiply(*colour)));
        return out;
    }
    // A whole frame scaled (a display shown on the other stage) is painted
    // in bands on several threads: the screen actor composites every stage.
    paintInBands(out, [&](QPainter& painter) {
        inBox(painter);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(placed.topLeft());
        painter.scale(sx, sy);
        if (mirrored) {
            painter.translate(w, 0);
            painter.scale(-1, 1);
        }
        painter.drawImage(QPointF(0, 0), picture);
    });
    // An opaque frame that covers the whole box (filled or stretched) gives
    // an opaque picture, which the screen copies instead of blending; only
    // its edges can have been left partly covered.
    const QRectF visible(offset, QSizeF(out.size()));
    m_opaque = m_content.kind == Content::Kind::live && picture.format() == QImage::Format_RGB32
               && placed.contains(visible) && edgesOpaque(out);
    return out;
}

std::optional<QImage> SourceLayer::unscaledPart(const QImage& frame, const std::shared_ptr<const BgraImage>& buffer,
                                               QSize visibleSize) const
{
    // An opaque frame only (a captured one, or an effect's of the same kind).
    if (m_mirrored || frame.format() != QImage::Format_RGB32)
        return std::nullopt;
    const QSizeF box = m_fullSize;
    const double sx = box.width() / frame.width();
    const double sy = box.height() / frame.height();
    const bool unscaled = m_fit == LiveSource::Fit::stretch ? sx == 1 && sy == 1
                          : m_fit == LiveSource::Fit::fill  ? std::max(sx, sy) == 1
                                                            : std::min(sx, sy) == 1;
    if (!unscaled)
        return std::nullopt;
    // Centred in the box; on whole pixels only.
    const QPointF at((box.width() - frame.width()) * 0.5, (box.height() - frame.height()) * 0.5);
    if (at.x() != std::floor(at.x()) || at.y() != std::floor(at.y()))
        return std::nullopt;
    const QRect placed(at.toPoint(), frame.size());
    const QRect visible(m_visibleOffset.toPoint(), visibleSize);
    if (!placed.contains(visible))
        return std::nullopt;
    const QRect part = visible.translated(-placed.topLeft());
    // The frame's own pixels, not a copy: a window on them that keeps them
    // (and the picture that looks at them) alive for as long as it is held.
    // Its format says it is opaque; the screen makes the fourth byte so.
    struct Held {
        std::shared_ptr<const BgraImage> buffer;
        QImage frame;
    };
    auto* held = new Held {buffer, frame};
    return QImage(frame.constScanLine(part.top()) + std::ptrdiff_t(part.left()) * 4, part.width(), part.height(),
                  frame.bytesPerLine(), QImage::Format_RGB32, [](void* info) { delete static_cast<Held*>(info); },
                  held);
}

QImage SourceLayer::freshPicture(QSize size)
{
    // The picture before last is free again once the screen has taken the
    // last one (it keeps one picture of each layer): its memory is reused,
    // where a new picture of a whole frame at every frame would be faulted
    // in and zeroed anew. Taken out while it is drawn into, so that nobody
    // else holds it then; renderImage() keeps it again.
    for (QImage& spare : m_spares) {
        if (spare.size() == size && spare.isDetached())
            return std::exchange(spare, QImage());
    }
    return QImage(size, QImage::Format_ARGB32_Premultiplied);
}

void SourceLayer::keepSpare(const QImage& picture)
{
    if (!m_spares[0].isNull())
        m_spares[1] = std::move(m_spares[0]);
    m_spares[0] = picture;
}

std::optional<QColor> SourceLayer::coveringColour() const
{
    if (m_content.kind != Content::Kind::still || m_content.area)
        return std::nullopt;
    const QSizeF visibleSize = size();
    const double w = m_content.image.width();
    const double h = m_content.image.height();
    if (visibleSize.width() < 1 || visibleSize.height() < 1 || m_fullSize.width() < 1 || m_fullSize.height() < 1
        || w <= 0 || h <= 0)
        return std::nullopt;
    const std::optional<QRgb> colour = flatColour(m_content.image);
    if (!colour)
        return std::nullopt;
    // Placed in the box as drawPicture() places it.
    double sx = m_fullSize.width() / w;
    double sy = m_fullSize.height() / h;
    if (m_fit == LiveSource::Fit::fill)
        sx = sy = std::max(sx, sy);
    else if (m_fit == LiveSource::Fit::fit)
        sx = sy = std::min(sx, sy);
    const QRectF placed((m_fullSize.width() - w * sx) * 0.5, (m_fullSize.height() - h * sy) * 0.5, w * sx, h * sy);
    if (!placed.contains(QRectF(m_visibleOffset, visibleSize)))
        return std::nullopt;
    return QColor::fromRgba(qUnpremultiply(*colour));
}

std::optional<ScreenImage> SourceLayer::renderScreenImage()
{
    const std::optional<QColor> colour = coveringColour();
    if (!colour) {
        // A picture after a colour is drawn anew whatever else changed.
        if (std::exchange(m_handedColour, false))
            m_needsRender = true;
        std::optional<QImage> picture = renderImage();
        if (!picture)
            return std::nullopt;
        if (m_opaque)
            return ScreenImage::fromOpaqueImage(std::move(*picture));
        return ScreenImage::fromImage(std::move(*picture));
    }
    const QSizeF visibleSize = size();
    const bool geometryChanged = m_renderedSize != visibleSize || m_renderedOffset != m_visibleOffset;
    if (m_handedColour && !m_needsRender && !geometryChanged)
        return std::nullopt;
    m_handedColour = true;
    m_needsRender = false;
    m_renderedSize = visibleSize;
    m_renderedOffset = m_visibleOffset;
    m_opaque = colour->alpha() == 255;
    // No picture is drawn into again while the colour lasts.
    m_spares[0] = QImage();
    m_spares[1] = QImage();
    return ScreenImage::fromColour(*colour);
}

std::optional<ScreenImage> SourceLayer::makeImage(GpuContext&)
{
    return renderScreenImage();
}

} // namespace olvo
