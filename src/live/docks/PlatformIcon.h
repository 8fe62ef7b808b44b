#pragma once

#include "streaming/control/StreamDestination.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace olvo {

// The tinted square of the Live workspace's icons: a rounded square lightly
// filled and edged in the tint, with a glyph in the middle; dimmed when not
// active. `drawGlyph` paints the glyph in the colour given, inside the rect.
void paintIconTile(QPainter& painter, const QRectF& rect, const QColor& tint, bool isActive,
                   const std::function<void(QPainter&, const QColor&)>& drawGlyph);

// A streaming platform's tile: its logo in its brand colour; a link symbol
// in the secondary text colour for a custom server.
void paintPlatformIcon(QPainter& painter, const QRectF& rect, StreamDestination::Platform platform, bool isActive);

// The brand colour of a platform's tile.
QColor platformTint(StreamDestination::Platform platform);
// A platform's logo as SVG path data in a 24 × 24 view box; empty for custom.
QString platformLogoPath(StreamDestination::Platform platform);

} // namespace olvo
