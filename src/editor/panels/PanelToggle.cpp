/*
 * Paints two panel controls on top of QAbstractButton, which supplies the clicking, the checked
 * state and the text. The toggle draws its pill from the checked state at each repaint and can be
 * clicked anywhere on its row. The pick button passes its drawing to paintPanelButton and takes
 * clicks only within the rectangle it fills. Both expand across the panel at a fixed height taken
 * from sizeHint.
 */
#include "editor/panels/PanelToggle.h"

#include "ui/PanelActionButton.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QPainter>

namespace olvo {

namespace {

constexpr int kPadding = 16;
constexpr int kSwitchWidth = 34;
constexpr int kSwitchHeight = 20;
constexpr int kSymbolSize = 14;

} // namespace

PanelToggle::PanelToggle(const QString& symbol, const QString& label, int fontSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_fontSize(fontSize)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PanelToggle::sizeHint() const
{
    const QFontMetrics metrics(studioFont(m_fontSize, QFont::Medium));
    const int symbol = m_symbol.isEmpty() ? 0 : kSymbolSize + 8;
    // A label 100 pixels wide with a symbol asks for 32 + 22 + 100 + 12 + 34 = 200 pixels.
    return {2 * kPadding + symbol + metrics.horizontalAdvance(text()) + 12 + kSwitchWidth, 26};
}

void PanelToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int x = kPadding;
    // A name for which hasSymbol is false takes no room, so the label then starts right at the
    // padding.
    if (hasSymbol(m_symbol)) {
        painter.drawPixmap(x, (height() - kSymbolSize) / 2,
                           symbolPixmap(m_symbol, kSymbolSize, Theme::white(), devicePixelRatioF()));
        x += kSymbolSize + 8;
    }
    painter.setFont(studioFont(m_fontSize, QFont::Medium));
    painter.setPen(isEnabled() ? Theme::white() : Theme::secondaryText());
    const QRect track(width() - kPadding - kSwitchWidth, (height() - kSwitchHeight) / 2, kSwitchWidth, kSwitchHeight);
    // The text rectangle ends 8 pixels before the switch, so in a narrow panel the label is cut
    // off there and doesn't run under it.
    painter.drawText(QRect(x, 0, track.left() - x - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Theme::accent() : Theme::raised());
    painter.drawRoundedRect(QRectF(track), kSwitchHeight / 2.0, kSwitchHeight / 2.0);
    const int knob = kSwitchHeight - 4;
    // QRect::right() is left + width - 1. With the track at 100 the knob stands at 133 - 1 - 16 =
    // 116 when on and at 102 when off, 2 pixels from the outer edge either way.
    const int knobX = isChecked() ? track.right() - 1 - knob : track.left() + 2;
    painter.setBrush(Theme::white());
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knob, knob));
}

PanelPickButton::PanelPickButton(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PanelPickButton::sizeHint() const
{
    const QFontMetrics metrics(studioFont(12, QFont::DemiBold));
    return {2 * kPadding + 24 + metrics.horizontalAdvance(text()) + 20, 28};
}

QRect PanelPickButton::background() const
{
    // Painting and hit testing share this rectangle, so a new inset changes both. At a width of
    // 300 it runs from x 16 to 284.
    return rect().adjusted(kPadding, 0, -kPadding, 0);
}

bool PanelPickButton::hitButton(const QPoint& position) const
{
    return background().contains(position);
}

void PanelPickButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor content = isEnabled() ? QColor(Qt::black) : withAlpha(QColor(Qt::black), 0.4);
    const QColor fill = isEnabled() ? Theme::white() : withAlpha(Theme::white(), 0.4);
    paintPanelButton(painter, background(), m_symbol, text(), {fill, content, 12, studioFont(12, QFont::DemiBold), 12, 8},
                     devicePixelRatioF());
}

} // namespace olvo
