#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/VideoCompositionInstruction.h"
#include "platform/media/VideoCompositor.h"

#include <QSize>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

namespace olvo {

// How a composition's video becomes pictures: the render size, one frame's
// duration, the instructions that tile the timeline, and the compositor that
// renders each frame from them. Built once, then read.
class VideoComposition {
public:
    using CompositorFactory = std::function<std::unique_ptr<VideoCompositor>()>;

    // Each reader makes its own compositor instance from the factory.
    void setCustomCompositor(CompositorFactory factory) { m_compositorFactory = std::move(factory); }
    const CompositorFactory& customCompositor() const { return m_compositorFactory; }

    // H.264 in 4:2:0 needs even dimensions: the size given is rounded to the
    // nearest even whole numbers (at least 2), so 607.5 × 1080 renders at
    // 608 × 1080. Not-a-number and negative sizes give 2 × 2.
    void setRenderSize(QSizeF size) { m_renderSize = evenRenderSize(size); }
    QSize renderSize() const { return m_renderSize; }
    static QSize evenRenderSize(QSizeF size);

    void setFrameDuration(const MediaTime& duration) { m_frameDuration = duration; }
    const MediaTime& frameDuration() const { return m_frameDuration; }

    using InstructionList = std::vector<std::shared_ptr<const VideoCompositionInstruction>>;
    void setInstructions(InstructionList instructions) { m_instructions = std::move(instructions); }
    const InstructionList& instructions() const { return m_instructions; }
    // The instruction whose range contains the time, or null.
    const VideoCompositionInstruction* instructionAt(const MediaTime& time) const;

private:
    CompositorFactory m_compositorFactory;
    QSize m_renderSize{2, 2};
    MediaTime m_frameDuration{1, 30};
    InstructionList m_instructions;
};

} // namespace olvo
