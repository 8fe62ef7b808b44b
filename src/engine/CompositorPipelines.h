#pragma once

#include "platform/gpu/GlProgram.h"

#include <memory>

namespace olvo {

class ShaderLibrary;

// The compositor's shader programs, built once on its render thread from the
// shader library, each from "clipVertex" and one fragment function:
//
// - the destination-reading clip program ("clipFragment", with the
//   "targetCopy" program that keeps the two render targets alike): every
//   blend mode exact;
// - the blended clip program ("clipFragmentNoFetch"): the fallback when the
//   first does not build, and the compositor's faster path for normal draws,
//   where fixed source-over blending is exact;
// - the transition program ("transitionFragment").
//
// Without a library or without "clipVertex" in it nothing is built, and the
// compositor fails every frame (one "Olvo: " line per process says so). A
// destination-reading program that does not build is reported once per
// process; a fallback that does not build, each time. A missing transition
// program is silent.
class CompositorPipelines {
public:
    explicit CompositorPipelines(const ShaderLibrary& library);
    ~CompositorPipelines();

    CompositorPipelines(const CompositorPipelines&) = delete;
    CompositorPipelines& operator=(const CompositorPipelines&) = delete;

    // Whether the library had what any program needs: without it, no frame
    // can be rendered.
    bool hasShaders() const { return m_hasShaders; }

    // Each null when it does not exist.
    const GlProgram* readingClip() const { return m_readingClip.get(); }
    const GlProgram* targetCopy() const { return m_targetCopy.get(); }
    const GlProgram* blendedClip() const { return m_blendedClip.get(); }
    const GlProgram* transition() const { return m_transition.get(); }

    // Whether clips, texts and stickers can be drawn at all.
    bool canDrawClips() const { return m_readingClip || m_blendedClip; }

    // The texture units the programs sample.
    static constexpr int sourceUnit = 0;      // clips' source, transitions' outgoing picture
    static constexpr int maskUnit = 1;        // clips' mask, transitions' incoming picture
    static constexpr int destinationUnit = 2; // the picture drawn so far
    // The uniform buffer binding of the clip uniforms.
    static constexpr unsigned clipUniformsBinding = 0;

private:
    bool m_hasShaders = false;
    std::unique_ptr<GlProgram> m_readingClip;
    std::unique_ptr<GlProgram> m_targetCopy;
    std::unique_ptr<GlProgram> m_blendedClip;
    std::unique_ptr<GlProgram> m_transition;
};

} // namespace olvo
