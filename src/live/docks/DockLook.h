#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;
class QWidget;

namespace olvo {

// What the docks of the Live workspace share in drawing: symbols sized in
// points like the interface text beside them, and the text styles.

// The pixel edge of a symbol drawn at a text size of `points`.
int dockSymbolPixels(qreal points);

// Draws a symbol at `points`, centred in `rect`, in one colour.
void paintDockSymbol(QPainter& painter, const QRectF& rect, const QString& symbol, qreal points,
                     const QColor& colour);

// A plain-text label of one line that takes the width it is given and
// elides the rest of its text at the trailing end.
QLabel* makeDockLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// `colour` at `opacity` of its own opacity.
QColor dockFaded(QColor colour, double opacity);

} // namespace olvo
