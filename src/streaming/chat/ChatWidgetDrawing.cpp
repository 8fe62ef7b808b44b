// The drawing of the chat widget: the text of each line, the boxes' layout
// and their backgrounds, and the bitmap they go into.
#include "streaming/chat/ChatWidgetScreenObject.h"

#include "engine/DropShadow.h"
#include "engine/FontTable.h"
#include "engine/OverlayRenderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

using Self = ChatWidgetScreenObject;

QTextCharFormat runFormat(const QFont& font, const QColor& colour)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

// The range starts where the text ends before the append, so runs touch without gaps and must be
// added in reading order. Positions count UTF-16 units: a two-unit badge, a space and "Ann" give
// the ranges 0+2, 2+1 and 3+3.
void addRun(Self::LineText& line, const QString& text, const QTextCharFormat& format)
{
    QTextLayout::FormatRange range;
    range.start = int(line.text.size());
    range.length = int(text.size());
    range.format = format;
    line.text += text;
    line.formats.append(range);
}

// Words wrap within the width; a word longer than a line breaks where it
// must. Lines run left to right whatever the script, so that every box
// starts at its text's left edge.
QTextOption lineOption()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    return option;
}

// A fraction for an alpha channel: what is no number or not above 0 hides.
double fraction(double value)
{
    return value > 0 ? std::min(value, 1.0) : 0.0;
}

QColor black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(fraction(opacity)));
}

// Each theme's own opacity is scaled by the style's: a black box at 0.5 is painted with an alpha
// of 0.55 × 0.5 = 0.275. The text theme paints nothing behind its lines.
void drawBackground(QPainter& painter, const QRectF& box, ChatWidgetTheme theme, double opacity)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    switch (theme) {
    case ChatWidgetTheme::text:
        return;
    case ChatWidgetTheme::blackBox:
        path.addRoundedRect(box, 7, 7);
        painter.fillPath(path, black(0.55 * opacity));
        return;
    case ChatWidgetTheme::bubble:
        // A radius of half the height rounds the short sides fully.
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(path, black(0.62 * opacity));
        return;
    case ChatWidgetTheme::neon: {
        // A stroke lies half on each side of its path. Moving the path in by 0.75, half the 1.5
        // pen, keeps the outline within the box.
        const QRectF inset = box.adjusted(0.75, 0.75, -0.75, -0.75);
        path.addRoundedRect(inset, 10, 10);
        painter.fillPath(path, black(0.4 * opacity));
        QPen outline(QColor::fromRgbF(1, 1, 1, float(fraction(0.9 * opacity))));
        outline.setWidthF(1.5);
        painter.strokePath(path, outline);
        return;
    }
    }
}

// The size of a side in whole pixels (halves away from zero), or 0 when it is
// no number, under 1 pixel or beyond the largest bitmap.
int bitmapSide(double side)
{
    // Tested before rounding, since std::lround has no usable result for infinities, NaN or values
    // too large for a long. The 0.5 is where rounding would step past the largest side.
    if (!std::isfinite(side) || side >= OverlayRenderer::maxBitmapSide + 0.5)
        return 0;
    const long pixels = std::lround(side);
    return pixels >= 1 ? int(pixels) : 0;
}

} // namespace

// The circles lie beyond 16 bits, so each becomes a surrogate pair, two QChars, in the string.
QString ChatWidgetScreenObject::platformBadge(StreamDestination::Platform platform)
{
    switch (platform) {
    case StreamDestination::Platform::twitch:
        return QString::fromUcs4(U"\U0001F7E3");
    case StreamDestination::Platform::youtube:
        return QString::fromUcs4(U"\U0001F534");
    case StreamDestination::Platform::facebook:
        return QString::fromUcs4(U"\U0001F535");
    case StreamDestination::Platform::kick:
        return QString::fromUcs4(U"\U0001F7E2");
    case StreamDestination::Platform::custom:
        break;
    }
    // The white circle also has a plain text form; the variation selector after it asks for the
    // emoji one.
    return QString::fromUcs4(U"\u26AA\uFE0F");
}

// Builds one message as a single text with formats: badge, space, name, separator, message.
// Without the nickname the badge goes too, and only the message is left.
ChatWidgetScreenObject::LineText ChatWidgetScreenObject::attributedLine(const ChatMessage& message,
                                                                        const ChatWidgetStyle& style,
                                                                        const QFont& nameFont, const QFont& textFont)
{
    const QColor textColour = hexColor(style.textColorHex, Qt::white);
    LineText line;
    line.baseFont = textFont;
    if (style.showsNickname) {
        // Without a colour in the style, the name's colour is derived from the author.
        const QColor nameColour =
            style.nicknameColorHex ? hexColor(*style.nicknameColorHex, Qt::white) : nicknameColor(message.author);
        if (style.showsPlatformBadge) {
            // The badge in the colour emoji face, so that no other face
            // draws the circles as outlines.
            addRun(line, platformBadge(message.platform), runFormat(emojiFont(nicknameFontSize), nameColour));
            addRun(line, QStringLiteral(" "), runFormat(nameFont, nameColour));
        }
        addRun(line, message.author, runFormat(nameFont, nameColour));
        QTextCharFormat separator;
        separator.setFont(textFont);
        // QTextLayout does not break at '\n'; the line separator starts a new row within the same
        // layout, so name and message still share one box.
        addRun(line, style.chatLineBreak ? QString(QChar::LineSeparator) : QStringLiteral("  "), separator);
    }
    addRun(line, message.text, runFormat(textFont, textColour));
    return line;
}

