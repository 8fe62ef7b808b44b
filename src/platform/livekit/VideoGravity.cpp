/*
 * Computes where a picture lands in an area by scaling its size and centring the result.
 */
#include "platform/livekit/VideoGravity.h"

#include <algorithm>

namespace olvo {

QRectF gravityRect(QSizeF content, const QRectF& area, VideoGravity gravity)
{
    if (content.isEmpty() || area.isEmpty())
        return QRectF(area.center(), QSizeF(0, 0));
    if (gravity == VideoGravity::resize)
        return area;
    const double sx = area.width() / content.width();
    const double sy = area.height() / content.height();
    // Content 400x300 in an area 1600x900 gives sx 4 and sy 3: resizeAspect takes 3 (1200x900),
    // resizeAspectFill takes 4 (1600x1200).
    const double scale = gravity == VideoGravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(content.width() * scale, content.height() * scale);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace olvo
