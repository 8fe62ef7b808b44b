#pragma once

#include "engine/ClipVariant.h"
#include "engine/ShaderLibrary.h"
#include "platform/gpu/GlProgram.h"

#include <map>
#include <memory>
#include <string>

namespace olvo {

// The compositor's shader programs, built on its render thread from the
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
// The clip and transition programs are built in full when the pipelines are
// made; narrower variants (ClipVariant, one transition kind) are built the
// first time a draw asks for them and kept, and a variant that does not
// build is served by the full program.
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

    bool hasReadingClip() const { return bool(m_reading.full); }
    bool hasBlendedClip() const { return bool(m_blended.full); }
    // Whether clips, texts and stickers can be drawn at all.
    bool canDrawClips() const { return hasReadingClip() || hasBlendedClip(); }

    // The program of a variant, or null when its kind does not exist.
    const GlProgram* readingClip(const ClipVariant& variant);
    const GlProgram* blendedClip(const ClipVariant& variant);
    const GlProgram* targetCopy() const { return m_targetCopy.get(); }
    // The program of one transition kind (its position in TransitionKind);
    // null when there is no transition program.
    const GlProgram* transition(int kind);

    // The texture units the programs sample.
    static constexpr int sourceUnit = 0;      // clips' source, transitions' outgoing picture
    static constexpr int maskUnit = 1;        // clips' mask, transitions' incoming picture
    static constexpr int destinationUnit = 2; // the picture drawn so far
    // The uniform buffer binding of the clip uniforms.
    static constexpr unsigned clipUniformsBinding = 0;

private:
    struct ClipPrograms {
        const char* function = nullptr;
        std::unique_ptr<GlProgram> full;
        std::map<ClipVariant, std::unique_ptr<GlProgram>> variants; // null: did not build
    };

    const GlProgram* variantOf(ClipPrograms& programs, const ClipVariant& variant);

    ShaderLibrary m_library;
    bool m_hasShaders = false;
    std::string m_vertex;
    ClipPrograms m_reading;
    ClipPrograms m_blended;
    std::unique_ptr<GlProgram> m_targetCopy;
    std::unique_ptr<GlProgram> m_transition;
    std::map<int, std::unique_ptr<GlProgram>> m_transitionKinds; // null: did not build
};

} // namespace olvo
