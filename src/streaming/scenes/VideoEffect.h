#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace olvo {

// A per-frame filter for the camera frames of a scene (the beauty effect).
// Called on the screen actor with each new raw frame, before the frame is
// mirrored or scaled; returns the filtered frame (the same size or not).
class VideoEffect {
public:
    virtual ~VideoEffect() = default;
    virtual QImage apply(const QImage& frame) = 0;

    // apply() once per frame of a feed: a frame is named by its feed (the
    // feed's frame box) and its serial there, and the stages
    // that show the same frame get the picture the first of them made. The
    // last pictures of a few feeds are kept. Any thread; a second caller
    // asking for the frame under way waits for it.
    QImage applyOnce(const QImage& frame, const std::shared_ptr<const void>& feed, std::uint64_t serial);

private:
    struct Made {
        std::weak_ptr<const void> feed;
        std::uint64_t serial = 0;
        QImage picture;
    };
    static constexpr std::size_t keptFeeds = 4;

    std::mutex m_madeLock;
    std::vector<Made> m_made; // the most recently used last
};

} // namespace olvo
