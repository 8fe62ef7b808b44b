/*
 * Keeps lent and idle targets in one vector and tells them apart by their shared-pointer count
 * alone, so a caller gives a target back just by letting go of its pointers.
 */
#include "platform/gpu/RenderTargetPool.h"

#include <algorithm>

namespace olvo {

namespace {

bool isIdle(const std::shared_ptr<GlRenderTarget>& target)
{
    // The one pointer left is the pool's own.
    return target.use_count() == 1;
}

} // namespace

std::shared_ptr<GlRenderTarget> RenderTargetPool::acquire(int width, int height)
{
    for (const auto& target : m_targets) {
        if (isIdle(target) && target->width() == width && target->height() == height)
            return target;
    }
    m_targets.push_back(std::make_shared<GlRenderTarget>(width, height));
    return m_targets.back();
}

void RenderTargetPool::releaseIdle()
{
    std::erase_if(m_targets, isIdle);
}

std::size_t RenderTargetPool::idleCount() const
{
    return std::size_t(std::count_if(m_targets.begin(), m_targets.end(), isIdle));
}

} // namespace olvo
