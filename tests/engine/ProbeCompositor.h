#pragma once

// A compositor for tests: instead of drawing, it notes which instruction a
// frame was rendered from and which source frame (by the number a counting
// video carries) each required track delivered.

#include "engine/OlvoInstruction.h"
#include "platform/media/VideoCompositor.h"
#include "platform/media/VideoComposition.h"

#include <map>
#include <memory>
#include <vector>

namespace olvo::test {

struct Probe {
    MediaTime time;
    const OlvoInstruction* instruction = nullptr;
    std::map<int32_t, int> frames;   // track ID → frame number
    std::map<int32_t, QSize> sizes;  // track ID → decoded size

    // The frame number on a track, or -1 when it delivered none.
    int frame(int32_t trackID) const;
};

class ProbeCompositor : public VideoCompositor {
public:
    explicit ProbeCompositor(std::shared_ptr<std::vector<Probe>> log);
    // Throws CompositorError(noRenderContext) for an instruction of another kind.
    VideoFrame render(const VideoCompositionRequest& request) override;

    // A factory whose compositors all write into one log.
    static VideoComposition::CompositorFactory factory(const std::shared_ptr<std::vector<Probe>>& log);

private:
    std::shared_ptr<std::vector<Probe>> m_log;
};

} // namespace olvo::test
