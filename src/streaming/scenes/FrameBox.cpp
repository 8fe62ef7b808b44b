#include "streaming/scenes/FrameBox.h"

namespace olvo {

void FrameBox::put(std::shared_ptr<const BgraImage> frame)
{
    // The frame it replaces is released after the lock.
    std::lock_guard lock(m_lock);
    m_buffer.swap(frame);
    ++m_serial;
}

FrameBox::Contents FrameBox::read() const
{
    std::lock_guard lock(m_lock);
    return {m_buffer, m_serial};
}

} // namespace olvo
