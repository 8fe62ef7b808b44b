// The chat sources of the scene engine: the chat drawn at the size of each
// chat source's box, again whenever the chat, its style or the box changes,
// and once a second while messages are still to disappear.
#include "streaming/scenes/SceneEngine.h"

#include "streaming/chat/ChatWidgetScreenObject.h"
#include "streaming/scenes/SceneStage.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObjectContainer.h"

#include <qcoro/qcorotimer.h>

#include <QPainter>
#include <QPointer>

#include <chrono>
#include <exception>

namespace olvo {

namespace {

SourceLayer::Content transparentChat()
{
    QImage clear(2, 2, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    return SourceLayer::Content::still(clear);
}

} // namespace

void SceneEngine::setChat(QList<ChatMessage> messages, ChatWidgetStyle style)
{
    // The style is taken whole, in one assignment.
    m_chatMessages = std::move(messages);
    m_chatStyle = std::move(style);
    refreshChatLayers();
    if (!m_chatTicker && m_chatStyle.disappearEffect && !m_chatMessages.isEmpty()) {
        m_chatTicker = true;
        runChatTicker();
    }
}

QList<ChatMessage> SceneEngine::visibleChatMessages() const
{
    if (!m_chatStyle.disappearEffect)
        return m_chatMessages;
    const QDateTime oldest =
        QDateTime::currentDateTimeUtc().addMSecs(-qint64(std::llround(m_chatStyle.messageLifetime * 1000)));
    QList<ChatMessage> visible;
    for (const ChatMessage& message : m_chatMessages)
        if (message.receivedAt >= oldest)
            visible.append(message);
    return visible;
}

SourceLayer::Content SceneEngine::chatContent(const LiveSource& source, LiveFormat format, QSizeF canvas) const
{
    const LiveBox box = source.box(format);
    const std::optional<QRectF> whole = SourceLayer::roundedOutwards(
        QRectF(box.x * canvas.width(), box.y * canvas.height(), box.width * canvas.width(), box.height * canvas.height()));
    const std::optional<QRectF> canvasRect = SourceLayer::roundedOutwards(QRectF(QPointF(0, 0), canvas));
    if (!whole || !canvasRect || whole->width() < 2 || whole->height() < 2)
        return transparentChat();
    // Only the part of the box on the canvas is drawn, however large the box.
    const QRectF visible = whole->intersected(*canvasRect);
    if (visible.width() < 2 || visible.height() < 2)
        return transparentChat();
    QImage picture(visible.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return transparentChat();
    picture.fill(Qt::transparent);
    const QList<ChatMessage> messages = visibleChatMessages();
    if (!messages.isEmpty()) {
        QPainter painter(&picture);
        painter.translate(whole->topLeft() - visible.topLeft());
        ChatWidgetScreenObject::drawLines(messages, m_chatStyle, painter, whole->width(), whole->height());
    }
    return SourceLayer::Content::stillCovering(std::move(picture),
                                               QRectF(visible.topLeft() - whole->topLeft(), visible.size()));
}

void SceneEngine::refreshChatLayers()
{
    const LiveScene& scene = activeScene();
    for (const auto& [format, stage] : m_stages) {
        for (const LiveSource& source : scene.sources) {
            if (source.kind != LiveSource::Kind::chat)
                continue;
            const std::shared_ptr<SourceLayer> layer = stage->layers.value(source.id);
            if (!layer)
                continue;
            SourceLayer::Content content = chatContent(source, format, stage->canvas);
            try {
                stage->mixer->screenActor().post(
                    [layer, container = stage->container, content = std::move(content)]() mutable {
                        layer->setContent(std::move(content));
                        container->invalidateLayout();
                    });
            } catch (const std::exception&) {
                // The screen actor is shutting down.
            }
        }
    }
}

QCoro::Task<> SceneEngine::runChatTicker()
{
    QPointer<SceneEngine> self(this);
    for (;;) {
        co_await QCoro::sleepFor(std::chrono::seconds(1));
        if (!self)
            co_return;
        refreshChatLayers();
        if (visibleChatMessages().isEmpty()) {
            m_chatTicker = false;
            co_return;
        }
    }
}

} // namespace olvo
