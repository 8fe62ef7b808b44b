/*
 * Holds the small pieces a compositor works from: render size rounding, the lookup of an
 * instruction by time, and the request for one frame. A request owns its source frames but keeps
 * only a reference to its instruction, so the instruction must outlive it.
 */
#include "platform/media/VideoComposition.h"

#include <algorithm>
#include <cmath>

namespace olvo {

VideoCompositionInstruction::VideoCompositionInstruction(Fields fields)
    : m_fields(std::move(fields))
{
}

VideoCompositionInstruction::~VideoCompositionInstruction() = default;

VideoCompositionRequest::VideoCompositionRequest(const MediaTime& compositionTime,
    const VideoCompositionInstruction& instruction, QSize renderSize, std::map<int32_t, VideoFrame> sourceFrames)
    : m_compositionTime(compositionTime)
    , m_instruction(instruction)
    , m_renderSize(renderSize)
    , m_sourceFrames(std::move(sourceFrames))
{
}

const VideoFrame* VideoCompositionRequest::sourceFrame(int32_t trackID) const
{
    auto it = m_sourceFrames.find(trackID);
    return it == m_sourceFrames.end() || it->second.isNull() ? nullptr : &it->second;
}

VideoCompositor::~VideoCompositor() = default;

QSize VideoComposition::evenRenderSize(QSizeF size)
{
    auto even = [](double v) {
        // Written as a negated comparison so that NaN, which fails v > 0, gives 2 as well.
        if (!(v > 0) || !std::isfinite(v))
            return 2;
        // A width of 5 becomes 2.5, then 3, then 6; 0.4 rounds to 0 and is raised to 2.
        const double rounded = 2.0 * std::round(v / 2.0);
        return int(std::clamp(rounded, 2.0, 16384.0));
    };
    return QSize(even(size.width()), even(size.height()));
}

const VideoCompositionInstruction* VideoComposition::instructionAt(const MediaTime& time) const
{
    for (const auto& instruction : m_instructions) {
        // Null entries are skipped; where ranges overlap, the earlier entry wins.
        if (instruction && instruction->timeRange().containsTime(time))
            return instruction.get();
    }
    return nullptr;
}

} // namespace olvo
