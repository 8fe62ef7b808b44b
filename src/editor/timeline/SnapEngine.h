#pragma once

#include <QList>
#include <QUuid>

#include <optional>

namespace olvo {

struct Project;

// Pulls a dragged time to the nearest point of interest within a tolerance
// measured on screen.
class SnapEngine {
public:
    struct Candidate {
        enum class Kind { playhead, clipEdge, projectStart, projectEnd, beat, grid };
        double time = 0;
        Kind kind = Kind::clipEdge;

        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    explicit SnapEngine(double toleranceInPoints)
        : m_toleranceInPoints(toleranceInPoints)
    {
    }

    double toleranceInPoints() const { return m_toleranceInPoints; }

    // The candidate nearest to `time` within the tolerance (inclusive) at
    // `pointsPerSecond`; of equal distances the earlier in the list. Nothing
    // when the scale is not above 0 or no candidate is near enough; a
    // distance that is not a number never counts.
    std::optional<Candidate> snap(double time, const QList<Candidate>& candidates, double pointsPerSecond) const;

    // The timeline's candidates: the project's start, the playhead, the
    // project's end, then the start and end of every main-track clip and
    // every overlay other than the dragged item (`draggedID`).
    static QList<Candidate> timelineCandidates(const Project& project, double playhead, const QUuid& draggedID);

private:
    double m_toleranceInPoints = 0;
};

} // namespace olvo
