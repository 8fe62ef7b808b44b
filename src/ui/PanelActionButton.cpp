#include "ui/PanelActionButton.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QPainter>

namespace olvo {

PanelActionButton::PanelActionButton(const QString& title, const QString& systemImage, bool isDestructive,
                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_systemImage(systemImage)
    , m_destructive(isDestructive)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor PanelActionButton::contentColour() const
{
    return m_destructive ? QColor::fromRgbF(1.0f, 0.4f, 0.4f) : Theme::white();
}

QColor PanelActionButton::fillColour() const
{
    return m_destructive ? Theme::raised() : Theme::accent();
}

QSize PanelActionButton::sizeHint() const
{
    const QFontMetrics metrics(studioFont(12, QFont::DemiBold));
    return {20 + metrics.horizontalAdvance(text()) + (m_systemImage.isEmpty() ? 0 : 18) + 24, 28};
}

QRect PanelActionButton::background() const
{
    return rect().adjusted(10, 0, -10, 0);
}

bool PanelActionButton::hitButton(const QPoint& position) const
{
    return background().contains(position);
}

void PanelActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPanelButton(painter, background(), m_systemImage, text(),
                     {fillColour(), contentColour(), 6, studioFont(12, QFont::DemiBold), 12, 6}, devicePixelRatioF());
}

void paintPanelButton(QPainter& painter, const QRect& box, const QString& symbol, const QString& title,
                      const PanelButtonLook& look, qreal devicePixelRatio)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(QRectF(box), look.radius, look.radius);

    const int textWidth = QFontMetrics(look.font).horizontalAdvance(title);
    const bool hasGlyph = hasSymbol(symbol);
    const int total = textWidth + (hasGlyph ? look.symbolSize + look.spacing : 0);
    int x = box.x() + (box.width() - total) / 2;
    if (hasGlyph) {
        painter.drawPixmap(x, box.y() + (box.height() - look.symbolSize) / 2,
                           symbolPixmap(symbol, look.symbolSize, look.content, devicePixelRatio));
        x += look.symbolSize + look.spacing;
    }
    painter.setFont(look.font);
    painter.setPen(look.content);
    painter.drawText(QRect(x, box.y(), textWidth + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.restore();
}

} // namespace olvo
