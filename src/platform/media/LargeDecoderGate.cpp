#include "platform/media/LargeDecoderGate.h"

#include <algorithm>

namespace olvo::media_detail {

LargeDecoderGate& LargeDecoderGate::instance()
{
    static LargeDecoderGate gate;
    return gate;
}

bool LargeDecoderGate::othersAhead(const void* consumer) const
{
    return !m_queue.empty() && m_queue.front() != consumer;
}

void LargeDecoderGate::closeHolders()
{
    for (auto& [member, close] : m_open)
        close();
    m_open.clear();
    m_holder = nullptr;
}

void LargeDecoderGate::releaseWhenIdle()
{
    if (m_open.empty() && m_reading == 0)
        m_holder = nullptr;
    m_turn.notify_all();
}

void LargeDecoderGate::enter(const void* consumer, const void* member, const std::function<void()>& close)
{
    std::unique_lock lock(m_mutex);
    bool counted = false;
    for (;;) {
        if (!othersAhead(consumer)) {
            if (!m_holder || m_holder == consumer)
                break;
            if (m_reading == 0) {
                closeHolders();
                continue;
            }
        }
        if (!counted) {
            if (m_waiting[consumer]++ == 0)
                m_queue.push_back(consumer);
            counted = true;
        }
        m_turn.wait(lock);
    }
    if (counted && --m_waiting[consumer] == 0) {
        m_waiting.erase(consumer);
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), consumer));
        m_turn.notify_all(); // the next in line may be able to go
    }
    m_holder = consumer;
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
    m_open.erase(member);
    releaseWhenIdle();
}

bool LargeDecoderGate::othersWait(const void* consumer) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_queue.begin(), m_queue.end(), [consumer](const void* waiting) { return waiting != consumer; });
}

int LargeDecoderGate::openMembers() const
{
    std::lock_guard lock(m_mutex);
    return int(m_open.size());
}

} // namespace olvo::media_detail
