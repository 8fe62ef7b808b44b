#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/ChatWidgetStyle.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace olvo {

// The in-app picture of the chat widget: the last visibleLines of its
// messages in a chat style, oldest at the top, each line on its theme's
// background, laid out at interface sizes (15 px type, or 12 px compact for
// thumbnails). It follows the stream picture's choices of messages, colours,
// badges, alignment and line break, but it is not a copy of it: it fades as
// a whole by the window opacity, draws no shadow, shows the badge also
// without the nickname, shows nothing for visibleLines ≤ 0, and with right
// alignment and no line break puts the name after the message. No state of
// its own: the owner sets what it shows.
class ChatWidgetPreview : public QWidget {
    Q_OBJECT

public:
    // The sizes of one variant, in pixels.
    struct Metrics {
        double textSize;
        double badgeSize;
        double lineGap;
        double insetX; // inside a line box (not for the text theme)
        double insetY;
        static Metrics of(bool compact);
    };

    // One line as laid out: its box in the widget, the text in the order it
    // shows, and the text laid out inside the box's insets.
    struct Line {
        QUuid id;
        QRectF box;
        QString shownText;
        std::shared_ptr<QTextLayout> layout;
        QPointF textOrigin;
    };

    explicit ChatWidgetPreview(QWidget* parent = nullptr);
    ChatWidgetPreview(const ChatWidgetStyle& style, const QList<ChatMessage>& messages, bool compact,
                      QWidget* parent = nullptr);

    const ChatWidgetStyle& style() const { return m_style; }
    void setStyle(const ChatWidgetStyle& style);
    const QList<ChatMessage>& messages() const { return m_messages; }
    void setMessages(const QList<ChatMessage>& messages);
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);

    // The font of a case at a size: medium, bold, bold (no rounded face is
    // installed), a bold serif, a semibold monospaced face.
    static QFont font(ChatWidgetFont font, double size);
    // The messages a preview shows: the last visibleLines (none for 0 or less).
    static QList<ChatMessage> shownMessages(const QList<ChatMessage>& messages, qint64 visibleLines);
    // The lines laid out in a preview `width` wide, top down.
    static std::vector<Line> layoutLines(const QList<ChatMessage>& messages, const ChatWidgetStyle& style,
                                         bool compact, double width);
    // Draws the lines, faded by the window opacity as a whole.
    static void drawLines(QPainter& painter, const std::vector<Line>& lines, const ChatWidgetStyle& style);

    // How high the lines are when laid out `width` wide.
    double contentHeight(double width) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatWidgetStyle m_style;
    QList<ChatMessage> m_messages;
    bool m_compact = false;
};

} // namespace olvo
