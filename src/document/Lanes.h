#pragma once

// Rows of the timed items beside the main track: overlay layers (from 1,
// layer 1 directly above the main track), text lanes and audio lanes (from
// 0). A new item goes to the lowest row on which it overlaps nothing; rows
// are renumbered into one unbroken run after lane drags and layer moves.
//
// Row numbers of a hand-made document may lie anywhere in the 64-bit range:
// counts and searches saturate at its ends instead of overflowing.

#include "document/Project.h"

#include <QList>

namespace olvo {

inline constexpr qint64 kOverlayLayerBase = 1;
inline constexpr qint64 kTextLaneBase = 0;
inline constexpr qint64 kAudioLaneBase = 0;

// One item as the free-row search sees it.
struct LaneSpan {
    qint64 row = 0;
    double start = 0;
    double duration = 0;
};

// The lowest row at or above `base` on which [start, start + duration)
// overlaps no span; ranges that only touch do not overlap.
qint64 lowestFreeLane(const QList<LaneSpan>& spans, qint64 base, double start, double duration);

// The overlays in ascending layer order, in document order within a layer.
QList<OverlayClip> overlaysByLayer(const Project& project);

qint64 freeOverlayLayer(const Project& project, double start, double duration);
qint64 freeTextLane(const Project& project, double start, double duration);
qint64 freeAudioLane(const Project& project, double start, double duration);

// Rows the timeline shows for each kind: the highest row in use plus one
// (the highest layer for overlays), and at least 1.
qint64 textLaneCount(const Project& project);
qint64 overlayLayerCount(const Project& project);
qint64 audioLaneCount(const Project& project);

// Whether the rows in use of some kind do not form one run from its base.
bool hasLaneGaps(const Project& project);
// Renumbers the rows of every kind into base, base + 1, … keeping their
// order; items that shared a row still share one.
void compactLanes(Project& project);

} // namespace olvo