// Works upwards from the bottom edge, newest message first, because a box's place depends on the
// heights of all those below it. The result is therefore in newest-first order. Nothing is painted
// here; drawLines() uses the finished layouts.
std::vector<ChatWidgetScreenObject::LineBox> ChatWidgetScreenObject::layoutLines(const QList<ChatMessage>& messages,
                                                                                 const ChatWidgetStyle& style,
                                                                                 double width, double height)
{
    std::vector<LineBox> boxes;
    // A line count under 1 is taken as 1. With 10 messages and 4 visible lines, first is 6 and
    // messages 9 down to 6 are laid out.
    const qint64 shown = std::max<qint64>(style.visibleLines, 1);
    const qsizetype first = messages.size() > shown ? messages.size() - qsizetype(shown) : 0;
    if (first >= messages.size())
        return boxes;

    const QFont nameFont = chatWidgetFont(style.font, nicknameFontSize);
    const QFont textFont = chatWidgetFont(style.font, messageFontSize);
    // Negative when the widget is narrower than the inset, hence the clamp where the row's width
    // is set.
    const double widest = width - textInset;
    double bottom = height - bottomMargin;
    for (qsizetype i = messages.size() - 1; i >= first; --i) {
        // The space is used up. A box that only begins below the top edge is still kept, and its
        // upper part is cut off by the bitmap.
        if (bottom <= 0)
            break;
        const LineText line = attributedLine(messages[i], style, nameFont, textFont);
        // The base font covers text without a format of its own. The layout is held by pointer
        // because a QTextLayout cannot be copied and has to outlive this loop to be drawn.
        auto text = std::make_shared<QTextLayout>(line.text, line.baseFont);
        text->setTextOption(lineOption());
        text->setFormats(line.formats);
        text->setCacheEnabled(true);
        text->beginLayout();
        double measuredWidth = 0;
        double measuredHeight = 0;
        // Only the rows the bitmap can show are laid out: a text taller than
        // the bitmap stops at the row that passes its height.
        for (QTextLine row = text->createLine(); row.isValid(); row = text->createLine()) {
            row.setLeadingIncluded(true);
            row.setLineWidth(std::max(0.0, widest));
            // createLine() does not stack rows by itself; each is placed at the height of those
            // before it.
            row.setPosition(QPointF(0, measuredHeight));
            measuredHeight += row.height();
            // The natural width is that of the text itself rather than of the space offered, so
            // the box hugs its longest row.
            measuredWidth = std::max(measuredWidth, row.naturalTextWidth());
            if (measuredHeight > height)
                break;
        }
        text->endLayout();

        // Rounded up so that the box is not narrower than its text: 120.3 becomes 121 before the
        // padding on both sides is added.
        const double blockWidth = std::ceil(std::min(measuredWidth, widest));
        const double boxWidth = blockWidth + 2 * boxPaddingX;
        const double boxHeight = std::ceil(measuredHeight) + 2 * boxPaddingY;
        // Alignment moves the whole box; on the right its far edge stays sideMargin from the
        // border, while the text inside still starts at the left.
        const double x = style.alignment == ChatWidgetAlignment::left ? sideMargin : width - sideMargin - boxWidth;
        boxes.push_back({QRectF(x, bottom - boxHeight, boxWidth, boxHeight), std::move(text),
                         QSizeF(measuredWidth, measuredHeight)});
        bottom = bottom - boxHeight - boxGap;
    }
    return boxes;
}

// Text goes to a layer of its own, so that one shadow can be made from all lines together and the
// backgrounds cast none.
void ChatWidgetScreenObject::drawLines(const QList<ChatMessage>& messages, const ChatWidgetStyle& style,
                                       QPainter& painter, double width, double height)
{
    const std::vector<LineBox> boxes = layoutLines(messages, style, width, height);
    if (boxes.empty())
        return;
    // The layer matches the painter's device in pixels, since it is drawn back at the origin.
    // Without a device the size is invalid, the image null, and nothing is drawn.
    const QSize pixels = painter.device() ? QSize(painter.device()->width(), painter.device()->height()) : QSize();
    QImage textLayer(pixels, QImage::Format_ARGB32_Premultiplied);
    if (textLayer.isNull())
        return;
    textLayer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is read for the shadow.
        QPainter text(&textLayer);
        text.setRenderHint(QPainter::TextAntialiasing);
        for (const LineBox& line : boxes)
            line.text->draw(&text, line.box.topLeft() + QPointF(boxPaddingX, boxPaddingY));
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Every background comes before the text layer, so no box can cover another line's text.
    for (const LineBox& line : boxes)
        drawBackground(painter, line.box, style.theme, style.windowOpacity);
    // The text, always opaque, over one shadow that serves every line.
    painter.drawImage(QPointF(0, 0), withDropShadow(textLayer, {shadowBlur, 0, shadowOpacity}));
    painter.restore();
}

// A size that gives no usable bitmap returns a null image, while an empty message list returns a
// transparent one of the full size.
QImage ChatWidgetScreenObject::renderImage(const QList<ChatMessage>& messages, const ChatWidgetStyle& style,
                                           QSizeF size)
{
    const int width = bitmapSide(size.width());
    const int height = bitmapSide(size.height());
    if (width == 0 || height == 0)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    if (!messages.isEmpty()) {
        QPainter painter(&image);
        // Layout uses the exact size, not the rounded one: a height of 200.4 gives a bitmap of 200
        // rows but places the boxes from 200.4.
        drawLines(messages, style, painter, size.width(), size.height());
    }
    return image;
}

} // namespace olvo
