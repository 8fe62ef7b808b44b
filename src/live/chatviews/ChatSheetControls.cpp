/*
 * Three checkable buttons that paint themselves from their checked state: a card around a chat
 * preview, a text capsule and a round colour swatch. None is auto-exclusive, so a click toggles
 * just that button, and code that wants a single choice must clear the others itself. The card and
 * the capsule derive their size hints from fixed spacing plus measured text, while the swatch has
 * a fixed size.
 */
#include "live/chatviews/ChatSheetControls.h"

#include "engine/Theme.h"
#include "live/chatviews/ChatWidgetPreview.h"
#include "ui/StudioStyle.h"

#include <QConicalGradient>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace olvo {

ChatThemeCard::ChatThemeCard(const QString& name, QWidget* parent)
    : QAbstractButton(parent)
    , m_preview(new ChatWidgetPreview)
    , m_name(new QLabel(name))
{
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
    m_preview->setFixedHeight(100);
    // Mouse events pass through the preview to the card, so a press on it counts as a press on the
    // button.
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_name->setFont(studioFont(13, QFont::DemiBold));
    m_name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(m_preview);
    layout->addWidget(m_name);
}

QSize ChatThemeCard::sizeHint() const
{
    // Repeats the constructor's margins, preview height and spacing, so the two must change
    // together: a name 16 px high gives 12 + 100 + 10 + 16 + 12 = 150.
    return {200, 12 + 100 + 10 + m_name->sizeHint().height() + 12};
}

void ChatThemeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 px outline is centred on the path, so one pixel falls outside it; the inset keeps that
    // pixel within the widget.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    painter.fillPath(path, Theme::raised());
    if (isChecked())
        painter.strokePath(path, QPen(Theme::accent(), 2));
}

ChatFontChip::ChatFontChip(const QString& name, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(name);
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFont(studioFont(13, QFont::DemiBold));
    setFixedHeight(36);
}

QSize ChatFontChip::sizeHint() const
{
    // Leaves 14 px on either side of the centred text: a name 60 px wide gives a chip of 88.
    return {fontMetrics().horizontalAdvance(text()) + 28, 36};
}

void ChatFontChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, isChecked() ? QColor(Qt::white) : Theme::raised());
    painter.setPen(isChecked() ? QColor(Qt::black) : QColor(Qt::white));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ChatColourSwatch::ChatColourSwatch(std::optional<QColor> colour, QWidget* parent)
    : QAbstractButton(parent)
    , m_colour(std::move(colour))
{
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
}

void ChatColourSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_colour) {
        painter.setBrush(*m_colour);
    } else {
        QConicalGradient wheel(circle.center(), 90);
        const QColor stops[] = {Qt::red, QColor(255, 149, 0), Qt::yellow, Qt::green, Qt::blue, QColor(175, 82, 222)};
        for (int i = 0; i < 6; ++i)
            wheel.setColorAt(i / 6.0, stops[i]);
        // The six colours sit at 0, 1/6 and so on up to 5/6; red again at 1.0 closes the circle,
        // where the last colour would otherwise meet red in a hard edge.
        wheel.setColorAt(1.0, Qt::red);
        painter.setBrush(wheel);
    }
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(circle);
    // The outlines below must not fill: the hairline's ellipse is larger than the selection ring's
    // and would paint over it.
    painter.setBrush(Qt::NoBrush);
    if (isChecked()) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    if (m_colour) {
        painter.setPen(QPen(withAlpha(Qt::white, 0.15), 1));
        painter.drawEllipse(circle);
    }
}

} // namespace olvo
