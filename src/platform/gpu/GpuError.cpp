/*
 * Builds the message of a GPU failure from a fixed sentence for its kind and an optional detail.
 * The constructor passes the joined text to std::runtime_error, where what() finds it, and keeps
 * kind and detail apart for callers that handle them separately.
 */
#include "platform/gpu/GpuError.h"

namespace olvo {

namespace {

QString describe(GpuError::Kind kind, const QString& detail)
{
    QString text;
    switch (kind) {
    case GpuError::Kind::unavailable:
        text = GpuError::unavailableMessage();
        break;
    case GpuError::Kind::shaderCompile:
        text = QStringLiteral("A shader does not compile");
        break;
    case GpuError::Kind::programLink:
        text = QStringLiteral("A shader program does not link");
        break;
    case GpuError::Kind::incompleteFramebuffer:
        text = QStringLiteral("The GPU cannot render into this target");
        break;
    case GpuError::Kind::invalidImage:
        text = QStringLiteral("The image cannot be used on the GPU");
        break;
    case GpuError::Kind::outOfMemory:
        text = QStringLiteral("The GPU is out of memory");
        break;
    case GpuError::Kind::driver:
        text = QStringLiteral("The GPU driver reported an error");
        break;
    case GpuError::Kind::stopped:
        text = QStringLiteral("The render thread has stopped");
        break;
    }
    // A detail of "preview" with the kind stopped gives "The render thread has stopped (preview)";
    // an empty detail leaves the sentence bare.
    if (!detail.isEmpty()) {
        // Compiler logs span several lines; keep them below the first line.
        text += detail.contains(QLatin1Char('\n')) ? QStringLiteral(":\n") + detail
                                                   : QStringLiteral(" (") + detail + QStringLiteral(")");
    }
    return text;
}

} // namespace

// The base class takes a std::string, so what() returns the message as UTF-8.
GpuError::GpuError(Kind kind, const QString& detail)
    : std::runtime_error(describe(kind, detail).toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

QString GpuError::unavailableMessage()
{
    // Also the opening sentence of each error of the kind unavailable, through describe().
    return QStringLiteral("OpenGL ES 3.0 is unavailable. Olvo requires a GPU (or Mesa's software "
                          "renderer) that offers OpenGL ES 3.0 through EGL.");
}

void GpuError::throwUnavailable(const QString& detail)
{
    throw GpuError(Kind::unavailable, detail);
}

} // namespace olvo
