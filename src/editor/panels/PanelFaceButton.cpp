/*
 * Draws a rounded background with a symbol or a text and an optional label stacked in its middle.
 * The heights of the parts present are summed first, then the stack is centred on the box. A
 * symbol wins over a glyph when both are set. setFace changes what is drawn but not the size,
 * which stays as given at construction.
 */
#include "editor/panels/PanelFaceButton.h"

#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace olvo {

PanelFaceButton::PanelFaceButton(const Face& face, QSize size, QWidget* parent)
    : QAbstractButton(parent)
    , m_face(face)
    , m_size(size)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Painting reads the face, not text(), which only names the button: by its label, or else its
    // glyph. A face with just a symbol leaves it empty.
    setText(face.label.isEmpty() ? face.glyph : face.label);
}

void PanelFaceButton::setFace(const Face& face)
{
    m_face = face;
    setText(face.label.isEmpty() ? face.glyph : face.label);
    update();
}

QSize PanelFaceButton::minimumSizeHint() const
{
    // Columns may narrow a tile; it keeps its height.
    return {std::min(m_size.width(), 10), m_size.height()};
}

void PanelFaceButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, m_face.radius, m_face.radius);
    painter.fillPath(shape, m_face.fill);
    if (m_face.border.alpha() > 0) {
        painter.setPen(QPen(m_face.border, 1.5));
        // Half of the 1.5 px pen falls outside its path, so the inset keeps the border within the
        // fill; the radius follows and stops at 0.
        const QRectF inner = box.adjusted(0.75, 0.75, -0.75, -0.75);
        painter.drawRoundedRect(inner, std::max<qreal>(m_face.radius - 0.75, 0), std::max<qreal>(m_face.radius - 0.75, 0));
    }

    const bool hasLabel = !m_face.label.isEmpty();
    const int labelHeight = hasLabel ? QFontMetrics(m_face.labelFont).height() : 0;
    int mainHeight = 0;
    if (!m_face.symbol.isEmpty())
        mainHeight = m_face.symbolSize;
    else if (!m_face.glyph.isEmpty())
        mainHeight = QFontMetrics(m_face.glyphFont).height();
    // The gap exists only between two parts. A 12 px symbol over an 11 px label makes 25 px, so
    // the stack starts 12.5 px above the centre.
    const int spacing = hasLabel && mainHeight > 0 ? 2 : 0;
    const qreal top = box.center().y() - (mainHeight + spacing + labelHeight) / 2.0;

    if (!m_face.symbol.isEmpty()) {
        const QPixmap glyph = symbolPixmap(m_face.symbol, m_face.symbolSize, m_face.content, devicePixelRatioF());
        painter.drawPixmap(QPointF(box.center().x() - m_face.symbolSize / 2.0, top), glyph);
    } else if (!m_face.glyph.isEmpty()) {
        painter.setFont(m_face.glyphFont);
        painter.setPen(m_face.content);
        painter.drawText(QRectF(box.left() + 2, top, box.width() - 4, mainHeight), Qt::AlignCenter | Qt::TextSingleLine,
                         m_face.glyph);
    }
    if (hasLabel) {
        painter.setFont(m_face.labelFont);
        painter.setPen(m_face.content);
        const QRectF line(box.left() + 2, top + mainHeight + spacing, box.width() - 4, labelHeight);
        painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                         QFontMetrics(m_face.labelFont).elidedText(m_face.label, Qt::ElideRight, int(line.width())));
    }
}

} // namespace olvo
