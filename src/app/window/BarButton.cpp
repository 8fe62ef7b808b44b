#include "app/window/BarButton.h"

#include "ui/SymbolIcons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace olvo {

BarButton::BarButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void BarButton::setLook(const Look& look)
{
    m_look = look;
    updateGeometry();
    update();
}

void BarButton::setSymbol(const QString& symbolName)
{
    m_symbol = symbolName;
    updateGeometry();
    update();
}

void BarButton::setDot(std::optional<QColor> colour)
{
    if (colour == m_dot)
        return;
    m_dot = colour;
    updateGeometry();
    update();
}

bool BarButton::hasGlyph() const
{
    return !m_symbol.isEmpty() || !icon().isNull();
}

QSize BarButton::glyphSize() const
{
    if (m_symbol.isEmpty())
        return iconSize();
    const int edge = QFontMetrics(m_look.font).height();
    return {edge, edge};
}

QSize BarButton::sizeHint() const
{
    const QFontMetrics metrics(m_look.font);
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (hasGlyph()) {
        width += glyphSize().width() + (text().isEmpty() ? 0 : itemSpacing);
        height = std::max(height, glyphSize().height());
    }
    if (m_dot)
        width += itemSpacing + dotSize;
    return {width + m_look.padding.left() + m_look.padding.right(),
            height + m_look.padding.top() + m_look.padding.bottom()};
}

void BarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    else if (isDown())
        painter.setOpacity(0.75);

    if (m_look.fill) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_look.cornerRadius, m_look.cornerRadius);
        painter.fillPath(shape, *m_look.fill);
    }

    const QRect content = rect().marginsRemoved(m_look.padding);
    const QFontMetrics metrics(m_look.font);
    int x = content.left() + (content.width() - (sizeHint().width() - m_look.padding.left() - m_look.padding.right())) / 2;
    if (hasGlyph()) {
        const QSize size = glyphSize();
        const QPixmap glyph = m_symbol.isEmpty()
            ? icon().pixmap(size, devicePixelRatioF())
            : symbolPixmap(m_symbol, size.width(), m_look.textColour, devicePixelRatioF());
        painter.drawPixmap(QPoint(x, content.top() + (content.height() - size.height()) / 2), glyph);
        x += size.width() + (text().isEmpty() ? 0 : itemSpacing);
    }
    if (!text().isEmpty()) {
        painter.setFont(m_look.font);
        painter.setPen(m_look.textColour);
        const int width = metrics.horizontalAdvance(text());
        painter.drawText(QRect(x, content.top(), width, content.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        x += width;
    }
    if (m_dot) {
        x += itemSpacing;
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_dot);
        painter.drawEllipse(QRectF(x, content.top() + (content.height() - dotSize) / 2.0, dotSize, dotSize));
    }
}

} // namespace olvo
