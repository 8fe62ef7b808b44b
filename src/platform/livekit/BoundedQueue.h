#pragma once

// A queue between a mixer's thread and an encoder's thread (internal to
// platform/livekit): it never grows past its capacity; what does not fit
// is refused at once, so the mixer's thread never waits for the encoder.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace olvo::livekit_detail {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity)
        : m_capacity(capacity)
    {
    }

    bool isFull() const
    {
        std::lock_guard lock(m_lock);
        return m_items.size() >= m_capacity;
    }

    // False when the queue is full or closed: the item is dropped.
    bool push(T item)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_closed || m_items.size() >= m_capacity)
                return false;
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }

    // Waits for the next item; none once the queue is closed and empty.
    std::optional<T> pop()
    {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [this] { return m_closed || !m_items.empty(); });
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    enum class Pending { drop, keep };

    // Refuses later pushes and wakes the consumer, which gets what is still
    // queued (Pending::keep) or nothing more.
    void close(Pending pending = Pending::drop)
    {
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
            if (pending == Pending::drop)
                m_items.clear();
        }
        m_ready.notify_all();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<T> m_items;
    std::size_t m_capacity;
    bool m_closed = false;
};

} // namespace olvo::livekit_detail
