#include "platform/livekit/PacketInterleaver.h"

namespace olvo::livekit_detail {

PacketInterleaver::PacketInterleaver(int64_t maxWaitMicros)
    : m_maxWait(maxWaitMicros)
{
}

void PacketInterleaver::push(EncodedPacket packet, std::vector<EncodedPacket>& out)
{
    const bool video = packet.kind == EncodedPacket::Kind::video;
    if (!m_started) {
        if (!video) {
            m_audio.push_back(std::move(packet));
            // Held for the first picture, but not without end.
            while (m_audio.back().dtsMicros - m_audio.front().dtsMicros > m_maxWait)
                m_audio.pop_front();
            return;
        }
        if (!packet.keyFrame)
            return; // a viewer could not start here
        m_started = true;
        while (!m_audio.empty() && m_audio.front().dtsMicros < packet.dtsMicros)
            m_audio.pop_front();
    }
    (video ? m_video : m_audio).push_back(std::move(packet));
    release(out);
}

void PacketInterleaver::drain(std::vector<EncodedPacket>& out)
{
    if (!m_started) {
        m_audio.clear();
        return;
    }
    while (!m_video.empty() || !m_audio.empty()) {
        const bool video = m_audio.empty()
            || (!m_video.empty() && m_video.front().dtsMicros <= m_audio.front().dtsMicros);
        std::deque<EncodedPacket>& queue = video ? m_video : m_audio;
        out.push_back(std::move(queue.front()));
        queue.pop_front();
    }
}

void PacketInterleaver::release(std::vector<EncodedPacket>& out)
{
    auto take = [&](std::deque<EncodedPacket>& queue) {
        out.push_back(std::move(queue.front()));
        queue.pop_front();
    };
    while (!m_video.empty() && !m_audio.empty())
        take(m_video.front().dtsMicros <= m_audio.front().dtsMicros ? m_video : m_audio);
    // One track has nothing: the other goes on once it has waited long enough.
    for (auto* queue : {&m_video, &m_audio}) {
        while (!queue->empty() && queue->back().dtsMicros - queue->front().dtsMicros >= m_maxWait)
            take(*queue);
    }
}

} // namespace olvo::livekit_detail
