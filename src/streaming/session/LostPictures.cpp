/*
 * Keeps one total of lost pictures from running counters. sample() and leave() update the counts
 * per mixer and per output, and both end in sum(), which adds them up afresh.
 */
#include "streaming/session/LostPictures.h"

#include <algorithm>

namespace olvo {

void LostPictures::reset()
{
    *this = LostPictures();
}

void LostPictures::sample(const QUuid& output, const void* mixer, int64_t mixerDropped, int64_t ownDropped)
{
    if (mixer) {
        // First seen at 40, a mixer adds 0; at 55 it adds 15. Restarted and reading 5, its `first`
        // becomes 40 - 50 = -10, so it still adds 15.
        auto [count, isNew] = m_mixers.try_emplace(mixer, MixerCount{mixerDropped, mixerDropped});
        // A mixer started again counts on from its new start.
        if (mixerDropped < count->second.latest)
            count->second.first -= count->second.latest - mixerDropped;
        count->second.latest = mixerDropped;
    }
    int64_t& own = m_outputs[output];
    own = std::max(own, ownDropped);
    sum();
}

void LostPictures::leave(const QUuid& output)
{
    if (auto found = m_outputs.find(output); found != m_outputs.end()) {
        m_left += found->second;
        m_outputs.erase(found);
    }
    sum();
}

void LostPictures::sum()
{
    int64_t total = m_left;
    for (const auto& [mixer, count] : m_mixers)
        total += count.latest - count.first;
    for (const auto& [output, own] : m_outputs)
        total += own;
    m_total = std::max(m_total, total);
}

} // namespace olvo
