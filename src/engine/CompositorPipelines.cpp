#include "engine/CompositorPipelines.h"
#include "document/StorageFiles.h"

#include "engine/ShaderLibrary.h"
#include "platform/gpu/GpuError.h"

#include <QString>

#include <cstdio>
#include <mutex>
#include <optional>

namespace olvo {

namespace {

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
    storage::printDiagnostic(line);
}

bool reportedMissingShaders = false;
bool reportedNoDestinationRead = false;

struct Built {
    std::unique_ptr<GlProgram> program;
    QString error;
};

Built build(const char* name, const std::string& vertex, const std::string& fragment)
{
    try {
        auto program = std::make_unique<GlProgram>(GlProgram::build(name, vertex, fragment));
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

Built build(const ShaderLibrary& library, const std::string& vertex, const char* fragmentName)
{
    const std::optional<std::string> fragment = library.function(fragmentName);
    if (!fragment)
        return {nullptr, QStringLiteral("no \"%1\" in the shader library").arg(QLatin1String(fragmentName))};
    return build(fragmentName, vertex, *fragment);
}

} // namespace

CompositorPipelines::CompositorPipelines(const ShaderLibrary& library)
    : m_library(library)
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
    m_vertex = *vertex;

    Built reading = build(library, m_vertex, ShaderLibrary::clipFragment);
    Built copy = reading.program ? build(library, m_vertex, ShaderLibrary::targetCopy) : Built{};
    if (reading.program && copy.program) {
        m_reading = {ShaderLibrary::clipFragment, std::move(reading.program), {}};
        m_targetCopy = std::move(copy.program);
    }

    Built blended = build(library, m_vertex, ShaderLibrary::clipFragmentNoFetch);
    if (blended.program) {
        m_blended = {ShaderLibrary::clipFragmentNoFetch, std::move(blended.program), {}};
    }
    if (!m_reading.full) {
        const QString error = reading.program ? copy.error : reading.error;
        printOnce(reportedNoDestinationRead,
                  QStringLiteral("Olvo: framebuffer-fetch unavailable on this GPU (%1); using the blended fallback "
                                 "pipeline. Overlay/difference blend modes will approximate.")
                      .arg(error));
        if (!m_blended.full)
            storage::printDiagnostic(QStringLiteral("Olvo: fallback clip pipeline failed: ") + blended.error);
    }

    m_transition = std::move(build(library, m_vertex, ShaderLibrary::transitionFragment).program);
}

CompositorPipelines::~CompositorPipelines() = default;

const GlProgram* CompositorPipelines::readingClip(const ClipVariant& variant)
{
    return variantOf(m_reading, variant);
}

const GlProgram* CompositorPipelines::blendedClip(const ClipVariant& variant)
{
    return variantOf(m_blended, variant);
}

const GlProgram* CompositorPipelines::transition(int kind)
{
    if (!m_transition)
        return nullptr;
    auto found = m_transitionKinds.find(kind);
    if (found == m_transitionKinds.end()) {
        const std::string defines = "#define OLVO_TRANSITION_KIND " + std::to_string(kind) + "\n";
        const std::optional<std::string> fragment = m_library.function(ShaderLibrary::transitionFragment, defines);
        found = m_transitionKinds
                    .emplace(kind, fragment ? build(ShaderLibrary::transitionFragment, m_vertex, *fragment).program : nullptr)
                    .first;
    }
    return found->second ? found->second.get() : m_transition.get();
}

const GlProgram* CompositorPipelines::variantOf(ClipPrograms& programs, const ClipVariant& variant)
{
    if (!programs.full)
        return nullptr;
    if (variant == ClipVariant{})
        return programs.full.get();
    auto found = programs.variants.find(variant);
    if (found == programs.variants.end()) {
        const std::optional<std::string> fragment = m_library.function(programs.function, variant.defines());
        found = programs.variants.emplace(variant, build(programs.function, m_vertex, *fragment).program).first;
    }
    return found->second ? found->second.get() : programs.full.get();
}

} // namespace olvo
