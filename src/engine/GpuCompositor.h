#pragma once

#include "engine/PersonSegmenter.h"
#include "engine/ShaderLibrary.h"
#include "platform/media/VideoComposition.h"
#include "platform/media/VideoCompositor.h"

#include <QString>

#include <memory>
#include <optional>

namespace olvo {

class CompositorOutputSize;
class CompositorRenderer;
class GpuRenderThread;
class LiveTransformOverrides;

// Renders every frame of the preview and of every export on the GPU: the
// custom compositor of the compositions the composition builder makes. Each
// instance owns a render thread labelled "com.olvo.compositor" with its own
// OpenGL ES 3 context; frames are rendered there one at a time, each
// waited for. See CompositorRenderer for what a frame holds.
//
// Making a compositor without an OpenGL ES 3 device stops the program with
// "OpenGL ES 3 is unavailable. Olvo requires an OpenGL ES 3-capable device.",
// its only fatal error.
class GpuCompositor : public VideoCompositor {
public:
    static constexpr const char* threadLabel = "com.olvo.compositor";

    struct Options {
        // The live transform overrides the preview passes
        // (&LiveTransformOverrides::shared()); exports pass none, so a
        // gesture in progress never reaches an exported frame.
        LiveTransformOverrides* liveOverrides = nullptr;
        // The shaders; the library built into the program when unset.
        std::optional<ShaderLibrary> shaders;
        PersonSegmenter::Options segmenter;
        // The size the preview shows its frames at, followed at every frame;
        // exports, saved frames and frame grabs pass none and compose at
        // the render size.
        std::shared_ptr<const CompositorOutputSize> outputSize;
    };

    GpuCompositor();
    explicit GpuCompositor(Options options);
    ~GpuCompositor() override;

    GpuCompositor(const GpuCompositor&) = delete;
    GpuCompositor& operator=(const GpuCompositor&) = delete;

    // A BGRA frame of the request's render size, or of the output size's
    // fit of it when the options carry one (the picture the same, scaled
    // down: see CompositorRenderer). When the frame cannot be
    // rendered, writes the line "Olvo: frame at <t>s failed — <reason>" and
    // throws (CompositorError for the compositor's own failures, anything
    // else as it came).
    VideoFrame render(const VideoCompositionRequest& request) override;

    // A factory for video compositions whose compositors share these options.
    static VideoComposition::CompositorFactory factory(Options options);

    // The message of the program's only fatal error.
    static QString unavailableMessage();

    // How a composition time shows in diagnostics: the shortest decimal that
    // reads back as the same number, always with a fractional part ("2.0").
    static QString secondsText(double seconds);

    // Whether clips, texts and stickers can be drawn (some clip program built).
    bool canDrawClips() const;

private:
    std::unique_ptr<GpuRenderThread> m_thread;
    std::unique_ptr<CompositorRenderer> m_renderer; // made, used and destroyed on m_thread
};

} // namespace olvo
