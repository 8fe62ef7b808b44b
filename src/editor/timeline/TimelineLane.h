#pragma once

#include <QHashFunctions>
#include <QtGlobal>

namespace olvo {

// The kinds of row a moved item can change to another row of.
enum class LaneKind { overlay, text, audio };

// One row of the timeline: an overlay layer (1 or more), the main video
// track, a text lane or an audio lane (0 or more).
struct TimelineLane {
    enum class Kind { overlay, video, text, audio };

    Kind kind = Kind::video;
    qint64 number = 0; // the layer of an overlay row, the lane of a text or audio row; 0 for video

    static TimelineLane overlay(qint64 layer) { return {Kind::overlay, layer}; }
    static TimelineLane video() { return {Kind::video, 0}; }
    static TimelineLane text(qint64 lane) { return {Kind::text, lane}; }
    static TimelineLane audio(qint64 lane) { return {Kind::audio, lane}; }

    friend bool operator==(const TimelineLane&, const TimelineLane&) = default;
};

inline size_t qHash(const TimelineLane& lane, size_t seed = 0)
{
    return qHashMulti(seed, int(lane.kind), lane.number);
}

} // namespace olvo
