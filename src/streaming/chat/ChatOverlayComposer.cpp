#include "streaming/chat/ChatOverlayComposer.h"

#include "streaming/chat/ChatWidgetScreenObject.h"
#include "platform/livekit/MixerError.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <chrono>
#include <exception>

namespace olvo {

// The once-a-second prune: a small thread that sends a prune of the widget
// to the screen actor at every tick, holding the composer weakly. It ends
// (and is joined) when the loop is dropped.
class ChatOverlayComposer::PruneLoop {
public:
    PruneLoop(std::weak_ptr<ChatOverlayComposer> composer, std::weak_ptr<ScreenActor> actor, int intervalMs)
        : m_thread([this, composer = std::move(composer), actor = std::move(actor), intervalMs] {
            run(composer, actor, intervalMs);
        })
    {
    }

    ~PruneLoop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void run(const std::weak_ptr<ChatOverlayComposer>& composer, const std::weak_ptr<ScreenActor>& actor,
             int intervalMs)
    {
        std::unique_lock lock(m_mutex);
        while (!m_cancelled) {
            m_wake.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return m_cancelled; });
            if (m_cancelled)
                return;
            std::shared_ptr<ScreenActor> target = actor.lock();
            if (!target || composer.expired())
                return;
            try {
                target->post([composer] {
                    if (std::shared_ptr<ChatOverlayComposer> self = composer.lock()) {
                        if (self->m_widget)
                            self->m_widget->pruneExpiredMessages();
                    }
                });
            } catch (const std::exception&) {
                return; // the actor is shutting down
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::thread m_thread; // last: starts once the rest is made
};

ChatOverlayComposer::ChatOverlayComposer()
    : ChatOverlayComposer(Options {})
{
}

ChatOverlayComposer::ChatOverlayComposer(Options options)
    : m_options(std::move(options))
{
}

ChatOverlayComposer::~ChatOverlayComposer()
{
    m_pruneLoop.reset();
    stopClients();
}

std::shared_ptr<ChatWidgetScreenObject> ChatOverlayComposer::widgetPointer()
{
    if (!m_widget) {
        m_widget = std::make_shared<ChatWidgetScreenObject>();
        m_widget->setVerticalAlignment(VerticalAlignment::top);
        m_widget->setHorizontalAlignment(HorizontalAlignment::left);
    }
    return m_widget;
}

ChatWidgetScreenObject& ChatOverlayComposer::widget()
{
    return *widgetPointer();
}

ChatMessageHandler ChatOverlayComposer::forwarder(const std::shared_ptr<ScreenActor>& actor)
{
    std::weak_ptr<ChatOverlayComposer> composer = weak_from_this();
    std::weak_ptr<ScreenActor> target = actor;
    return [composer, target](const ChatMessage& message) {
        std::shared_ptr<ScreenActor> screenActor = target.lock();
        if (!screenActor)
            return;
        try {
            screenActor->post([composer, message] {
                if (std::shared_ptr<ChatOverlayComposer> self = composer.lock())
                    self->appendChatMessage(message);
            });
        } catch (const std::exception&) {
            // The actor is shutting down: the message has nowhere to go.
        }
    };
}

void ChatOverlayComposer::start(const StreamDestination& destination, Screen& screen, bool attached,
                                const std::shared_ptr<ScreenActor>& actor)
{
    stopClients();
    m_messages.clear();
    ChatWidgetScreenObject& chat = widget();
    chat.messages().clear();
    chat.invalidateLayout();

    switch (destination.platform) {
    case StreamDestination::Platform::youtube:
        if (!destination.youtubeAPIKey.isEmpty() && !destination.youtubeVideoID.isEmpty()) {
            m_youtube = std::make_unique<YouTubeChatClient>(destination.youtubeAPIKey, destination.youtubeVideoID,
                                                            m_options.youtube);
            m_youtube->setOnMessage(forwarder(actor));
            m_youtube->start();
        }
        break;
    case StreamDestination::Platform::twitch:
        if (!destination.twitchChannel.isEmpty()) {
            m_twitch = std::make_unique<TwitchChatClient>(destination.twitchChannel, m_options.twitch);
            m_twitch->setOnMessage(forwarder(actor));
            m_twitch->connect();
        }
        break;
    case StreamDestination::Platform::facebook:
    case StreamDestination::Platform::kick:
    case StreamDestination::Platform::custom:
        break;
    }

    startPruneLoop(actor);
    setAttached(attached, screen);
}

void ChatOverlayComposer::stopClients()
{
    if (m_twitch) {
        m_twitch->disconnect();
        m_twitch.reset();
    }
    if (m_youtube) {
        m_youtube->stop();
        m_youtube.reset();
    }
}

void ChatOverlayComposer::startPruneLoop(const std::shared_ptr<ScreenActor>& actor)
{
    m_pruneLoop.reset();
    m_pruneLoop = std::make_unique<PruneLoop>(weak_from_this(), actor, m_options.pruneIntervalMs);
}

void ChatOverlayComposer::appendChatMessage(const ChatMessage& message)
{
    if (onMessage)
        onMessage(message);
    m_messages.append(message);
    const qint64 lines = m_widget ? m_widget->style().visibleLines : 5;
    const qsizetype bound = lines <= 0 ? 0 : qsizetype(std::min<qint64>(lines, qint64(1) << 40) * 4);
    if (m_messages.size() > bound)
        m_messages.remove(0, m_messages.size() - bound);
    ChatWidgetScreenObject& chat = widget();
    chat.setMessages(m_messages);
    chat.invalidateLayout();
}

void ChatOverlayComposer::setAttached(bool attached, Screen& screen)
{
    std::shared_ptr<ChatWidgetScreenObject> chat = widgetPointer();
    if (attached && !m_isAttached) {
        m_isAttached = true;
        chat->setMessages(m_messages);
        chat->invalidateLayout();
        try {
            screen.addChild(chat);
        } catch (const MixerError&) {
            // It has a parent already: it stays where it is.
        }
    } else if (!attached && m_isAttached) {
        m_isAttached = false;
        screen.removeChild(*chat);
    }
}

void ChatOverlayComposer::stop(Screen& screen)
{
    stopClients();
    m_pruneLoop.reset();
    m_messages.clear();
    if (m_widget) {
        m_widget->messages().clear();
        m_widget->invalidateLayout();
    }
    if (m_isAttached) {
        m_isAttached = false;
        if (m_widget)
            screen.removeChild(*m_widget);
    }
}

void ChatOverlayComposer::applyStyle(const ChatWidgetStyle& style)
{
    ChatWidgetScreenObject& chat = widget();
    const ChatWidgetStyle old = chat.style();
    chat.setStyle(style);
    if (!(style == old))
        chat.invalidateLayout();
}

} // namespace olvo
