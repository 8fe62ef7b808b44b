#include "editor/timeline/SnapEngine.h"

#include "document/Project.h"

#include <cmath>

namespace olvo {

std::optional<SnapEngine::Candidate> SnapEngine::snap(double time, const QList<Candidate>& candidates,
                                                      double pointsPerSecond) const
{
    if (!(pointsPerSecond > 0))
        return std::nullopt;
    const double tolerance = m_toleranceInPoints / pointsPerSecond;
    std::optional<Candidate> best;
    double bestDistance = 0;
    for (const Candidate& candidate : candidates) {
        const double distance = std::abs(candidate.time - time);
        // A NaN distance fails both comparisons.
        if (!(distance <= tolerance))
            continue;
        if (!best || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

QList<SnapEngine::Candidate> SnapEngine::timelineCandidates(const Project& project, double playhead,
                                                            const QUuid& draggedID)
{
    using Kind = Candidate::Kind;
    QList<Candidate> candidates{
        {0, Kind::projectStart},
        {playhead, Kind::playhead},
        {project.duration(), Kind::projectEnd},
    };
    candidates.reserve(3 + 2 * (project.videoClips.size() + project.overlays.size()));
    for (const VideoClip& clip : project.videoClips) {
        if (clip.id == draggedID)
            continue;
        candidates.append({clip.timelineRange.start, Kind::clipEdge});
        candidates.append({clip.timelineRange.end(), Kind::clipEdge});
    }
    for (const OverlayClip& overlay : project.overlays) {
        if (overlay.id == draggedID)
            continue;
        candidates.append({overlay.video.timelineRange.start, Kind::clipEdge});
        candidates.append({overlay.video.timelineRange.end(), Kind::clipEdge});
    }
    return candidates;
}

} // namespace olvo
