#include "platform/livekit/PacketInterleaver.h"

#include <algorithm>

namespace olvo::livekit_detail {

PacketInterleaver::PacketInterleaver(int64_t maxWaitMicros, int64_t maxHoldMicros)
    : m_maxWait(maxWaitMicros)
    , m_maxHold(maxHoldMicros)
{
}

void PacketInterleaver::expect(EncodedPacket::Kind kind, int64_t dtsMicros)
{
    Track& track = kind == EncodedPacket::Kind::video ? m_video : m_audio;
    track.in = std::max(track.in, dtsMicros);
}

void PacketInterleaver::push(EncodedPacket packet, std::vector<EncodedPacket>& out)
{
    const bool video = packet.kind == EncodedPacket::Kind::video;
    Track& track = video ? m_video : m_audio;
    track.out = std::max(track.out, packet.dtsMicros);
    if (!m_started) {
        if (!video) {
            std::deque<EncodedPacket>& audio = m_audio.queue;
            audio.push_back(std::move(packet));
            // Held for the first picture (an encoder that looks ahead hands
            // it over seconds later at a low frame rate), but not without end.
            while (audio.back().dtsMicros - audio.front().dtsMicros > m_maxHold)
                audio.pop_front();
            return;
        }
        if (!packet.keyFrame)
            return; // a viewer could not start here
        m_started = true;
        while (!m_audio.queue.empty() && m_audio.queue.front().dtsMicros < packet.dtsMicros)
            m_audio.queue.pop_front();
    }
    track.queue.push_back(std::move(packet));
    release(out);
}

void PacketInterleaver::drain(std::vector<EncodedPacket>& out)
{
    if (!m_started) {
        m_audio.queue.clear();
        return;
    }
    std::deque<EncodedPacket>& video = m_video.queue;
    std::deque<EncodedPacket>& audio = m_audio.queue;
    while (!video.empty() || !audio.empty()) {
        const bool takeVideo = audio.empty() || (!video.empty() && video.front().dtsMicros <= audio.front().dtsMicros);
        std::deque<EncodedPacket>& queue = takeVideo ? video : audio;
        out.push_back(std::move(queue.front()));
        queue.pop_front();
    }
}

void PacketInterleaver::release(std::vector<EncodedPacket>& out)
{
    std::deque<EncodedPacket>& video = m_video.queue;
    std::deque<EncodedPacket>& audio = m_audio.queue;
    while (!video.empty() && !audio.empty()) {
        std::deque<EncodedPacket>& queue = video.front().dtsMicros <= audio.front().dtsMicros ? video : audio;
        out.push_back(std::move(queue.front()));
        queue.pop_front();
    }
    releaseAlone(m_video, m_audio, out);
    releaseAlone(m_audio, m_video, out);
}

void PacketInterleaver::releaseAlone(Track& track, const Track& other, std::vector<EncodedPacket>& out)
{
    std::deque<EncodedPacket>& queue = track.queue;
    if (queue.empty())
        return;
    // The other track's encoder still holds media and its input keeps up
    // with this track: its packets are on their way. Otherwise it has fallen
    // silent, and this track goes on once it has waited long enough.
    const bool otherToCome = other.in > other.out && queue.back().dtsMicros - other.in < m_maxWait;
    const int64_t wait = otherToCome ? m_maxHold : m_maxWait;
    while (!queue.empty() && queue.back().dtsMicros - queue.front().dtsMicros >= wait) {
        out.push_back(std::move(queue.front()));
        queue.pop_front();
    }
}

} // namespace olvo::livekit_detail
