#include "engine/CompositorError.h"

namespace olvo {

CompositorError::CompositorError(Kind kind)
    : std::runtime_error(description(kind).toStdString())
    , m_kind(kind)
{
}

QString CompositorError::description(Kind kind)
{
    switch (kind) {
    case Kind::noGpuDevice:
        return QStringLiteral("No GPU device is available");
    case Kind::pipelineCreationFailed:
        return QStringLiteral("A render pipeline could not be created");
    case Kind::noRenderContext:
        return QStringLiteral("There is no render context for the composition");
    case Kind::noDestinationBuffer:
        return QStringLiteral("There is no output frame to render into");
    case Kind::textureCreationFailed:
        return QStringLiteral("A texture could not be created");
    }
    return QStringLiteral("Compositor error");
}

} // namespace olvo
