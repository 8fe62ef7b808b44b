#include "engine/AttributedText.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace olvo {

namespace {

// A text broken into lines of one width, placed one below the other from
// y = 0.
//
// QTextLayout ends a line by measuring the text up to the next place where a
// line may break, so a single layout of a long run without such a place (a
// "word" of thousands of letters) measures the whole rest of the run for
// every line it makes, which grows with the square of the text's length. The
// text is therefore laid out in windows a few dozen lines long: a line is kept
// only when it ends well before its window does, so that the text beyond the
// window could not have changed where it ends, and the next window starts
// where the kept lines stop. Each line is measured within one window, which
// keeps the work in proportion to the text's length; the lines are those of
// a single layout of the whole text.
class TextLines {
public:
    TextLines(const AttributedText& text, double width)
    {
        QString body = text.text;
        body.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
        body.replace(QLatin1Char('\n'), QChar::LineSeparator);
        body.replace(QLatin1Char('\r'), QChar::LineSeparator);

        QTextOption option(text.alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const double lineWidth = std::max(0.0, width);

        qsizetype start = 0;
        qsizetype window = kFirstWindow;
        double y = 0;
        while (start < body.size()) {
            const qsizetype length = std::min(window, body.size() - start);
            const bool reachesEnd = start + length == body.size();
            auto layout = std::make_unique<QTextLayout>(body.mid(start, length), text.font);
            layout->setTextOption(option);
            layout->setCacheEnabled(true);
            layout->beginLayout();
            qsizetype kept = 0;
            qsizetype longest = 0;
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                line.setLineWidth(lineWidth);
                const qsizetype end = line.textStart() + line.textLength();
                if (!reachesEnd && end > length - kLookahead)
                    break;
                line.setPosition(QPointF(0, y));
                y += line.height();
                m_lines.push_back(line);
                longest = std::max<qsizetype>(longest, line.textLength());
                kept = end;
            }
            layout->endLayout();
            if (kept == 0 && !reachesEnd) {
                // One line takes the whole window (a line of marks that take no
                // room, say): try again with a larger one.
                window *= 2;
                continue;
            }
            m_layouts.push_back(std::move(layout));
            if (kept == 0)
                break;
            start += kept;
            window = std::max(kFirstWindow, kLinesPerWindow * longest);
        }
    }

    const std::vector<QTextLine>& lines() const { return m_lines; }

private:
    // The first window's length, and how many of the longest line so far
    // make up the next window.
    static constexpr qsizetype kFirstWindow = 1024;
    static constexpr qsizetype kLinesPerWindow = 16;
    // A line that ends this close to its window's end may have been cut
    // short or shaped differently by the window's end: it is laid out again
    // in the next window.
    static constexpr qsizetype kLookahead = 32;

    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    std::vector<QTextLine> m_lines; // handles into the layouts above
};

} // namespace

QSizeF suggestedTextSize(const AttributedText& text, double width)
{
    if (text.text.isEmpty())
        return {0, 0};
    const TextLines laidOut(text, width);
    double widest = 0;
    double height = 0;
    for (const QTextLine& line : laidOut.lines()) {
        widest = std::max(widest, line.naturalTextWidth());
        height = line.y() + line.height();
    }
    return {widest, height};
}

void drawAttributedText(const AttributedText& text, const QRectF& rect, QPainter& painter)
{
    if (text.text.isEmpty() || rect.isEmpty())
        return;
    const TextLines laidOut(text, rect.width());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(text.color);
    // A line whose bottom stands out of the rectangle by less than a rounding
    // error still fits.
    constexpr double slack = 0.01;
    for (const QTextLine& line : laidOut.lines()) {
        if (line.y() + line.height() > rect.height() + slack)
            break;
        line.draw(&painter, rect.topLeft());
    }
    painter.restore();
}

} // namespace olvo
