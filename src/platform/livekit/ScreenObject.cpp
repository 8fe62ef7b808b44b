/*
 * Keeps the layout settings of one object on a mixer's screen and turns them into a rectangle. The
 * setters check their values before storing anything, so a throw leaves the object as it was, and
 * those that affect layout mark it stale only on a change. The screen's layout pass then calls
 * frameIn(), which changes nothing itself, and stores the result as bounds().
 */
#include "platform/livekit/ScreenObject.h"

#include "platform/livekit/MixerError.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

void checkLength(double value, const char* what)
{
    // NaN needs the isfinite() test, since it is not below 0 either; zero passes.
    if (!std::isfinite(value) || value < 0)
        throw MixerError(MixerError::Kind::invalidGeometry, QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(value));
}

// Where a length of `length` starts in a span from `start` with `before` and
// `after` kept free, at one of its ends or centred.
double place(double start, double span, double before, double after, double length, int side)
{
    if (side < 0)
        return start + before;
    if (side > 0)
        return start + span - after - length;
    // With start 0, span 100, before 10, after 20 and length 30 this gives 10 + (70 - 30) / 2 =
    // 30. A length of 90 gives 0, overhanging the free space equally at both ends.
    return start + before + (std::max(0.0, span - before - after) - length) / 2;
}

} // namespace

ScreenObject::ScreenObject() = default;

ScreenObject::~ScreenObject() = default;

void ScreenObject::setSize(QSizeF size)
{
    checkLength(size.width(), "width");
    checkLength(size.height(), "height");
    if (size == m_size)
        return;
    m_size = size;
    invalidateLayout();
}

void ScreenObject::setLayoutMargins(const LayoutMargins& margins)
{
    checkLength(margins.top, "top margin");
    checkLength(margins.left, "left margin");
    checkLength(margins.bottom, "bottom margin");
    checkLength(margins.right, "right margin");
    if (margins == m_margins)
        return;
    m_margins = margins;
    invalidateLayout();
}

void ScreenObject::setVerticalAlignment(VerticalAlignment alignment)
{
    if (alignment == m_verticalAlignment)
        return;
    m_verticalAlignment = alignment;
    invalidateLayout();
}

void ScreenObject::setHorizontalAlignment(HorizontalAlignment alignment)
{
    if (alignment == m_horizontalAlignment)
        return;
    m_horizontalAlignment = alignment;
    invalidateLayout();
}

void ScreenObject::setCornerRadius(double radius)
{
    checkLength(radius, "corner radius");
    // No invalidation: the layout pass reads the radius for every frame, so the same picture is
    // redrawn with new corners.
    m_cornerRadius = radius;
}

QRectF ScreenObject::frameIn(const QRectF& area) const
{
    const LayoutMargins& m = m_margins;
    // A set size ignores the margins and may exceed the area. Size 0 in a 100 wide area with
    // margins 20 and 30 gives 50, and never less than 0.
    const double width =
        m_size.width() > 0 ? m_size.width() : std::max(0.0, area.width() - m.left - m.right);
    const double height =
        m_size.height() > 0 ? m_size.height() : std::max(0.0, area.height() - m.top - m.bottom);
    const int horizontal = m_horizontalAlignment == HorizontalAlignment::left    ? -1
                           : m_horizontalAlignment == HorizontalAlignment::right ? 1
                                                                                 : 0;
    const int vertical = m_verticalAlignment == VerticalAlignment::top      ? -1
                         : m_verticalAlignment == VerticalAlignment::bottom ? 1
                                                                            : 0;
    return QRectF(place(area.x(), area.width(), m.left, m.right, width, horizontal),
                  place(area.y(), area.height(), m.top, m.bottom, height, vertical), width, height);
}

std::optional<ScreenImage> ScreenObject::makeImage(GpuContext&)
{
    return std::nullopt;
}

} // namespace olvo
