#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/ChatWidgetStyle.h"
#include "streaming/chat/TwitchChatClient.h"
#include "streaming/chat/YouTubeChatClient.h"
#include "streaming/control/StreamDestination.h"

#include <QList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace olvo {

class ChatWidgetScreenObject;
class Screen;
class ScreenActor;

// Runs the chat client of the live destination and keeps the chat widget
// fed: the messages a client reads are handed to `onMessages` and kept in a
// buffer of the newest 4 × visibleLines messages, which the widget is given
// whole after each delivery; once a second the widget drops the messages
// that have expired.
//
// Messages do not hop one by one: what the client reads waits in an inbox
// that keeps only the newest ChatMessage::newestKept (older ones of a flood
// could never be shown), and is delivered at most once per delivery
// interval, in one batch. However fast a server sends, the screen actor and
// the listener see a few batches a second.
//
// It belongs to the screen actor: every operation is called there, and the
// deliveries and the prune ticks hop there (each holding the composer
// weakly, so a composer that is gone drops them). Make it with
// std::make_shared.
class ChatOverlayComposer : public std::enable_shared_from_this<ChatOverlayComposer> {
public:
    struct Options {
        TwitchChatClient::Settings twitch;
        YouTubeChatClient::Settings youtube;
        // The time between two prunes, in milliseconds.
        int pruneIntervalMs = 1000;
        // The least time between two deliveries of messages, in milliseconds.
        int deliveryIntervalMs = 250;
    };

    ChatOverlayComposer();
    explicit ChatOverlayComposer(Options options);
    ~ChatOverlayComposer();

    ChatOverlayComposer(const ChatOverlayComposer&) = delete;
    ChatOverlayComposer& operator=(const ChatOverlayComposer&) = delete;

    // Told of every delivered message, a batch at a time (oldest first),
    // before the buffer is trimmed, on the screen actor. Set once, before the
    // first start.
    std::function<void(const QList<ChatMessage>&)> onMessages;

    // The widget, made on first use (top left on its screen, the default
    // style, no messages) and kept for the composer's life.
    ChatWidgetScreenObject& widget();
    std::shared_ptr<ChatWidgetScreenObject> widgetPointer();
    // The widget when it was made already; null otherwise.
    const std::shared_ptr<ChatWidgetScreenObject>& existingWidget() const { return m_widget; }

    // Restarts the chat for `destination`: ends the client that runs, empties
    // the buffer and the widget, starts the client its platform needs (a
    // Twitch channel, or a YouTube key and video id, none of them empty; no
    // client for any other platform), a new prune loop, and puts the widget
    // on `screen` or takes it off as `attached` says. `actor` is the screen
    // actor this runs on, where messages and prunes are sent.
    void start(const StreamDestination& destination, Screen& screen, bool attached,
               const std::shared_ptr<ScreenActor>& actor);
    // Ends the chat: the client, the prune loop, the buffer and the widget's
    // messages (no widget is made here); takes the widget off `screen`.
    void stop(Screen& screen);
    // Puts the widget on `screen` (once) or takes it off; a screen that
    // refuses the widget (it has a parent already) is let be.
    void setAttached(bool attached, Screen& screen);
    // The widget's style; a different one redraws it.
    void applyStyle(const ChatWidgetStyle& style);

    // Messages from a client, oldest first (on the screen actor).
    void appendChatMessages(const QList<ChatMessage>& messages);
    void appendChatMessage(const ChatMessage& message) { appendChatMessages({message}); }

    // Messages a client read that were dropped unseen, older ones of a
    // flood, since the last start.
    qint64 droppedMessages() const;

    const QList<ChatMessage>& messages() const { return m_messages; }
    bool isAttached() const { return m_isAttached; }
    bool hasTwitchClient() const { return m_twitch != nullptr; }
    bool hasYouTubeClient() const { return m_youtube != nullptr; }
    bool isPruning() const { return m_pruneLoop != nullptr; }

private:
    class Inbox;
    class PruneLoop;

    void stopClients();
    void startPruneLoop(const std::shared_ptr<ScreenActor>& actor);
    // Puts a client's messages in the inbox.
    ChatMessageHandler forwarder();
    // Delivers what waits in the inbox (on the screen actor).
    void deliver();

    Options m_options;
    std::shared_ptr<ChatWidgetScreenObject> m_widget;
    std::unique_ptr<TwitchChatClient> m_twitch;
    std::unique_ptr<YouTubeChatClient> m_youtube;
    QList<ChatMessage> m_messages;
    bool m_isAttached = false;
    std::shared_ptr<Inbox> m_inbox;
    std::unique_ptr<PruneLoop> m_pruneLoop;
};

} // namespace olvo
