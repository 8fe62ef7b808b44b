/*
 * Paints a rounded button with an optional symbol before its title and runs one action when
 * clicked. The painted box is narrower than the widget, and the same rectangle serves both
 * painting and hit testing, so the two cannot drift apart.
 */
#include "editor/panels/PanelActionButton.h"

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
    // Calling an empty std::function throws, so without an action nothing is connected; clicked()
    // is still emitted for other listeners.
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
    // 20 px is the room outside the box, 24 the padding inside it and 18 the symbol with its gap:
    // a 60 px title with a symbol asks for 20 + 60 + 18 + 24 = 122 px.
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
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect box = background();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColour());
    painter.drawRoundedRect(QRectF(box), 6, 6);

    const QFont font = studioFont(12, QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const bool hasGlyph = hasSymbol(m_systemImage);
    const int total = textWidth + (hasGlyph ? 12 + 6 : 0);
    // Symbol and title are centred as one group: in a 200 px box a 60 px title with its symbol
    // makes 78 px, so drawing starts 61 px in.
    int x = box.x() + (box.width() - total) / 2;
    const QColor content = contentColour();
    if (hasGlyph) {
        painter.drawPixmap(x, box.y() + (box.height() - 12) / 2, symbolPixmap(m_systemImage, 12, content, devicePixelRatioF()));
        x += 12 + 6;
    }
    painter.setFont(font);
    painter.setPen(content);
    painter.drawText(QRect(x, box.y(), textWidth + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace olvo
