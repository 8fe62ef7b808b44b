/*
 * Turns point sizes, symbol names and colours into what the docks draw. Symbols are fetched as
 * pixmaps at the painter's pixel ratio and centred in their rectangle, and labels are drawn by a
 * QLabel subclass that cuts its text while painting, so text() still returns the whole of it.
 */
#include "live/docks/DockLook.h"

#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

namespace olvo {

namespace {

class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // With the text's own width as the minimum, a long text would hold the dock wide; at 0 the
    // layout may shrink the label.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, int(alignment()) | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

} // namespace

int dockSymbolPixels(qreal points)
{
    // 10 points give 12.5, rounded to 13 pixels; tiny sizes still get 1.
    return std::max(1, int(std::lround(points * 1.25)));
}

void paintDockSymbol(QPainter& painter, const QRectF& rect, const QString& symbol, qreal points,
                     const QColor& colour)
{
    const int edge = dockSymbolPixels(points);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = symbolPixmap(symbol, edge, colour, ratio);
    if (pixmap.isNull())
        return;
    const QRectF target(rect.center().x() - edge / 2.0, rect.center().y() - edge / 2.0, edge, edge);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

QLabel* makeDockLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new ElidingLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setLabelColour(label, colour);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

QColor dockFaded(QColor colour, double opacity)
{
    // An alpha of 0.5 faded by 0.4 becomes 0.2.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

} // namespace olvo
