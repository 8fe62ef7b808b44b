/*
 * Turns colour strings into swatches on a strip that scrolls sideways, and hands the clicked
 * string to the owner. Each swatch parses its string once, when it is built, and keeps the colour
 * for painting. m_colors and m_swatches run in parallel, so the selection is matched by string at
 * each index. The scroll bars are hidden but the horizontal one still holds the position, which
 * wheelEvent moves.
 */
#include "editor/panels/PanelColorRow.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <limits>

namespace olvo {

namespace {

// Reads hexadecimal digits the way a C hexadecimal scanner does: leading
// white space and one 0x or 0X skipped, then digits while they last; a
// number beyond 64 bits stays at the largest value.
std::uint64_t leadingHexNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    // The prefix is skipped only when a hexadecimal digit follows it: "0xFF" gives 255, while
    // "0xZ" reads the 0 and stops at the x.
    if (i + 1 < text.size() && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))
        && i + 2 < text.size() && hexDigitValue(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t number = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            break;
        // Above 2^60 - 1 a shift by 4 would lose high bits, so the number jumps to the maximum.
        // The maximum is above that limit too, so further digits leave it there.
        number = number > (std::numeric_limits<std::uint64_t>::max() >> 4) ? std::numeric_limits<std::uint64_t>::max()
                                                                            : (number << 4) | std::uint64_t(digit);
    }
    return number;
}

class Swatch : public QAbstractButton {
public:
    Swatch(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
        , m_colour(panelSwatchColor(text))
    {
        setText(text);
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    void setRinged(bool ringed)
    {
        m_ringed = ringed;
        setProperty("ringed", ringed);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(centre, 10, 10);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(Theme::white(), 0.25), 1));
        painter.drawEllipse(centre, 9.5, 9.5);
        if (m_ringed) {
            painter.setPen(QPen(Theme::white(), 2.5));
            // A 2.5 px pen at radius 11.75 covers 10.5 to 13 px from the centre: half a pixel
            // clear of the disc and 1 px inside the widget's edge.
            painter.drawEllipse(centre, 13 - 1.25, 13 - 1.25);
        }
    }

private:
    QColor m_colour;
    bool m_ringed = false;
};

} // namespace

QColor panelSwatchColor(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    const std::uint64_t v = leadingHexNumber(hex);
    QColor colour;
    // The length counts characters, not digits read. "FF8000" gives red 255, green 128 and blue 0,
    // and "FF800080" adds alpha 128. Short forms are not expanded: "F00" is 0x000F00, green 15.
    if (hex.size() == 8)
        colour = QColor::fromRgbF(float(((v >> 24) & 0xFF) / 255.0), float(((v >> 16) & 0xFF) / 255.0),
                                  float(((v >> 8) & 0xFF) / 255.0), float((v & 0xFF) / 255.0));
    else
        colour = QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                                  float((v & 0xFF) / 255.0));
    return colour;
}

PanelColorRow::PanelColorRow(const QStringList& colors, const QString& selected,
                             std::function<void(const QString&)> onSelect, QWidget* parent)
    : QScrollArea(parent)
    , m_colors(colors)
    , m_selected(selected)
    , m_onSelect(std::move(onSelect))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip widens to fill the view when the swatches fit and otherwise keeps its minimum
    // width, which gives the hidden scroll bar its range.
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setFixedHeight(28);

    auto* strip = new QWidget;
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    for (const QString& colour : colors) {
        auto* swatch = new Swatch(colour, strip);
        swatch->setRinged(colour == selected);
        connect(swatch, &QAbstractButton::clicked, this, [this, colour] {
            if (m_onSelect)
                m_onSelect(colour);
        });
        layout->addWidget(swatch, 0, Qt::AlignVCenter);
        m_swatches.append(swatch);
    }
    layout->addStretch(1);
    setWidget(strip);
    // The strip shows the panel's ground (setWidget turns its filling on).
    strip->setAutoFillBackground(false);
}

// Strings are compared, not colours: selecting "#FF0000" leaves "#ff0000" without a ring, and a
// string listed twice gets two.
void PanelColorRow::setSelected(const QString& selected)
{
    m_selected = selected;
    for (qsizetype i = 0; i < m_swatches.size(); ++i)
        static_cast<Swatch*>(m_swatches[i])->setRinged(m_colors[i] == selected);
}

void PanelColorRow::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    QScrollBar* bar = horizontalScrollBar();
    // Sideways motion wins over vertical when an event carries both.
    const int delta = angle.x() != 0 ? angle.x() : angle.y();
    // Wheel up or left goes back along the strip.
    const bool canGo = delta > 0 ? bar->value() > bar->minimum() : bar->value() < bar->maximum();
    if (delta == 0 || !canGo) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    // A pixel delta is used as it is when the device reports one. Otherwise the angle is
    // converted: 120 * 3 * 34 / 120 = 102 px. Multiplying before dividing keeps small turns alive,
    // so 15 still moves 12 px.
    const int pixelStep = pixels.x() != 0 ? pixels.x() : pixels.y();
    // One notch (120) moves three swatches.
    const int step = pixelStep != 0 ? pixelStep : delta * 3 * (28 + 6) / 120;
    // setValue holds the result within the bar's range, so the last step may be shorter.
    bar->setValue(bar->value() - step);
    event->accept();
}

} // namespace olvo
