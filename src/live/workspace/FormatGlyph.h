#pragma once

#include <QColor>
#include <QPixmap>

namespace olvo {

// The outline glyphs of the live formats: a wide rectangle, a tall one, and
// the two side by side for both at once.
enum class FormatGlyph { horizontal, vertical, both };

QPixmap formatGlyphPixmap(FormatGlyph glyph, int size, const QColor& colour, qreal devicePixelRatio = 1.0);

} // namespace olvo
