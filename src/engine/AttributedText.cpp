#include "engine/AttributedText.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace olvo {

namespace {

// Lays the text out into lines of `width`, one below the other from y = 0.
void layOut(QTextLayout& layout, const AttributedText& text, double width)
{
    QString body = text.text;
    body.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    body.replace(QLatin1Char('\r'), QChar::LineSeparator);
    layout.setText(body);
    layout.setFont(text.font);
    QTextOption option(text.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(0.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

QSizeF suggestedTextSize(const AttributedText& text, double width)
{
    if (text.text.isEmpty())
        return {0, 0};
    QTextLayout layout;
    layOut(layout, text, width);
    double widest = 0;
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        widest = std::max(widest, line.naturalTextWidth());
        height = line.y() + line.height();
    }
    return {widest, height};
}

void drawAttributedText(const AttributedText& text, const QRectF& rect, QPainter& painter)
{
    if (text.text.isEmpty() || rect.isEmpty())
        return;
    QTextLayout layout;
    layOut(layout, text, rect.width());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(text.color);
    // A line whose bottom stands out of the rectangle by less than a rounding
    // error still fits.
    constexpr double slack = 0.01;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (line.y() + line.height() > rect.height() + slack)
            break;
        line.draw(&painter, rect.topLeft());
    }
    painter.restore();
}

} // namespace olvo
