/*
 * Renders composition frames by handing the work to a render thread that each compositor owns. The
 * renderer is created, used, queried and destroyed through that thread's run(), whose result the
 * caller gets back. Failed frames are logged to stdout and the error still reaches the caller.
 */
#include "engine/GpuCompositor.h"

#include "engine/CompositorError.h"
#include "engine/CompositorRenderer.h"
#include "engine/LiveTransformOverrides.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuRenderThread.h"

#include <QtGlobal>

#include <charconv>
#include <cstdio>
#include <exception>

namespace olvo {

namespace {

// Never returns null: a GpuError ends the process through qFatal, after its details are printed on
// a single line.
std::unique_ptr<GpuRenderThread> startRenderThread()
{
    try {
        return std::make_unique<GpuRenderThread>(QString::fromLatin1(GpuCompositor::threadLabel));
    } catch (const GpuError& error) {
        std::printf("Olvo: %s\n", QString::fromUtf8(error.what()).simplified().toUtf8().constData());
        // qFatal aborts, which need not write out buffered output, so the line is flushed first.
        std::fflush(stdout);
        qFatal("%s", qPrintable(GpuCompositor::unavailableMessage()));
    }
}

} // namespace

GpuCompositor::GpuCompositor()
    : GpuCompositor(Options{})
{
}

GpuCompositor::GpuCompositor(Options options)
    : m_thread(startRenderThread())
{
    const ShaderLibrary shaders = options.shaders ? *options.shaders : ShaderLibrary::builtIn();
    const CompositorRenderer::Options rendererOptions{options.liveOverrides, options.segmenter, options.outputSize};
    const int maxTextureSide = m_thread->info().maxTextureSize;
    // Assigned in the body because it needs the running thread and its texture limit.
    m_renderer = m_thread->run(
        [&] { return std::make_unique<CompositorRenderer>(shaders, maxTextureSide, rendererOptions); });
}

GpuCompositor::~GpuCompositor()
{
    // Without this the renderer would be destroyed on whichever thread deletes the compositor, not
    // where it was made.
    m_thread->run([this] { m_renderer.reset(); });
}

VideoFrame GpuCompositor::render(const VideoCompositionRequest& request)
{
    const auto report = [&request](const char* reason) {
        std::printf("Olvo: frame at %ss failed — %s\n",
                    secondsText(request.compositionTime().seconds()).toUtf8().constData(), reason);
        std::fflush(stdout);
    };
    try {
        return m_thread->run([&] { return m_renderer->render(request); });
    } catch (const std::exception& error) {
        report(error.what());
        // Rethrows the original exception, so its type survives the logging.
        throw;
    } catch (...) {
        report("an unknown error");
        throw;
    }
}

// Each call of the factory copies the options and makes a separate compositor with its own thread.
VideoComposition::CompositorFactory GpuCompositor::factory(Options options)
{
    return [options = std::move(options)]() -> std::unique_ptr<VideoCompositor> {
        return std::make_unique<GpuCompositor>(options);
    };
}

QString GpuCompositor::unavailableMessage()
{
    return QStringLiteral("OpenGL ES 3 is unavailable. Olvo requires an OpenGL ES 3-capable device.");
}

QString GpuCompositor::secondsText(double seconds)
{
    char buffer[64];
    // Writes the shortest digits that read back as the same double, without a terminating zero;
    // hence the explicit length below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // Whole numbers get a decimal part: 2 becomes "2.0", while 0.5 and 1e+30 stay as they are. The
    // 'n' test spares "nan" and "inf".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

bool GpuCompositor::canDrawClips() const
{
    return m_thread->run([this] { return m_renderer->pipelines().canDrawClips(); });
}

} // namespace olvo
