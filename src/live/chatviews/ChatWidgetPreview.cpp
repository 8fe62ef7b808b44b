/*
 * Turns chat messages into laid-out text with boxes and paints them in the chosen style.
 * layoutLines() picks the last messages, builds each one's text from coloured runs, wraps it and
 * stacks the results downwards; drawLines() paints them, and paintEvent() runs both.
 * contentHeight() uses the same layout, so a height asked for at some width matches what is
 * painted at that width. No layout is kept between calls: the setters just store their value and
 * ask for a repaint.
 */
#include "live/chatviews/ChatWidgetPreview.h"

#include "streaming/chat/ChatWidgetScreenObject.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

namespace olvo {
namespace {

const QString systemFamily = QStringLiteral("DejaVu Sans");
const QString serifFamily = QStringLiteral("DejaVu Serif");
const QString monospacedFamily = QStringLiteral("DejaVu Sans Mono");

QFont sized(const QString& family, double size, QFont::Weight weight)
{
    QFont made(family);
    // Rounded to whole pixels and held at 1 or more, since Qt does not accept a pixel size of zero
    // or less.
    made.setPixelSize(std::max(1, int(std::lround(size))));
    made.setWeight(weight);
    return made;
}

QFont badgeFont(double size)
{
    QFont made = sized(systemFamily, size, QFont::Normal);
    // The second family is the fallback for badge glyphs that the first one lacks.
    made.setFamilies({systemFamily, QStringLiteral("Noto Color Emoji")});
    return made;
}

// Ranges count UTF-16 units, as QTextLayout expects. The range is recorded before the run is
// appended, because the present length is where the run starts: with "Min" and two spaces already
// in text, "Hello" gets start 5 and length 5.
void addRun(QString& text, QList<QTextLayout::FormatRange>& formats, const QString& run, const QFont& font,
            const QColor& colour)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    formats.append({int(text.size()), int(run.size()), format});
    text += run;
}

// Breaks the text into lines `width` wide; the widest line's natural width
// and the height of all lines.
QSizeF layOut(QTextLayout& layout, double width)
{
    double used = 0;
    double height = 0;
    layout.beginLayout();
    // A line needs its width before its height is known, and the next one begins at the height
    // summed so far. createLine() returns an invalid line once the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        used = std::max(used, line.naturalTextWidth());
    }
    layout.endLayout();
    return {used, height};
}

// radius rounds the corners, fill is the opacity of the black box, and outline adds the white ring
// that drawLines() strokes.
struct Background {
    double radius;
    double fill;
    bool outline;
};

// No value means text without a box, which also makes layoutLines() drop the insets around it.
std::optional<Background> backgroundOf(ChatWidgetTheme theme)
{
    switch (theme) {
    case ChatWidgetTheme::text:
        return std::nullopt;
    case ChatWidgetTheme::blackBox:
        return Background {6, 0.58, false};
    case ChatWidgetTheme::bubble:
        return Background {18, 0.58, false};
    case ChatWidgetTheme::neon:
        return Background {10, 0.35, true};
    }
    return std::nullopt;
}

} // namespace

// The values match the fields by position, so the order of the fields in Metrics cannot change
// without these two lists.
ChatWidgetPreview::Metrics ChatWidgetPreview::Metrics::of(bool compact)
{
    return compact ? Metrics {12, 9, 5, 7, 4} : Metrics {15, 11, 8, 10, 6};
}

ChatWidgetPreview::ChatWidgetPreview(QWidget* parent)
    : QWidget(parent)
{
    // Keeps Qt from filling the background, so the parent shows between and through the boxes.
    setAttribute(Qt::WA_TranslucentBackground);
}

ChatWidgetPreview::ChatWidgetPreview(const ChatWidgetStyle& style, const QList<ChatMessage>& messages, bool compact,
                                     QWidget* parent)
    : ChatWidgetPreview(parent)
{
    m_style = style;
    m_messages = messages;
    m_compact = compact;
}

// Repaints at the present size. A style that needs another height also needs new geometry from the
// owner, as ChatPreviewHeader::relayout() gives.
void ChatWidgetPreview::setStyle(const ChatWidgetStyle& style)
{
    m_style = style;
    update();
}

void ChatWidgetPreview::setMessages(const QList<ChatMessage>& messages)
{
    m_messages = messages;
    update();
}

void ChatWidgetPreview::setCompact(bool compact)
{
    m_compact = compact;
    update();
}

QFont ChatWidgetPreview::font(ChatWidgetFont font, double size)
{
    switch (font) {
    case ChatWidgetFont::system:
        return sized(systemFamily, size, QFont::Medium);
    // Both share the bold system face returned at the end.
    case ChatWidgetFont::systemBold:
    case ChatWidgetFont::rounded:
        break;
    case ChatWidgetFont::serif:
        return sized(serifFamily, size, QFont::Bold);
    case ChatWidgetFont::monospaced:
        return sized(monospacedFamily, size, QFont::DemiBold);
    }
    return sized(systemFamily, size, QFont::Bold);
}

// Takes from the end of the list: 4 messages with 2 visible lines give mid(2), the last two, while
// 10 visible lines bring the count down to 4 and keep them all. A message counts once, however
// many lines it wraps to.
QList<ChatMessage> ChatWidgetPreview::shownMessages(const QList<ChatMessage>& messages, qint64 visibleLines)
{
    if (visibleLines <= 0)
        return {};
    const qsizetype count = qsizetype(std::min<qint64>(visibleLines, messages.size()));
    return messages.mid(messages.size() - count);
}

