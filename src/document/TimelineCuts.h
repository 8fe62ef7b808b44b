#pragma once

// Cuts: removing spans of time from the whole edit and closing the gap, like
// a ripple delete across every list. Main-track clips, overlays and the
// audio extracted from clips inside a span go, those across its edges are
// cut into the pieces outside it, and everything after it moves earlier by
// its length. Music, sound effects and voiceovers across an edge are
// shortened instead, so that they play on without a jump.
//
// The later piece of a cut clip (and of a split) keeps every keyframe on the
// frame of media it was on: its keyframes, the filter's intensity included,
// are shifted by the offset of the piece.

#include "document/Project.h"

#include <QList>

namespace olvo {

// A piece of a cut item of this length or less is dropped.
inline constexpr double kShortestCutRemainder = 0.04;
// An overlay piece starting no earlier than the cut's end less this moves
// left with everything after the cut.
inline constexpr double kCutPieceTolerance = 0.0001;
// The incoming transition of the later piece of a cut or split clip, and of
// a duplicated clip.
inline constexpr double kResetTransitionDuration = 0.4;

// Adds `offset` to the time of every keyframe of the clip's keyframeable
// properties and of its filter's intensity.
void shiftClipKeyframes(VideoClip& clip, double offset);

// The first `length` seconds of the clip: same id, keyframes and transition.
VideoClip clipHead(const VideoClip& clip, double length);
// The clip from `offset` seconds into it, placed at `start` for `duration`
// seconds: same id, keyframes shifted by −offset, transition reset.
VideoClip clipTail(const VideoClip& clip, double offset, double start, double duration);

// The pieces of the clip outside the span a…b (none, one or two); the clip
// itself when the span misses it. A tail piece gets a new id when a head
// piece was made.
QList<VideoClip> clipPiecesOutside(const VideoClip& clip, double a, double b);
// The same pieces with those after the span moved left by its length.
QList<VideoClip> shiftedClipPiecesOutside(const VideoClip& clip, double a, double b);

// Removes the span a…b from every list of the project. A span of 0.01 s or
// less, or one with a bound that is not finite, changes nothing.
void removeCutRange(Project& project, double a, double b);
// Normalises the ranges (see cutRanges) and cuts each, the latest first.
void removeCutRanges(Project& project, const QList<TimeRange>& ranges);

} // namespace olvo
