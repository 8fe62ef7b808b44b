// The chat sources of the scene engine: the chat drawn at the size of each
// chat source's box, again whenever the chat, its style or the box changes,
// and once a second while messages are still to disappear. The pictures are
// drawn off the main thread, newest wins; the main thread only hands each
// finished picture to its layer.
#include "streaming/scenes/SceneEngine.h"

#include "streaming/chat/ChatWidgetScreenObject.h"
#include "streaming/scenes/SceneEngineChatQueue.h"
#include "streaming/scenes/SceneStage.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObjectContainer.h"

#include <QPainter>
#include <QTimer>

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

std::optional<SceneEngine::ChatBox> SceneEngine::chatBox(const LiveSource& source, LiveFormat format, QSizeF canvas)
{
    const LiveBox box = source.box(format);
    const std::optional<QRectF> whole = SourceLayer::roundedOutwards(
        QRectF(box.x * canvas.width(), box.y * canvas.height(), box.width * canvas.width(), box.height * canvas.height()));
    const std::optional<QRectF> canvasRect = SourceLayer::roundedOutwards(QRectF(QPointF(0, 0), canvas));
    if (!whole || !canvasRect || whole->width() < 2 || whole->height() < 2)
        return std::nullopt;
    // Only the part of the box on the canvas is drawn, however large the box.
    const QRectF visible = whole->intersected(*canvasRect);
    if (visible.width() < 2 || visible.height() < 2)
        return std::nullopt;
    return ChatBox{*whole, visible};
}

SourceLayer::Content SceneEngine::drawChat(const std::optional<ChatBox>& box, const QList<ChatMessage>& messages,
                                           const ChatWidgetStyle& style)
{
    if (!box)
        return transparentChat();
    QImage picture(box->visible.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return transparentChat();
    picture.fill(Qt::transparent);
    if (!messages.isEmpty()) {
        QPainter painter(&picture);
        painter.translate(box->whole.topLeft() - box->visible.topLeft());
        ChatWidgetScreenObject::drawLines(messages, style, painter, box->whole.width(), box->whole.height());
    }
    return SourceLayer::Content::stillCovering(std::move(picture),
                                               QRectF(box->visible.topLeft() - box->whole.topLeft(), box->visible.size()));
}

void SceneEngine::refreshChatLayers()
{
    struct Target {
        LiveFormat format;
        QUuid source;
        std::weak_ptr<SourceLayer> layer;
        std::optional<ChatBox> box;
    };
    std::vector<Target> targets;
    const LiveScene& scene = activeScene();
    for (const auto& [format, stage] : m_stages) {
        for (const LiveSource& source : scene.sources) {
            if (source.kind != LiveSource::Kind::chat)
                continue;
            if (const std::shared_ptr<SourceLayer> layer = stage->layers.value(source.id))
                targets.push_back({format, source.id, layer, chatBox(source, format, stage->canvas)});
        }
    }
    if (targets.empty())
        return;
    if (!m_chatDraws)
        m_chatDraws = std::make_unique<ChatDrawQueue>(this);
    // The draw works on copies only; what it hands back runs here, on the
    // main thread, and only while the engine exists.
    const quint64 serial = ++m_chatRequested;
    m_chatDraws->submit([this, serial, targets = std::move(targets), messages = visibleChatMessages(),
                         style = m_chatStyle]() -> std::function<void()> {
        std::vector<SourceLayer::Content> pictures;
        pictures.reserve(targets.size());
        for (const Target& target : targets)
            pictures.push_back(drawChat(target.box, messages, style));
        return [this, serial, targets, pictures = std::move(pictures)]() mutable {
            // Draws finish in the order they were asked for; one that comes
            // after a newer picture is dropped all the same.
            if (serial <= m_chatShown)
                return;
            m_chatShown = serial;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                const auto stage = m_stages.find(targets[i].format);
                if (stage == m_stages.end())
                    continue;
                const std::shared_ptr<SceneStage>& shown = stage->second;
                // A layer taken down since the draw began gets nothing.
                const std::shared_ptr<SourceLayer> layer = shown->layers.value(targets[i].source);
                if (!layer || layer != targets[i].layer.lock())
                    continue;
                try {
                    shown->mixer->screenActor().post(
                        [layer, container = shown->container, content = std::move(pictures[i])]() mutable {
                            layer->setContent(std::move(content));
                            container->invalidateLayout();
                        });
                } catch (const std::exception&) {
                    // The screen actor is shutting down.
                }
            }
        };
    });
}

void SceneEngine::runChatTicker()
{
    // On a timer of the engine's own, so that no wait outlives it.
    auto* ticker = new QTimer(this);
    ticker->setInterval(std::chrono::seconds(1));
    connect(ticker, &QTimer::timeout, this, [this, ticker] {
        refreshChatLayers();
        if (visibleChatMessages().isEmpty()) {
            m_chatTicker = false;
            ticker->stop();
            ticker->deleteLater();
        }
    });
    ticker->start();
}

} // namespace olvo
