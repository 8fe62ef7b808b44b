/*
 * Carries chat messages from the clients' threads to the chat widget on the screen actor. A
 * client's handler adds to the shared Inbox, the PruneLoop thread wakes and posts deliver() to the
 * actor, and deliver() takes the whole batch and hands it to appendChatMessages(), which trims the
 * history and updates the widget. The same thread posts the regular prunes. The inbox outlives
 * each loop, so start() and stop() silence the clients before they clear it.
 */
#include "streaming/chat/ChatOverlayComposer.h"

#include "streaming/chat/ChatWidgetScreenObject.h"
#include "platform/livekit/MixerError.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace olvo {

// What the clients read and the screen actor has not taken yet: the newest
// ChatMessage::newestKept messages at most. The clients add on their own
// threads; the loop below and the screen actor take.
class ChatOverlayComposer::Inbox {
public:
    void add(const ChatMessage& message)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending.append(message);
            if (m_pending.size() > ChatMessage::newestKept) {
                m_pending.removeFirst();
                ++m_dropped;
            }
            // Only the step from empty to one message has to wake the loop: later ones join a
            // batch that is already scheduled or already posted.
            if (m_pending.size() > 1)
                return; // the loop knows already
        }
        m_wake.notify_all();
    }

    QList<ChatMessage> take()
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the same lock that empties the list: the next message then finds an empty
        // inbox and wakes the loop, which may post again. Left set, it would hold back all later
        // deliveries.
        m_deliveryPosted = false;
        return std::exchange(m_pending, {});
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
        m_dropped = 0;
    }

    qint64 dropped() const
    {
        std::lock_guard lock(m_mutex);
        return m_dropped;
    }

private:
    friend class PruneLoop;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<ChatMessage> m_pending;
    qint64 m_dropped = 0;
    bool m_deliveryPosted = false; // a delivery waits on the screen actor
    bool m_cancelled = false;      // the loop is to end
};

// A small thread that sends the screen actor a prune of the widget once per
// prune interval, and a delivery of the inbox when messages wait, at most
// once per delivery interval; each holds the composer weakly. It ends (and
// is joined) when the loop is dropped.
class ChatOverlayComposer::PruneLoop {
public:
    // A prune interval below 1 ms is raised to 1 so that the loop cannot spin; a delivery interval
    // of 0 is allowed and posts as soon as messages wait.
    PruneLoop(std::weak_ptr<ChatOverlayComposer> composer, std::weak_ptr<ScreenActor> actor,
              std::shared_ptr<Inbox> inbox, const Options& options)
        : m_inbox(std::move(inbox))
        , m_thread([this, composer = std::move(composer), actor = std::move(actor),
                    prune = std::chrono::milliseconds(std::max(1, options.pruneIntervalMs)),
                    delivery = std::chrono::milliseconds(std::max(0, options.deliveryIntervalMs))] {
            run(composer, actor, prune, delivery);
        })
    {
    }

