#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace olvo {

// The player's symbols, drawn as paths so they scale with their box:
// gobackward, backward.frame, play.fill, pause.fill, forward.frame,
// goforward, align.horizontal.center and align.horizontal.center.fill.
enum class PlayerGlyph {
    goBackward,
    backwardFrame,
    play,
    pause,
    forwardFrame,
    goForward,
    alignCenter,
    alignCenterFill,
};

// Draws the glyph centred in `box`, `size` points tall, in `color`.
void drawPlayerGlyph(QPainter& painter, PlayerGlyph glyph, const QRectF& box, double size, const QColor& color);

} // namespace olvo
