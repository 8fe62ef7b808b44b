/*
 * Lets one consumer at a time have large decoders open, with all state under one mutex. enter()
 * queues a caller until its consumer may hold the gate, closing an idle holder's decoders if need
 * be. Each enter() is paired with a leave(), which counts the read out and wakes the waiters;
 * withdraw() drops a member whose decoder closes for another reason.
 */
#include "platform/media/LargeDecoderGate.h"

#include <algorithm>
#include <optional>

namespace olvo::media_detail {

LargeDecoderGate& LargeDecoderGate::instance()
{
    static LargeDecoderGate gate;
    return gate;
}

namespace {

// How long the holder's readers must have read nothing before a background
// consumer closes their decoders: a paused preview fills what it holds
// around its playhead first.
constexpr std::chrono::milliseconds backgroundGrace{1000};

} // namespace

// Needs the lock held. With background B1, B2 and then foreground F queued, F may go, B1 waits for
// F, and B2 waits for both.
bool LargeDecoderGate::othersAhead(const void* consumer, bool background) const
{
    // A foreground consumer waits for those in the foreground before it; a
    // background one for every foreground one and the background ones
    // before it.
    bool passedSelf = false;
    for (const void* waiting : m_queue) {
        if (waiting == consumer) {
            if (!background)
                return false;
            passedSelf = true;
            continue;
        }
        if (!m_waiting.at(waiting).inBackground || (background && !passedSelf))
            return true;
    }
    return false;
}

// Called only when no read is running. The callbacks run under the gate's non-recursive mutex, so
// they must not call back into the gate.
void LargeDecoderGate::closeHolders()
{
    for (auto& [member, close] : m_open)
        close();
    m_open.clear();
    m_holder = nullptr;
}

void LargeDecoderGate::releaseWhenIdle()
{
    if (m_reading == 0)
        m_idleSince = std::chrono::steady_clock::now();
    if (m_open.empty() && m_reading == 0)
        m_holder = nullptr;
    // Wakes all, since each waiter tests a different condition and the one woken alone might not
    // be the one able to go.
    m_turn.notify_all();
}

void LargeDecoderGate::enter(const void* consumer, const void* member, const std::function<void()>& close,
                             bool background)
{
    std::unique_lock lock(m_mutex);
    bool counted = false;
    for (;;) {
        std::optional<std::chrono::steady_clock::time_point> until;
        if (!othersAhead(consumer, background)) {
            if (!m_holder || m_holder == consumer)
                break;
            if (m_reading == 0) {
                // A background consumer takes over at once only from a background holder. If a
                // foreground holder's last read ended at 5.0 s, it waits until 6.0 s.
                if (!background || m_holderInBackground
                    || std::chrono::steady_clock::now() >= m_idleSince + backgroundGrace) {
                    closeHolders();
                    continue;
                }
                until = m_idleSince + backgroundGrace;
            }
        }
        // Each waiting call counts once, however often it wakes, and its consumer stands in the
        // queue once.
        if (!counted) {
            Waiting& waiting = m_waiting[consumer];
            if (waiting.members++ == 0) {
                m_queue.push_back(consumer);
                waiting.inBackground = background;
            }
            counted = true;
        }
        if (until)
            m_turn.wait_until(lock, *until);
        else
            m_turn.wait(lock);
    }
    // The consumer keeps its place until its last waiting member is through, so its readers pass
    // together.
    if (counted && --m_waiting[consumer].members == 0) {
        m_waiting.erase(consumer);
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), consumer));
        m_turn.notify_all(); // the next in line may be able to go
    }
    m_holder = consumer;
    m_holderInBackground = background;
    ++m_reading;
    m_open.try_emplace(member, close);
}

void LargeDecoderGate::leave(const void* member, bool open)
{
    std::lock_guard lock(m_mutex);
    --m_reading;
    if (!open)
        m_open.erase(member);
    releaseWhenIdle();
}

void LargeDecoderGate::withdraw(const void* member, const std::function<void()>& close)
{
    std::lock_guard lock(m_mutex);
    close();
    // m_reading stays as it is, because only leave() ends a read.
    m_open.erase(member);
    releaseWhenIdle();
}

bool LargeDecoderGate::othersWait(const void* consumer) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_queue.begin(), m_queue.end(), [this, consumer](const void* waiting) {
        return waiting != consumer && !m_waiting.at(waiting).inBackground;
    });
}

int LargeDecoderGate::openMembers() const
{
    std::lock_guard lock(m_mutex);
    return int(m_open.size());
}

} // namespace olvo::media_detail
