/*
 * Logs one Probe per rendered request, holding its time, its instruction and the number and size
 * of each source frame delivered, and returns a plain black picture.
 */
#include "ProbeCompositor.h"

#include "engine/CompositorError.h"
#include "platform/media/MediaFixtures.h"

namespace olvo::test {

int Probe::frame(int32_t trackID) const
{
    // Looks up without inserting, so a missing track gives -1 and not 0, which could be a real
    // frame number.
    auto it = frames.find(trackID);
    return it == frames.end() ? -1 : it->second;
}

ProbeCompositor::ProbeCompositor(std::shared_ptr<std::vector<Probe>> log)
    : m_log(std::move(log))
{
}

VideoFrame ProbeCompositor::render(const VideoCompositionRequest& request)
{
    const auto* instruction = dynamic_cast<const OlvoInstruction*>(&request.instruction());
    if (!instruction)
        throw CompositorError(CompositorError::Kind::noRenderContext);
    Probe probe;
    probe.time = request.compositionTime();
    probe.instruction = instruction;
    for (const auto& [trackID, frame] : request.sourceFrames()) {
        // Tracks without a picture get no entry, which is what makes frame() return -1 for them.
        if (frame.isNull())
            continue;
        probe.frames[trackID] = frameNumber(frame);
        probe.sizes[trackID] = frame.size();
    }
    m_log->push_back(std::move(probe));
    VideoFrame out = VideoFrame::allocate(request.renderSize());
    out.fill(0, 0, 0, 255);
    return out;
}

VideoComposition::CompositorFactory ProbeCompositor::factory(const std::shared_ptr<std::vector<Probe>>& log)
{
    return [log] { return std::make_unique<ProbeCompositor>(log); };
}

} // namespace olvo::test
