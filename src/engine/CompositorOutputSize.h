#pragma once

#include <QSize>

#include <atomic>
#include <cstdint>

namespace olvo {

// The size a compositor composes its frames at when that is not the render
// size: the preview's, which follows the player view. The GUI thread sets
// it; the compositor reads it on its render thread at every frame, so a
// change reaches the next frame rendered. Thread-safe.
class CompositorOutputSize {
public:
    // The size the frames are shown at, in device pixels; an empty size
    // composes at the render size.
    void setBound(QSize devicePixels);
    QSize bound() const;

    // The size a frame of `renderSize` is composed at when it is shown at
    // `bound`: the render size scaled down to fit inside (its shape kept,
    // each side at least 1 pixel), never above the render size; the render
    // size itself for an empty bound.
    static QSize fitted(QSize renderSize, QSize bound);

    // How much smaller a frame composed at `outputSize` is than one of
    // `renderSize`: the factor every length in pixels is scaled by (1 at the
    // render size).
    static double scaleOf(QSize renderSize, QSize outputSize);

private:
    std::atomic<std::uint64_t> m_bound{0}; // width in the high half, height in the low
};

} // namespace olvo
