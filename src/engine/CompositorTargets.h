#pragma once

#include "platform/gpu/GlRenderTarget.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace olvo {

class GlProgram;
class GlQuad;
struct ClipUniforms;

// The two render targets a frame is drawn into, used in turn. A draw that
// reads the destination (a blend mode) cannot sample the target it writes,
// so it draws into the other target while sampling the current one, and the
// other target then becomes current. To make that possible the other target
// must first hold the same picture: every quad drawn into the current target
// since the two last matched is copied across, quad by quad, with the same
// vertex stage (so exactly the same pixels). Draws that blend with fixed
// blending (or replace) go into the current target and only note their quad.
// Render thread only.
class CompositorTargets {
public:
    using QuadTransform = std::array<float, 16>;

    // Starts a frame: the current target, of this size, opaque black; the
    // other one counts as out of date everywhere. The black is cleared in
    // only when something reads or draws into the target, so that a frame
    // starting from a whole picture (replaceCurrent) costs no clear. Throws
    // GpuError when the targets cannot be made.
    void begin(int width, int height);

    // The target holding the frame drawn so far.
    const GlRenderTarget& current();

    // Replaces the whole picture of the current target with an RGBA image
    // given bottom row first; counts as a whole-frame draw.
    void replaceCurrent(ConstImageView rgbaBottomUp);

    // A draw into the current target: bind before, note its quad after.
    void bindCurrent();
    void noteDraw(const QuadTransform& quad);

    // A draw that reads the destination: brings the other target up to date
    // with `copy` (each quad's uniforms bound by `bindUniforms`), binds it as
    // the target and the current one's texture as the destination; after the
    // draw, finishReadingDraw makes it current.
    void prepareReadingDraw(const GlProgram& copy, const GlQuad& quad,
                            const std::function<void(const ClipUniforms&)>& bindUniforms);
    void finishReadingDraw(const QuadTransform& quad);

private:
    // Clears the current target when begin() left it to be cleared.
    void clearIfPending();

    std::array<std::unique_ptr<GlRenderTarget>, 2> m_targets;
    int m_current = 0;
    bool m_clearPending = false;
    std::vector<QuadTransform> m_pending; // quads the other target lacks
};

} // namespace olvo
