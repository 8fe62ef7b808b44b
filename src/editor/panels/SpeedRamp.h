#pragma once

#include "document/Enumeration.h"
#include "document/Project.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace olvo {

// A fixed speed ramp: the clip becomes consecutive segments that play
// successive shares of its footage at different speeds.
enum class SpeedRamp { montage, bullet, jumpIn, jumpOut, heroBeat };

template <>
struct EnumCases<SpeedRamp> {
    static constexpr std::array<std::pair<SpeedRamp, std::string_view>, 5> cases{{
        {SpeedRamp::montage, "montage"},
        {SpeedRamp::bullet, "bullet"},
        {SpeedRamp::jumpIn, "jumpIn"},
        {SpeedRamp::jumpOut, "jumpOut"},
        {SpeedRamp::heroBeat, "heroBeat"},
    }};
};

// One share of a ramp: the portion of the clip's source span it plays, and
// the rate it plays it at. The portions of a ramp add up to 1.
struct SpeedRampSegment {
    double portion = 0;
    double speed = 1;

    friend bool operator==(const SpeedRampSegment&, const SpeedRampSegment&) = default;
};

QString speedRampTitle(SpeedRamp ramp);
QString speedRampSystemImage(SpeedRamp ramp);
QList<SpeedRampSegment> speedRampSegments(SpeedRamp ramp);

// Replaces the main-track clip with the id by one clip per segment, in
// order, together covering exactly the clip's source span (duration ×
// speed): each copy gets a new id, its share of the footage, the segment's
// speed and a duration of share ÷ speed; everything else (effects,
// keyframes, direction) stays. The first copy keeps the clip's transition
// in, the others have none. A reversed clip plays its footage backwards, so
// its first segment takes the last share. The main track is then laid back
// to back from 0.
//
// Nothing changes when no main-track clip has the id, when the table is
// empty or has a portion or speed that is not a finite number above 0, or
// when the clip's own duration or speed is not a finite number above 0.
void applySpeedRamp(Project& project, const QUuid& clipID, const QList<SpeedRampSegment>& segments);

} // namespace olvo
