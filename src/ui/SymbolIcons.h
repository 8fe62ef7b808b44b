#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace olvo {

// Icons by symbol name ("play.fill", "scissors", …). One table,
// resources/icons/symbols.tsv, maps each name to a monochrome SVG shipped with
// the program; the glyph is drawn in the tint colour. Main thread only.

// The icon of a symbol in one colour, or a null icon (and one diagnostic line
// per name) when the table does not know the name.
QIcon symbolIcon(const QString& symbolName, const QColor& tint);

// The glyph as a square pixmap of `pixelSize` logical pixels; null when the
// name is unknown or the size is not positive.
QPixmap symbolPixmap(const QString& symbolName, int pixelSize, const QColor& tint,
                     qreal devicePixelRatio = 1.0);

bool hasSymbol(const QString& symbolName);

} // namespace olvo
