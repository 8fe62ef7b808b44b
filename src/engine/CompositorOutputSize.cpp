#include "engine/CompositorOutputSize.h"

#include <algorithm>
#include <cmath>

namespace olvo {

void CompositorOutputSize::setBound(QSize devicePixels)
{
    const std::uint64_t width = std::uint64_t(std::max(0, devicePixels.width()));
    const std::uint64_t height = std::uint64_t(std::max(0, devicePixels.height()));
    m_bound.store(width << 32 | height, std::memory_order_relaxed);
}

QSize CompositorOutputSize::bound() const
{
    const std::uint64_t packed = m_bound.load(std::memory_order_relaxed);
    return {int(packed >> 32), int(packed & 0xFFFFFFFFU)};
}

QSize CompositorOutputSize::fitted(QSize renderSize, QSize bound)
{
    if (bound.isEmpty() || renderSize.isEmpty())
        return renderSize;
    const double scale = std::min({1.0, double(bound.width()) / renderSize.width(),
                                   double(bound.height()) / renderSize.height()});
    if (scale >= 1)
        return renderSize;
    return {std::max(1, int(std::lround(renderSize.width() * scale))),
            std::max(1, int(std::lround(renderSize.height() * scale)))};
}

double CompositorOutputSize::scaleOf(QSize renderSize, QSize outputSize)
{
    if (renderSize.isEmpty() || outputSize.isEmpty() || outputSize == renderSize)
        return 1;
    return std::min(double(outputSize.width()) / renderSize.width(), double(outputSize.height()) / renderSize.height());
}

} // namespace olvo
