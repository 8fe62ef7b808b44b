#include "engine/CompositorRenderer.h"

#include "engine/ClipVariant.h"
#include "engine/CompositorError.h"
#include "engine/CompositorOutputSize.h"
#include "engine/CompositorUniforms.h"
#include "engine/OlvoInstruction.h"
#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/PixelRows.h"

#include <cstdint>

namespace olvo {

namespace {

GlTexture whiteTexture()
{
    const std::uint8_t white = 255;
    return GlTexture::fromMask({&white, 1, 1, 1}, GlTexture::Filter::nearest);
}

QSize sizeOf(const GlTexture& texture)
{
    return {texture.width(), texture.height()};
}

// Sampling a picture drawn one texel on one pixel, upright, at the frame's
// size hits every texel at its centre, where the nearest texel is exactly
// what filtering would give, for a fraction of the work on a software
// renderer. Any other draw filters.
void chooseFilter(GlTexture& texture, bool pixelAligned)
{
    const GlTexture::Filter filter = pixelAligned ? GlTexture::Filter::nearest : GlTexture::Filter::linear;
    if (texture.filter() != filter)
        texture.setFilter(filter);
}

} // namespace

CompositorRenderer::CompositorRenderer(const ShaderLibrary& shaders, int maxTextureSide, const Options& options)
    : m_options(options)
    , m_pipelines(shaders)
    , m_white(whiteTexture())
    , m_overlays(maxTextureSide)
    , m_segmenter(options.segmenter)
{
}

CompositorRenderer::~CompositorRenderer() = default;

VideoFrame CompositorRenderer::render(const VideoCompositionRequest& request)
{
    if (!m_pipelines.hasShaders())
        throw CompositorError(CompositorError::Kind::pipelineCreationFailed);
    const auto* instruction = dynamic_cast<const OlvoInstruction*>(&request.instruction());
    if (!instruction)
        throw CompositorError(CompositorError::Kind::noRenderContext);
    m_renderSize = request.renderSize();
    m_outputSize = m_options.outputSize ? CompositorOutputSize::fitted(m_renderSize, m_options.outputSize->bound())
                                        : m_renderSize;
    m_scale = CompositorOutputSize::scaleOf(m_renderSize, m_outputSize);
    VideoFrame output = m_outputSize.isEmpty() ? VideoFrame() : m_outputs.acquire(m_outputSize);
    if (output.isNull())
        throw CompositorError(CompositorError::Kind::noDestinationBuffer);

    try {
        m_targets.begin(m_outputSize.width(), m_outputSize.height());
        m_uploaded.clear();
        m_nextUniforms = 0;
        m_drewThisFrame = false;
        m_overlays.beginFrame();
        drawFrame(*instruction, request, request.compositionTime().seconds());
        // The textures of tracks this frame did not draw are let go: a
        // texture is kept for the next frame only while its track is shown.
        std::erase_if(m_sources, [this](const auto& entry) { return !m_uploaded.contains(entry.first); });
        applyBlend(GlBlend::replace);
        m_readback.read(m_targets.current(),
                        ImageView{output.bits(), output.width(), output.height(), output.bytesPerLine()});
    } catch (const GpuError&) {
        throw CompositorError(CompositorError::Kind::textureCreationFailed);
    }
    output.setPresentationTime(request.compositionTime());
    return output;
}

void CompositorRenderer::drawFrame(const OlvoInstruction& instruction, const VideoCompositionRequest& request,
                                   double time)
{
    // In a transition window the layers are the overlay clips over it.
    if (const auto& transition = instruction.transition())
        drawTransition(*transition, instruction, request, time);
    for (const LayerDescriptor& layer : instruction.layers())
        drawLayer(layer, request, time);
    drawOverlays(instruction, time);
}

void CompositorRenderer::drawLayer(const LayerDescriptor& layer, const VideoCompositionRequest& request, double time)
{
    if (!m_pipelines.canDrawClips())
        return;
    const VideoFrame* frame = request.sourceFrame(layer.trackID);
    if (!frame || frame->isNull())
        return;
    if (!m_drewThisFrame && !layer.clip.removeBackground) {
        const ClipUniforms uniforms = layerUniforms(layer.clip, layer.orientation, frame->size(), m_outputSize, time,
                                                    m_options.liveOverrides);
        if (drawsAsCopy(uniforms, frame->size())) {
            copyIntoTarget(*frame);
            return;
        }
    }
    GlTexture* source = sourceTexture(layer.trackID, request);
    if (!source)
        return;
    ClipUniforms uniforms = layerUniforms(layer.clip, layer.orientation, sizeOf(*source), m_outputSize, time,
                                          m_options.liveOverrides);
    chooseFilter(*source, uniforms.quadTransform == ClipUniforms{}.quadTransform && uniforms.quarterTurns == 0
                              && sizeOf(*source) == m_outputSize);
    GlTexture personMask;
    if (layer.clip.removeBackground) {
        personMask = m_segmenter.mask(*request.sourceFrame(layer.trackID));
        if (!personMask.isNull())
            uniforms.usesPersonMask = 1;
    }
    source->bind(CompositorPipelines::sourceUnit);
    (personMask.isNull() ? m_white : personMask).bind(CompositorPipelines::maskUnit);
    drawClip(uniforms);
}

bool CompositorRenderer::drawsAsCopy(const ClipUniforms& uniforms, QSize sourceSize) const
{
    ClipVariant plain;
    plain.orient = plain.sharpen = plain.colour = plain.vignette = plain.fade = plain.chroma = plain.personMask = false;
    plain.maskShape = 0;
    plain.blendMode = 0;
    return sourceSize == m_outputSize && uniforms.quadTransform == ClipUniforms{}.quadTransform
        && uniforms.opacity >= 1 && ClipVariant::of(uniforms) == plain;
}

void CompositorRenderer::copyIntoTarget(const VideoFrame& frame)
{
    // Premultiplied BGRA over opaque black is the same colour made opaque:
    // each pixel becomes R, G, B, 255, and the rows go bottom first.
    const int width = frame.width();
    const int height = frame.height();
    m_copyRows.resize(std::size_t(width) * std::size_t(height));
    copyBgraToOpaqueRgbaBottomUp(ConstImageView{frame.constBits(), width, height, frame.bytesPerLine()},
                                 ImageView{reinterpret_cast<std::uint8_t*>(m_copyRows.data()), width, height, width * 4});
    m_targets.replaceCurrent(ConstImageView{reinterpret_cast<const std::uint8_t*>(m_copyRows.data()), width, height,
                                            width * 4});
    m_drewThisFrame = true;
}

void CompositorRenderer::drawTransition(const TransitionDescriptor& transition, const OlvoInstruction& instruction,
                                        const VideoCompositionRequest& request, double time)
{
    const MediaTimeRange& range = instruction.timeRange();
    const TransitionParameters parameters =
        transitionParameters(transition, transitionProgress(time, range.start.seconds(), range.duration.seconds()));
    const GlProgram* program = m_pipelines.transition(parameters.kind);
    if (!program)
        return;
    GlTexture* from = sourceTexture(transition.fromTrackID, request);
    GlTexture* to = sourceTexture(transition.toTrackID, request);
    if (!from || !to)
        return;
    chooseFilter(*from, false);
    chooseFilter(*to, false);

    m_targets.bindCurrent();
    applyBlend(GlBlend::replace);
    from->bind(CompositorPipelines::sourceUnit);
    to->bind(CompositorPipelines::maskUnit);
    const ClipUniforms wholeFrame;
    bindUniforms(wholeFrame);
    program->use();
    program->setUniform("progress", parameters.progress);
    program->setUniform("kind", parameters.kind);
    program->setUniform("orientations", parameters.orientations);
    program->setUniform("frameAspect", float(frameAspect(m_outputSize)));
    m_quad.draw();
    m_targets.noteDraw(wholeFrame.quadTransform);
    m_drewThisFrame = true;
}

void CompositorRenderer::drawOverlays(const OlvoInstruction& instruction, double time)
{
    if (!m_pipelines.canDrawClips())
        return;
    const auto draw = [&](const std::shared_ptr<const GlTexture>& texture, const Transform& transform, double start) {
        if (!texture)
            return;
        texture->bind(CompositorPipelines::sourceUnit);
        m_white.bind(CompositorPipelines::maskUnit);
        drawClip(overlayUniforms(sizeOf(*texture), transform, time - start, m_outputSize));
    };
    // Texts are laid out for the render size and rasterised at the output
    // scale, so that they wrap alike at every size. Texts first, then the
    // stickers, a run at a time: what the cache lacks is rasterised for the
    // whole run at once.
    std::vector<OverlayRenderer::Item> items;
    std::vector<std::pair<const Transform*, double>> placements;
    const auto drawRun = [&] {
        const auto textures = m_overlays.textures(items, m_renderSize.width(), m_renderSize.height(), m_scale);
        for (std::size_t i = 0; i < textures.size(); ++i)
            draw(textures[i], *placements[i].first, placements[i].second);
        items.clear();
        placements.clear();
    };
    const auto add = [&](OverlayRenderer::Item item, const Transform& transform, double start) {
        items.push_back(std::move(item));
        placements.emplace_back(&transform, start);
        if (items.size() == OverlayRenderer::itemsAtOnce)
            drawRun();
    };
    for (const TextOverlay& text : instruction.textOverlays())
        if (text.timelineRange.contains(time))
            add({&text, {}}, text.transform, text.timelineRange.start);
    for (const StickerOverlay& sticker : instruction.stickers())
        if (sticker.timelineRange.contains(time))
            add({nullptr, sticker.imageName}, sticker.transform, sticker.timelineRange.start);
    drawRun();
}

void CompositorRenderer::drawClip(const ClipUniforms& uniforms)
{
    m_drewThisFrame = true;
    const ClipVariant variant = ClipVariant::of(uniforms);
    if (m_pipelines.hasBlendedClip() && (uniforms.blendMode == 0 || !m_pipelines.hasReadingClip())) {
        m_targets.bindCurrent();
        applyBlend(GlBlend::premultipliedOver);
        const GlProgram* program = m_pipelines.blendedClip(variant);
        bindUniforms(uniforms);
        program->use();
        m_quad.draw();
        m_targets.noteDraw(uniforms.quadTransform);
    } else if (m_pipelines.hasReadingClip()) {
        const GlProgram* program = m_pipelines.readingClip(variant);
        m_targets.prepareReadingDraw(*m_pipelines.targetCopy(), m_quad,
                                     [this](const ClipUniforms& copy) { bindUniforms(copy); });
        bindUniforms(uniforms);
        program->use();
        m_quad.draw();
        m_targets.finishReadingDraw(uniforms.quadTransform);
    }
}

void CompositorRenderer::bindUniforms(const ClipUniforms& uniforms)
{
    if (m_nextUniforms == m_uniformBuffers.size())
        m_uniformBuffers.push_back(std::make_unique<GlUniformBuffer>());
    GlUniformBuffer& buffer = *m_uniformBuffers[m_nextUniforms++];
    buffer.write(uniforms);
    buffer.bind(CompositorPipelines::clipUniformsBinding);
}

GlTexture* CompositorRenderer::sourceTexture(int32_t trackID, const VideoCompositionRequest& request)
{
    const VideoFrame* frame = request.sourceFrame(trackID);
    if (!frame || frame->isNull())
        return nullptr;
    GlTexture& texture = m_sources[trackID];
    if (m_uploaded.insert(trackID).second) {
        try {
            const ConstImageView view{frame->constBits(), frame->width(), frame->height(), frame->bytesPerLine()};
            if (texture.isNull())
                texture = GlTexture::fromBgra(view);
            else
                texture.upload(view);
        } catch (const GpuError&) {
            m_sources.erase(trackID);
            m_uploaded.erase(trackID);
            return nullptr;
        }
    }
    return &texture;
}

} // namespace olvo
