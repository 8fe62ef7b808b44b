/*
 * Keeps two pictures of one size and a list of the quads by which they differ, so that a draw can
 * sample one while writing the other. A frame starts with begin; plain draws bind the current
 * target and then note their quad. A draw that reads goes between prepareReadingDraw, which copies
 * the listed quads across and empties the list, and finishReadingDraw, which swaps the roles.
 */
#include "engine/CompositorTargets.h"

#include "engine/ClipUniforms.h"
#include "engine/CompositorPipelines.h"
#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GlProgram.h"
#include "platform/gpu/GlQuad.h"

#include <algorithm>

namespace olvo {

void CompositorTargets::begin(int width, int height)
{
    // Targets of the right size are kept from frame to frame; the pending clear and the
    // whole-frame entry below make their old pixels harmless.
    for (auto& target : m_targets) {
        if (!target || target->width() != width || target->height() != height)
            target = std::make_unique<GlRenderTarget>(width, height);
    }
    m_current = 0;
    m_clearPending = true;
    m_pending.assign(1, ClipUniforms{}.quadTransform); // the whole frame
}

const GlRenderTarget& CompositorTargets::current()
{
    clearIfPending();
    return *m_targets[m_current];
}

void CompositorTargets::clearIfPending()
{
    if (!m_clearPending)
        return;
    m_targets[m_current]->clear(0, 0, 0, 1);
    m_clearPending = false;
}

void CompositorTargets::replaceCurrent(ConstImageView rgbaBottomUp)
{
    m_targets[m_current]->replace(rgbaBottomUp);
    // The image covers every pixel, and a clear still pending would later wipe it out.
    m_clearPending = false;
    noteDraw(ClipUniforms{}.quadTransform);
}

void CompositorTargets::bindCurrent()
{
    current().bind();
}

void CompositorTargets::noteDraw(const QuadTransform& quad)
{
    m_pending.push_back(quad);
}

void CompositorTargets::prepareReadingDraw(const GlProgram& copy, const GlQuad& quad,
                                           const std::function<void(const ClipUniforms&)>& bindUniforms)
{
    clearIfPending(); // before binding the other target: a clear binds its own
    const GlRenderTarget& other = *m_targets[1 - m_current];
    other.bind();
    applyBlend(GlBlend::replace);
    current().texture().bind(CompositorPipelines::destinationUnit);
    copy.use();
    ClipUniforms block;
    // A whole-frame quad among them covers all the others.
    const QuadTransform wholeFrame = block.quadTransform;
    if (std::find(m_pending.begin(), m_pending.end(), wholeFrame) != m_pending.end())
        m_pending.assign(1, wholeFrame);
    for (const QuadTransform& pending : m_pending) {
        block.quadTransform = pending;
        bindUniforms(block);
        quad.draw();
    }
    m_pending.clear();
}

void CompositorTargets::finishReadingDraw(const QuadTransform& quad)
{
    m_current = 1 - m_current;
    // Both targets matched before this draw, so the one just left lacks only this quad.
    m_pending.assign(1, quad);
}

} // namespace olvo
