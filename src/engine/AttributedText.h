#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace olvo {

// A text with one font, one colour and one paragraph alignment: what texts
// are laid out and drawn with. A line break in the text starts a new line.
struct AttributedText {
    QString text;
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// The size the text takes when its lines are broken to `width` pixels (at
// word boundaries, and inside a word too long for a line): the widest line
// and the height of all lines. An empty text takes no room.
QSizeF suggestedTextSize(const AttributedText& text, double width);

// Draws the text wrapped inside `rect` of a painter whose origin is at the top
// left with y growing downwards: upright, its first line at the rectangle's
// top edge, each line aligned within the rectangle's width. Lines that do not
// fit into the rectangle's height are not drawn. The painter's state is the
// same afterwards.
void drawAttributedText(const AttributedText& text, const QRectF& rect, QPainter& painter);

} // namespace olvo
