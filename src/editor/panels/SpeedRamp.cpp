/*
 * Holds the fixed ramp tables with their titles and symbols, and cuts a main-track clip into
 * segments by such a table. applySpeedRamp checks all its input before it touches the project, so
 * a rejected call leaves no half-made split.
 */
#include "editor/panels/SpeedRamp.h"

#include <cmath>

namespace olvo {

namespace {

bool isPositive(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

QString speedRampTitle(SpeedRamp ramp)
{
    switch (ramp) {
    case SpeedRamp::montage: return QStringLiteral("Montage");
    case SpeedRamp::bullet: return QStringLiteral("Bullet");
    case SpeedRamp::jumpIn: return QStringLiteral("Jump in");
    case SpeedRamp::jumpOut: return QStringLiteral("Jump out");
    case SpeedRamp::heroBeat: return QStringLiteral("Hero");
    }
    return {};
}

QString speedRampSystemImage(SpeedRamp ramp)
{
    switch (ramp) {
    case SpeedRamp::montage: return QStringLiteral("waveform.path");
    case SpeedRamp::bullet: return QStringLiteral("bolt");
    case SpeedRamp::jumpIn: return QStringLiteral("arrow.down.right");
    case SpeedRamp::jumpOut: return QStringLiteral("arrow.up.right");
    case SpeedRamp::heroBeat: return QStringLiteral("star.circle");
    }
    return {};
}

QList<SpeedRampSegment> speedRampSegments(SpeedRamp ramp)
{
    switch (ramp) {
    case SpeedRamp::montage: return {{0.3, 2.0}, {0.4, 0.5}, {0.3, 2.0}};
    case SpeedRamp::bullet: return {{0.25, 4.0}, {0.5, 0.25}, {0.25, 4.0}};
    case SpeedRamp::jumpIn: return {{0.35, 3.0}, {0.65, 1.0}};
    case SpeedRamp::jumpOut: return {{0.65, 1.0}, {0.35, 3.0}};
    case SpeedRamp::heroBeat: return {{0.2, 1.0}, {0.15, 0.3}, {0.65, 1.5}};
    }
    return {};
}

void applySpeedRamp(Project& project, const QUuid& clipID, const QList<SpeedRampSegment>& segments)
{
    if (segments.isEmpty())
        return;
    for (const SpeedRampSegment& segment : segments) {
        if (!isPositive(segment.portion) || !isPositive(segment.speed))
            return;
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < project.videoClips.size(); ++i) {
        if (project.videoClips[i].id == clipID) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    // Taken by value, because the list entry is removed below while the transition and source
    // range are still needed.
    const VideoClip original = project.videoClips[index];
    if (!isPositive(original.timelineRange.duration) || !isPositive(original.speed))
        return;

    // Footage length, not timeline length: 4 s at 2x covers 8 s. With jumpIn, 2.8 s of it then
    // play at 3x and 5.2 s at 1x.
    const double span = original.timelineRange.duration * original.speed;
    QList<VideoClip> parts;
    parts.reserve(segments.size());
    double played = 0; // the share of the span the segments before have played
    for (const SpeedRampSegment& segment : segments) {
        VideoClip part = original;
        part.id = QUuid::createUuid();
        // For that 8 s span starting at 10, a reversed clip's first part starts at 10 + 8 - 0 -
        // 2.8 = 15.2 and its second at 10.
        const double share = segment.portion * span;
        // Backwards, the timeline's first segment shows the footage's end.
        part.sourceStart = original.isReversed ? original.sourceStart + span - played - share
                                               : original.sourceStart + played;
        // The segment's speed replaces the clip's own speed and is not multiplied by it.
        part.speed = segment.speed;
        part.timelineRange.duration = share / segment.speed;
        part.transitionIn = Transition{};
        parts.append(part);
        played += share;
    }
    parts.first().transitionIn = original.transitionIn;

    project.videoClips.remove(index);
    for (qsizetype i = 0; i < parts.size(); ++i)
        project.videoClips.insert(index + i, parts[i]);
    // The copies still carry the original's timeline start, so they overlap until the track is
    // laid out again.
    project.rippleMainTrack();
}

} // namespace olvo
