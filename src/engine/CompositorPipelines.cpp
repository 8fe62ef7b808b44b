#include "engine/CompositorPipelines.h"

#include "engine/ShaderLibrary.h"
#include "platform/gpu/GpuError.h"

#include <QString>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace olvo {

namespace {

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A compiler log spans lines; a diagnostic is one.
QString oneLine(const char* text)
{
    return QString::fromUtf8(text).simplified();
}

// Prints the line only the first time `flag` is seen unset in the process.
void printOnce(bool& flag, const QString& line)
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    if (flag)
        return;
    flag = true;
    printLine(line);
}

bool reportedMissingShaders = false;
bool reportedNoDestinationRead = false;

struct Built {
    std::unique_ptr<GlProgram> program;
    QString error;
};

Built build(const ShaderLibrary& library, const std::string& vertex, const char* fragmentName)
{
    const std::optional<std::string> fragment = library.function(fragmentName);
    if (!fragment)
        return {nullptr, QStringLiteral("no \"%1\" in the shader library").arg(QLatin1String(fragmentName))};
    try {
        auto program = std::make_unique<GlProgram>(GlProgram::build(fragmentName, vertex, *fragment));
        program->bindUniformBlock("ClipUniforms", CompositorPipelines::clipUniformsBinding);
        program->setUniform("sourceTexture", CompositorPipelines::sourceUnit);
        program->setUniform("maskTexture", CompositorPipelines::maskUnit);
        program->setUniform("destinationTexture", CompositorPipelines::destinationUnit);
        program->setUniform("fromTexture", CompositorPipelines::sourceUnit);
        program->setUniform("toTexture", CompositorPipelines::maskUnit);
        return {std::move(program), {}};
    } catch (const GpuError& error) {
        return {nullptr, oneLine(error.what())};
    }
}

} // namespace

CompositorPipelines::CompositorPipelines(const ShaderLibrary& library)
{
    const std::optional<std::string> vertex = library.function(ShaderLibrary::clipVertex);
    if (!vertex) {
        printOnce(reportedMissingShaders,
                  QStringLiteral("Olvo: compositor shaders unavailable (%1); every frame fails")
                      .arg(library.isEmpty() ? QStringLiteral("no shader library")
                                             : QStringLiteral("no \"clipVertex\" in the shader library")));
        return;
    }
    m_hasShaders = true;

    Built reading = build(library, *vertex, ShaderLibrary::clipFragment);
    Built copy = reading.program ? build(library, *vertex, ShaderLibrary::targetCopy) : Built{};
    if (reading.program && copy.program) {
        m_readingClip = std::move(reading.program);
        m_targetCopy = std::move(copy.program);
    }

    Built blended = build(library, *vertex, ShaderLibrary::clipFragmentNoFetch);
    m_blendedClip = std::move(blended.program);
    if (!m_readingClip) {
        const QString error = reading.program ? copy.error : reading.error;
        printOnce(reportedNoDestinationRead,
                  QStringLiteral("Olvo: framebuffer-fetch unavailable on this GPU (%1); using the blended fallback "
                                 "pipeline. Overlay/difference blend modes will approximate.")
                      .arg(error));
        if (!m_blendedClip)
            printLine(QStringLiteral("Olvo: fallback clip pipeline failed: ") + blended.error);
    }

    m_transition = std::move(build(library, *vertex, ShaderLibrary::transitionFragment).program);
}

CompositorPipelines::~CompositorPipelines() = default;

} // namespace olvo
