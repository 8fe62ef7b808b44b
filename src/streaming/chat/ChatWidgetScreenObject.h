#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/ChatWidgetStyle.h"
#include "platform/livekit/ScreenObject.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace olvo {

// The chat widget: the newest chat messages drawn in the user's style into a
// transparent picture, the newest at the bottom and older ones stacked above
// it, one box per message. As a screen object it lives on the screen actor
// and is written by its owner there; the static drawing functions are pure
// and may run on any thread (the scene engine's chat sources call
// renderImage() directly).
class ChatWidgetScreenObject : public ScreenObject {
public:
    // Drawing constants, in bitmap pixels.
    static constexpr double nicknameFontSize = 25;
    static constexpr double messageFontSize = 23;
    static constexpr double textInset = 32;      // the widest text block is the width less this
    static constexpr double bottomMargin = 10;   // below the newest box
    static constexpr double sideMargin = 6;      // between a box and its edge of the widget
    static constexpr double boxPaddingX = 10;    // on each side of the text
    static constexpr double boxPaddingY = 6.5;   // above and below the text
    static constexpr double boxGap = 7;          // between two boxes
    static constexpr double shadowOpacity = 0.85;
    static constexpr double shadowBlur = 3;

    ChatWidgetScreenObject();
    ~ChatWidgetScreenObject() override;

    // The look and the messages it may show (oldest first). Setting them does
    // not invalidate the layout: the owner does that after its changes.
    const ChatWidgetStyle& style() const { return m_style; }
    void setStyle(const ChatWidgetStyle& style) { m_style = style; }
    const QList<ChatMessage>& messages() const { return m_messages; }
    QList<ChatMessage>& messages() { return m_messages; }
    void setMessages(QList<ChatMessage> messages) { m_messages = std::move(messages); }

    // With disappearing messages on, removes every message received before
    // `now` less the style's lifetime; when any went, invalidates the layout
    // and returns true. Otherwise changes nothing and returns false.
    bool pruneExpiredMessages(const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The picture at the drawing size: the larger of the object's own size
    // and its layout rectangle on each axis. Null when a side is under 1.
    QImage picture() const;

    // One message's line: its text with a format per run (badge, nickname,
    // separator, message). Drawn with the message font where no run says
    // otherwise.
    struct LineText {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        QFont baseFont;
    };
    // One laid-out box: where it sits in the bitmap (origin top left, y
    // downwards) and its text, broken into lines within the widest text
    // block and placed from the text block's own origin.
    struct LineBox {
        QRectF box;
        std::shared_ptr<QTextLayout> text;
        QSizeF textSize; // as measured, unrounded
    };

    // The text of one message's line in the style, with the nickname and
    // message fonts.
    static LineText attributedLine(const ChatMessage& message, const ChatWidgetStyle& style, const QFont& nameFont,
                                   const QFont& textFont);
    // The boxes of the last max(visibleLines, 1) of `messages` in a bitmap of
    // `width` × `height`, newest (bottom) first; a box is laid out while its
    // bottom edge lies below the bitmap's top, so the last may be cut off.
    static std::vector<LineBox> layoutLines(const QList<ChatMessage>& messages, const ChatWidgetStyle& style,
                                            double width, double height);
    // Lays out and draws the messages into a painter on a transparent
    // premultiplied bitmap of `width` × `height`: each box's background, then
    // the text of all boxes with its shadow.
    static void drawLines(const QList<ChatMessage>& messages, const ChatWidgetStyle& style, QPainter& painter,
                          double width, double height);
    // The messages drawn into a transparent bitmap of `size` rounded to whole
    // pixels (halves away from zero); null when a side is not finite, under
    // 1 pixel or beyond OverlayRenderer::maxBitmapSide, or when no bitmap can
    // be made. Pure; any thread.
    static QImage renderImage(const QList<ChatMessage>& messages, const ChatWidgetStyle& style, QSizeF size);

    // The badge put before a nickname for a platform.
    static QString platformBadge(StreamDestination::Platform platform);

protected:
    std::optional<ScreenImage> makeImage(GpuContext& context) override;

private:
    ChatWidgetStyle m_style;
    QList<ChatMessage> m_messages;
};

} // namespace olvo