    ~PruneLoop()
    {
        {
            // Set under the mutex, so the loop cannot miss it between testing its condition and
            // falling asleep. The lock is let go before the join because run() needs it to finish.
            std::lock_guard lock(m_inbox->m_mutex);
            m_inbox->m_cancelled = true;
        }
        m_inbox->m_wake.notify_all();
        m_thread.join();
        std::lock_guard lock(m_inbox->m_mutex);
        // The next loop shares this inbox and would end at once if the flag stayed set. A posted
        // flag left by a failed post is cleared too.
        m_inbox->m_cancelled = false;
        m_inbox->m_deliveryPosted = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    void run(const std::weak_ptr<ChatOverlayComposer>& composer, const std::weak_ptr<ScreenActor>& actor,
             Clock::duration pruneInterval, Clock::duration deliveryInterval)
    {
        Inbox& inbox = *m_inbox;
        Clock::time_point nextPrune = Clock::now() + pruneInterval;
        Clock::time_point nextDelivery = Clock::now();
        std::unique_lock lock(inbox.m_mutex);
        while (!inbox.m_cancelled) {
            const Clock::time_point now = Clock::now();
            const bool waiting = !inbox.m_pending.isEmpty() && !inbox.m_deliveryPosted;
            if (waiting && now >= nextDelivery) {
                // Set before posting, since the actor may run take() before post() returns;
                // setting it afterwards would undo take()'s reset and stall deliveries. The lock
                // is released because take() needs the same mutex.
                inbox.m_deliveryPosted = true;
                nextDelivery = now + deliveryInterval;
                lock.unlock();
                const bool posted = post(actor, [composer] {
                    if (std::shared_ptr<ChatOverlayComposer> self = composer.lock())
                        self->deliver();
                });
                lock.lock();
                if (!posted)
                    return;
                continue;
            }
            if (now >= nextPrune) {
                // Counted from now rather than from the missed time, so a late wake-up gives one
                // prune and not a burst.
                nextPrune = now + pruneInterval;
                lock.unlock();
                const bool posted = !composer.expired() && post(actor, [composer] {
                    if (std::shared_ptr<ChatOverlayComposer> self = composer.lock()) {
                        if (self->m_widget)
                            self->m_widget->pruneExpiredMessages();
                    }
                });
                lock.lock();
                if (!posted)
                    return;
                continue;
            }
            // With a 100 ms delivery interval and a delivery at 0, a message at 30 ms wakes the
            // loop, which then sleeps until 100 ms or an earlier prune. While it waits for that
            // time, further messages do not wake it.
            inbox.m_wake.wait_until(lock, waiting ? std::min(nextPrune, nextDelivery) : nextPrune, [&] {
                return inbox.m_cancelled || (!waiting && !inbox.m_pending.isEmpty() && !inbox.m_deliveryPosted);
            });
        }
    }

    // False when the actor is gone or refuses the job; either way the loop ends, as nothing could
    // be delivered any more.
    template <typename Job>
    static bool post(const std::weak_ptr<ScreenActor>& actor, Job job)
    {
        std::shared_ptr<ScreenActor> target = actor.lock();
        if (!target)
            return false;
        try {
            target->post(std::move(job));
            return true;
        } catch (const std::exception&) {
            return false; // the actor is shutting down
        }
    }

    std::shared_ptr<Inbox> m_inbox;
    std::thread m_thread; // last: starts once the rest is made
};

ChatOverlayComposer::ChatOverlayComposer()
    : ChatOverlayComposer(Options {})
{
}

ChatOverlayComposer::ChatOverlayComposer(Options options)
    : m_options(std::move(options))
    , m_inbox(std::make_shared<Inbox>())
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

// The handler holds the inbox and not the composer, so client threads touch only state guarded by
// the inbox's mutex.
ChatMessageHandler ChatOverlayComposer::forwarder()
{
    return [inbox = m_inbox](const ChatMessage& message) { inbox->add(message); };
}

void ChatOverlayComposer::deliver()
{
    const QList<ChatMessage> arrived = m_inbox->take();
    if (!arrived.isEmpty())
        appendChatMessages(arrived);
}

qint64 ChatOverlayComposer::droppedMessages() const
{
    return m_inbox->dropped();
}

void ChatOverlayComposer::start(const StreamDestination& destination, Screen& screen, bool attached,
                                const std::shared_ptr<ScreenActor>& actor)
{
    // Clients stop before the inbox is cleared; otherwise a late message of the previous stream
    // could land in the new one.
    stopClients();
    m_inbox->clear();
    m_messages.clear();
    ChatWidgetScreenObject& chat = widget();
    chat.messages().clear();
    chat.invalidateLayout();

    switch (destination.platform) {
    case StreamDestination::Platform::youtube:
        if (!destination.youtubeAPIKey.isEmpty() && !destination.youtubeVideoID.isEmpty()) {
            m_youtube = std::make_unique<YouTubeChatClient>(destination.youtubeAPIKey, destination.youtubeVideoID,
                                                            m_options.youtube);
            m_youtube->setOnMessage(forwarder());
            m_youtube->start();
        }
        break;
    case StreamDestination::Platform::twitch:
        if (!destination.twitchChannel.isEmpty()) {
            m_twitch = std::make_unique<TwitchChatClient>(destination.twitchChannel, m_options.twitch);
            m_twitch->setOnMessage(forwarder());
            m_twitch->connect();
        }
        break;
    case StreamDestination::Platform::facebook:
    case StreamDestination::Platform::kick:
    case StreamDestination::Platform::custom:
        break;
    }

    // Messages read before the loop exists are not lost: it looks at the inbox before its first
    // sleep.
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
    // The old loop must be gone before the new one is made: both use the same inbox flags, and the
    // old destructor's cancel would end the new loop as well.
    m_pruneLoop.reset();
    m_pruneLoop = std::make_unique<PruneLoop>(weak_from_this(), actor, m_inbox, m_options);
}

void ChatOverlayComposer::appendChatMessages(const QList<ChatMessage>& messages)
{
    if (messages.isEmpty())
        return;
    if (onMessages)
        onMessages(messages);
    // A notice is for the streamer's own list: the stream's viewers never see it.
    m_messages.append(ChatMessage::viewersOf(messages));
    const qint64 lines = m_widget ? m_widget->style().visibleLines : 5;
    // Four messages are kept per visible line: 5 lines keep 20, so 18 held plus 7 new drop the 5
    // oldest. Capping the lines at 2^40 keeps the product from overflowing; zero or fewer lines
    // keep none.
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
    // Acts only on a change of state, so repeated calls neither add nor remove the widget twice.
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
    // With clients and loop stopped first, nothing refills what is cleared below; a delivery
    // already posted finds an empty inbox and does nothing. The widget itself stays, with its
    // style, for the next start.
    stopClients();
    m_pruneLoop.reset();
    m_inbox->clear();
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
    // A copy, so that the comparison below still sees the former style after setStyle(). Fewer
    // visible lines shorten m_messages only at the next append.
    const ChatWidgetStyle old = chat.style();
    chat.setStyle(style);
    if (!(style == old))
        chat.invalidateLayout();
}

} // namespace olvo
