/*
 * Holds formats and packets in order between the encoders and the connection, limited by bytes and
 * by seconds of media. Admission is decided in push under the lock: video that does not fit starts
 * a drop that lasts until a key frame fits, while audio may use some extra bytes. An item's size
 * is added on entry and taken off in pop, so the byte count matches what waits.
 */
#include "platform/rtmp/RtmpSendQueue.h"

#include <algorithm>

namespace olvo {

RtmpSendQueue::RtmpSendQueue(Limits limits)
    : m_limits(limits)
{
}

int64_t RtmpSendQueue::sizeOf(const Item& item)
{
    if (const auto* packet = std::get_if<EncodedPacket>(&item))
        return packet->data.size();
    const auto& format = std::get<StreamFormat>(item);
    return format.avcDecoderConfiguration.size() + format.audioSpecificConfig.size();
}

double RtmpSendQueue::spanSeconds(int64_t newestDts) const
{
    // Measures from the oldest queued packet and skips formats, which are not packets: 1,000,000
    // to 3,500,000 gives 2.5 seconds. Callers hold the lock.
    for (const Item& item : m_items) {
        if (const auto* packet = std::get_if<EncodedPacket>(&item))
            return std::max<double>(0, double(newestDts - packet->dtsMicros) / 1e6);
    }
    return 0;
}

void RtmpSendQueue::pushFormat(const StreamFormat& format)
{
    std::lock_guard guard(m_lock);
    if (m_closed)
        return;
    m_items.emplace_back(format);
    m_bytes += sizeOf(m_items.back());
    // The frames after a new decoder configuration start at a key frame.
    m_waitForKeyFrame = true;
}

bool RtmpSendQueue::push(EncodedPacket packet)
{
    std::lock_guard guard(m_lock);
    if (m_closed)
        return false;
    const int64_t size = packet.data.size();
    const bool overTime = spanSeconds(packet.dtsMicros) > m_limits.maxSeconds;
    if (packet.kind == EncodedPacket::Kind::video) {
        const bool fits = !overTime && m_bytes + size <= m_limits.maxBytes;
        // With maxBytes at 1000 and 900 queued, a 200-byte frame is refused; a 50-byte frame after
        // it would fit but is refused too unless it is a key frame, as it may build on the lost
        // one.
        if (!fits || (m_dropping && !packet.keyFrame)) {
            ++m_dropped;
            m_dropping = true;
            return false;
        }
        if (m_waitForKeyFrame && !packet.keyFrame)
            return false; // nothing it refers to was sent: the stream starts at a key frame
        m_dropping = false;
        m_waitForKeyFrame = false;
    } else if (overTime || m_bytes + size > m_limits.maxBytes + m_limits.audioReserveBytes) {
        // Lost audio starts no drop and is not counted in m_dropped.
        return false;
    }
    m_bytes += size;
    m_items.emplace_back(std::move(packet));
    return true;
}

std::optional<RtmpSendQueue::Item> RtmpSendQueue::pop()
{
    std::lock_guard guard(m_lock);
    if (m_items.empty())
        return std::nullopt;
    Item item = std::move(m_items.front());
    m_items.pop_front();
    m_bytes -= sizeOf(item);
    return item;
}

void RtmpSendQueue::close()
{
    std::lock_guard guard(m_lock);
    m_closed = true;
    // The dropped and sent totals stay, so health still reports them after closing.
    m_items.clear();
    m_bytes = 0;
}

bool RtmpSendQueue::isClosed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

TransportHealth RtmpSendQueue::health() const
{
    std::lock_guard guard(m_lock);
    TransportHealth health;
    health.queuedBytes = m_bytes;
    health.droppedFrames = m_dropped;
    health.sentBytes = m_sent;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (const auto* packet = std::get_if<EncodedPacket>(&*it)) {
            health.queuedSeconds = spanSeconds(packet->dtsMicros);
            break;
        }
    }
    return health;
}

void RtmpSendQueue::addSentBytes(int64_t bytes)
{
    std::lock_guard guard(m_lock);
    m_sent += bytes;
}

} // namespace olvo
