#pragma once

#include "platform/gpu/GlRenderTarget.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace olvo {

// Render targets of the current context kept for reuse, found by size. A
// target handed out is the caller's until its last shared pointer goes; then
// it is idle and the next acquire of its size takes it again. Two acquires in
// a row give two different targets (as a pass that reads the previous pass's
// picture needs). Used on the render thread only.
class RenderTargetPool {
public:
    // An idle target of this size, or a new one. Throws as GlRenderTarget.
    std::shared_ptr<GlRenderTarget> acquire(int width, int height);

    // Drops the idle targets (for example after the frame size changed).
    void releaseIdle();

    std::size_t count() const { return m_targets.size(); }
    std::size_t idleCount() const;

private:
    std::vector<std::shared_ptr<GlRenderTarget>> m_targets;
};

} // namespace olvo
