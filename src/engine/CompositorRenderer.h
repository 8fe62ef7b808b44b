#pragma once

#include "engine/ClipUniforms.h"
#include "engine/CompositorPipelines.h"
#include "engine/CompositorTargets.h"
#include "engine/OverlayRenderer.h"
#include "engine/PersonSegmenter.h"
#include "platform/gpu/GlQuad.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GlUniformBuffer.h"
#include "platform/gpu/PixelReadback.h"
#include "platform/media/VideoCompositor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace olvo {

class CompositorOutputSize;
class LiveTransformOverrides;
class OlvoInstruction;
class ShaderLibrary;
struct LayerDescriptor;
struct TransitionDescriptor;

// What a GpuCompositor keeps on its render thread and how it draws one frame:
// the clip layers bottom first (or the transition, then the layers listed
// with it), then the texts and the stickers visible at the frame's time, into
// two render targets used in turn, read back as a BGRA frame. Made, used and
// destroyed on the render thread, with its GL context current.
//
// A frame is composed at its output size: the render size, or with an
// output size in the options (the preview) the render size fitted into the
// size the frames are shown at, never larger. It then looks like the frame
// of the render size scaled down: layers, masks, feathers and transitions
// are placed in fractions of the frame, and what is drawn in pixels (texts
// and stickers: their glyphs, padding, boxes and shadows with their blur and
// drop) is rasterised at the output scale, output ÷ render size.
class CompositorRenderer {
public:
    struct Options {
        // Consulted for clip layers when set (the preview); never for texts
        // and stickers.
        const LiveTransformOverrides* liveOverrides = nullptr;
        PersonSegmenter::Options segmenter;
        // Read at every frame when set.
        std::shared_ptr<const CompositorOutputSize> outputSize;
    };

    CompositorRenderer(const ShaderLibrary& shaders, int maxTextureSide, const Options& options);
    ~CompositorRenderer();

    CompositorRenderer(const CompositorRenderer&) = delete;
    CompositorRenderer& operator=(const CompositorRenderer&) = delete;

    // Renders the request into a new BGRA frame of its output size. Throws
    // CompositorError: pipelineCreationFailed without shaders,
    // noRenderContext for an instruction that is not an OlvoInstruction,
    // noDestinationBuffer for an empty render size, textureCreationFailed when
    // the GPU cannot set up or read back the frame.
    VideoFrame render(const VideoCompositionRequest& request);

    const CompositorPipelines& pipelines() const { return m_pipelines; }

private:
    void drawFrame(const OlvoInstruction& instruction, const VideoCompositionRequest& request, double time);
    void drawLayer(const LayerDescriptor& layer, const VideoCompositionRequest& request, double time);
    void drawTransition(const TransitionDescriptor& transition, const OlvoInstruction& instruction,
                        const VideoCompositionRequest& request, double time);
    void drawOverlays(const OlvoInstruction& instruction, double time);
    // Whether a layer drawn first in a frame is the source picture itself:
    // opaque over the black start, one texel on one pixel, nothing changed.
    bool drawsAsCopy(const ClipUniforms& uniforms, QSize sourceSize) const;
    // Puts the frame into the current target as it is, without a draw.
    void copyIntoTarget(const VideoFrame& frame);
    // One clip, text or sticker draw with its textures bound: blended into
    // the current target when fixed blending is exact for it (or the only way
    // left), else reading the destination.
    void drawClip(const ClipUniforms& uniforms);
    // Binds the clip uniforms of the next draw. Each draw of a frame gets a
    // buffer of its own: rewriting a buffer that a queued draw still reads
    // would make the driver finish that draw first.
    void bindUniforms(const ClipUniforms& uniforms);
    // The track's frame as a texture, uploaded once per frame; null when the
    // track has no frame or it cannot be uploaded.
    GlTexture* sourceTexture(int32_t trackID, const VideoCompositionRequest& request);

    Options m_options;
    CompositorPipelines m_pipelines;
    GlQuad m_quad;
    std::vector<std::unique_ptr<GlUniformBuffer>> m_uniformBuffers;
    std::size_t m_nextUniforms = 0; // the first buffer no draw of this frame has used
    GlTexture m_white;
    OverlayRenderer m_overlays;
    PersonSegmenter m_segmenter;
    CompositorTargets m_targets;
    PixelReadback m_readback;
    VideoFramePool m_outputs; // output frames, their memory reused once their readers let go
    QSize m_renderSize; // of the frame being drawn
    QSize m_outputSize; // its pixels
    double m_scale = 1; // output ÷ render size
    std::map<int32_t, GlTexture> m_sources; // of the tracks the last frame drew
    std::set<int32_t> m_uploaded; // tracks uploaded for the frame being drawn
    bool m_drewThisFrame = false;   // something was drawn over the black start
    std::vector<std::uint32_t> m_copyRows; // a frame turned to RGBA, bottom row first
};

} // namespace olvo
