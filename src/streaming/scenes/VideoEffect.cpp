#include "streaming/scenes/VideoEffect.h"

#include <algorithm>

namespace olvo {

QImage VideoEffect::applyOnce(const QImage& frame, const std::shared_ptr<const void>& feed, std::uint64_t serial)
{
    std::lock_guard lock(m_madeLock);
    // A feed that is gone takes its picture with it (a new one may be made
    // where it was).
    std::erase_if(m_made, [](const Made& made) { return made.feed.expired(); });
    const auto found = std::find_if(m_made.begin(), m_made.end(), [&](const Made& made) {
        return !made.feed.owner_before(feed) && !feed.owner_before(made.feed);
    });
    Made entry;
    if (found != m_made.end()) {
        entry = std::move(*found);
        m_made.erase(found);
        if (entry.serial == serial && !entry.picture.isNull()) {
            QImage picture = entry.picture;
            m_made.push_back(std::move(entry));
            return picture;
        }
    } else if (m_made.size() >= keptFeeds) {
        m_made.erase(m_made.begin());
    }
    QImage picture = apply(frame);
    // The frame's own pixels belong to its feed's buffer, which is reused:
    // a picture that is the frame itself is not kept.
    const bool own = picture.constBits() != frame.constBits();
    m_made.push_back({feed, serial, own ? picture : QImage()});
    return picture;
}

} // namespace olvo