std::vector<ChatWidgetPreview::Line> ChatWidgetPreview::layoutLines(const QList<ChatMessage>& messages,
                                                                    const ChatWidgetStyle& style, bool compact,
                                                                    double width)
{
    const Metrics metrics = Metrics::of(compact);
    const bool boxed = backgroundOf(style.theme).has_value();
    const double insetX = boxed ? metrics.insetX : 0;
    const double insetY = boxed ? metrics.insetY : 0;
    const QFont textFont = font(style.font, metrics.textSize);
    QFont nameFont = textFont;
    nameFont.setWeight(QFont::Bold);
    const QColor textColour = hexColor(style.textColorHex, Qt::white);
    const bool right = style.alignment == ChatWidgetAlignment::right;

    std::vector<Line> lines;
    double y = 0;
    for (const ChatMessage& message : shownMessages(messages, style.visibleLines)) {
        const QColor nameColour = style.nicknameColorHex ? hexColor(*style.nicknameColorHex, Qt::white)
                                                         : nicknameColor(message.author);
        QString text;
        QList<QTextLayout::FormatRange> formats;
        // The space between badge and name is added only when both are shown. With neither, this
        // adds nothing, and hasName leaves out the separator as well.
        const auto addName = [&] {
            if (style.showsPlatformBadge) {
                addRun(text, formats, ChatWidgetScreenObject::platformBadge(message.platform),
                       badgeFont(metrics.badgeSize), textColour);
                if (style.showsNickname)
                    addRun(text, formats, QStringLiteral(" "), nameFont, nameColour);
            }
            if (style.showsNickname)
                addRun(text, formats, message.author, nameFont, nameColour);
        };
        const bool hasName = style.showsPlatformBadge || style.showsNickname;
        if (style.chatLineBreak) {
            addName();
            // The name comes first here even when aligned right. QTextLayout breaks at this
            // character, so name and message stay in one layout and one box.
            if (hasName)
                addRun(text, formats, QString(QChar::LineSeparator), textFont, textColour);
            addRun(text, formats, message.text, textFont, textColour);
        } else if (right) {
            // Mirrored order: the message, two spaces, then badge and name, which end at the right
            // edge.
            addRun(text, formats, message.text, textFont, textColour);
            if (hasName)
                addRun(text, formats, QStringLiteral("  "), textFont, textColour);
            addName();
        } else {
            addName();
            if (hasName)
                addRun(text, formats, QStringLiteral("  "), textFont, textColour);
            addRun(text, formats, message.text, textFont, textColour);
        }

        auto layout = std::make_shared<QTextLayout>(text, textFont);
        layout->setFormats(formats);
        QTextOption option(right ? Qt::AlignRight : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        // Keeps the width positive when the widget is narrower than the two insets.
        const double textWidth = std::max(1.0, width - 2 * insetX);
        QSizeF used = layOut(*layout, textWidth);
        // Right-aligned rows hug their box: laid out again at the width the
        // text really takes.
        if (right)
            used = layOut(*layout, std::ceil(used.width()));
        // Text 57.3 pixels wide gets 58 plus an inset on each side. On the right, x is what the
        // box leaves of the width: a box of 100 in 240 starts at 140.
        const double boxWidth = std::ceil(used.width()) + 2 * insetX;
        const double boxHeight = std::ceil(used.height()) + 2 * insetY;
        const double x = right ? width - boxWidth : 0;
        Line line;
        line.id = message.id;
        line.box = QRectF(x, y, boxWidth, boxHeight);
        line.shownText = text;
        line.layout = layout;
        line.textOrigin = QPointF(x + insetX, y + insetY);
        lines.push_back(std::move(line));
        // The gap goes into y and not into the box, so contentHeight(), which reads the last box,
        // has none at the end.
        y += boxHeight + metrics.lineGap;
    }
    return lines;
}

void ChatWidgetPreview::drawLines(QPainter& painter, const std::vector<Line>& lines, const ChatWidgetStyle& style)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to box, outline and text alike and multiplies their own alpha: at 0.5, a fill of
    // 0.58 comes out at 0.29.
    painter.setOpacity(std::clamp(style.windowOpacity, 0.0, 1.0));
    const std::optional<Background> background = backgroundOf(style.theme);
    for (const Line& line : lines) {
        if (background) {
            QPainterPath path;
            path.addRoundedRect(line.box, background->radius, background->radius);
            painter.fillPath(path, QColor::fromRgbF(0, 0, 0, float(background->fill)));
            if (background->outline) {
                // The stroke is centred on the path, so 0.6 of its 1.2 pixels lies outside the
                // box.
                QPen pen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.2);
                pen.setCapStyle(Qt::FlatCap);
                pen.setJoinStyle(Qt::MiterJoin);
                painter.strokePath(path, pen);
            }
        }
        line.layout->draw(&painter, line.textOrigin);
    }
    painter.restore();
}

double ChatWidgetPreview::contentHeight(double width) const
{
    const std::vector<Line> lines = layoutLines(m_messages, m_style, m_compact, width);
    // The boxes run downwards, so the last bottom is the total height. The empty test guards
    // back() when no message is shown.
    return lines.empty() ? 0 : lines.back().box.bottom();
}

// Does not depend on the messages, since the height they need varies with the width;
// contentHeight() answers that for a given one.
QSize ChatWidgetPreview::sizeHint() const
{
    return {240, m_compact ? 100 : 180};
}

void ChatWidgetPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawLines(painter, layoutLines(m_messages, m_style, m_compact, width()), m_style);
}

} // namespace olvo
