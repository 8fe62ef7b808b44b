/*
 * Maps points to timeline items and rows, and selections back to time ranges. The hit test walks
 * the project's item lists one after another, asks the geometry for each item's rectangle and
 * stops at the first match, so the order of lists and of items within them decides overlaps. The
 * row lookup used while dragging scans rows outwards from the first one and limits the result by
 * the row count from the start of the drag. The functions keep no state and change neither the
 * project nor the geometry.
 */
#include "editor/timeline/TimelineHitTest.h"

#include "document/Project.h"
#include "editor/timeline/TimelineGeometry.h"

#include <algorithm>
#include <iterator>

namespace olvo {

namespace {

// The item's rectangle when its widened rectangle holds the point.
std::optional<QRectF> hitFrame(const TimelineGeometry& geometry, const TimelineLane& lane, const TimeRange& range,
                               QPointF point)
{
    // Widening is horizontal only: an item drawn from 100 to 102 is hit from 98 to 104. The
    // unwidened frame is returned so that callers measure trim zones from the real edges.
    const QRectF frame = geometry.itemRect(lane, range.start, range.duration);
    const QRectF widened = frame.adjusted(-kTimelineHitWidening, 0, kTimelineHitWidening, 0);
    // Inclusive on every side; an item on a row that is not shown has no height.
    if (frame.height() <= 0 || point.x() < widened.left() || point.x() > widened.right() ||
        point.y() < widened.top() || point.y() > widened.bottom())
        return std::nullopt;
    return frame;
}

// Shared scan for the item lists. laneOf and rangeOf hide where each type keeps its row and range,
// and select turns the item's id into a Selection of the right kind. The first match in list order
// wins, so a caller that wants another priority must reorder the list.
template <typename Items, typename Lane, typename Range>
std::optional<TimelineHit> firstHit(const TimelineGeometry& geometry, const Items& items, QPointF point,
                                    Selection (*select)(const QUuid&), Lane laneOf, Range rangeOf)
{
    for (const auto& item : items) {
        const TimeRange range = rangeOf(item);
        if (const auto frame = hitFrame(geometry, laneOf(item), range, point))
            return TimelineHit{select(item.id), range, *frame};
    }
    return std::nullopt;
}

} // namespace

std::optional<TimelineHit> timelineHitTest(const TimelineGeometry& geometry, const Project& project, QPointF point)
{
    if (!geometry.hasStore())
        return std::nullopt;
    // Serves the types that hold timelineRange directly; an overlay keeps its range in its video
    // and needs its own lambda.
    const auto ownRange = [](const auto& item) { return item.timelineRange; };
    if (auto hit = firstHit(
            geometry, project.overlays, point, &Selection::overlay,
            [](const OverlayClip& o) { return TimelineLane::overlay(o.layer); },
            [](const OverlayClip& o) { return o.video.timelineRange; }))
        return hit;
    if (auto hit = firstHit(
            geometry, project.videoClips, point, &Selection::videoClip,
            [](const VideoClip&) { return TimelineLane::video(); }, ownRange))
        return hit;
    // The last text is drawn on top, so it is found first.
    const QList<TextOverlay> textsFromLast(project.textOverlays.crbegin(), project.textOverlays.crend());
    if (auto hit = firstHit(
            geometry, textsFromLast, point, &Selection::text,
            [](const TextOverlay& t) { return TimelineLane::text(t.lane); }, ownRange))
        return hit;
    if (auto hit = firstHit(
            geometry, project.stickers, point, &Selection::sticker,
            [](const StickerOverlay&) { return TimelineLane::text(0); }, ownRange))
        return hit;
    // Audio is the last list, so its result is returned as it is, including nullopt when nothing
    // was hit.
    return firstHit(
        geometry, project.audioClips, point, &Selection::audio,
        [](const AudioClip& a) { return TimelineLane::audio(a.lane); }, ownRange);
}

std::optional<TimeRange> timelineRangeOf(const Selection& item, const Project& project)
{
    // A selection without an id becomes a null QUuid here; the none kind returns nullopt without
    // searching for it.
    const QUuid id = item.id().value_or(QUuid());
    const auto find = [&id](const auto& items) -> std::optional<TimeRange> {
        const auto it = std::find_if(items.cbegin(), items.cend(), [&id](const auto& x) { return x.id == id; });
        if (it == items.cend())
            return std::nullopt;
        return it->timelineRange;
    };
    switch (item.kind()) {
    case Selection::Kind::videoClip:
        return find(project.videoClips);
    case Selection::Kind::overlay: {
        // The generic find cannot serve overlays, because it reads timelineRange from the item
        // itself.
        const auto it = std::find_if(project.overlays.cbegin(), project.overlays.cend(),
                                     [&id](const OverlayClip& o) { return o.id == id; });
        if (it == project.overlays.cend())
            return std::nullopt;
        return it->video.timelineRange;
    }
    case Selection::Kind::audio:
        return find(project.audioClips);
    case Selection::Kind::text:
        return find(project.textOverlays);
    case Selection::Kind::sticker:
        return find(project.stickers);
    case Selection::Kind::none:
        break;
    }
    return std::nullopt;
}

// The result is clamped at both ends: a y short of the first row gives the first row, and a y past
// the last gives the last row allowed.
qint64 timelineLaneIndex(const TimelineGeometry& geometry, LaneKind kind, double y, qint64 baseCount)
{
    constexpr double slack = 2;
    const qint64 present = geometry.laneCount(kind);
    // Allows one new row beyond those at the start: with baseCount 2 and 2 rows present, m is 3,
    // so overlays can reach layer 3 and texts or audio index 2.
    const qint64 m = std::max(present, baseCount + 1);
    if (kind == LaneKind::overlay) {
        // Layers are compared by their top edge from layer 1 up, which relies on higher layers
        // lying further up the screen. If layer 1 has its top at 100, y = 98 still gives layer 1
        // and y = 97 goes on to layer 2.
        for (qint64 layer = 1; layer <= m; ++layer) {
            if (y >= geometry.laneRect(TimelineLane::overlay(layer)).top() - slack)
                return layer;
        }
        return m;
    }
    // Text and audio rows run downwards, so the bottom edge is compared instead. With a bottom at
    // 140, y = 141 stays on that row and y = 142 moves on to the next.
    for (qint64 index = 0; index < m; ++index) {
        const TimelineLane lane = kind == LaneKind::text ? TimelineLane::text(index) : TimelineLane::audio(index);
        if (y < geometry.laneRect(lane).bottom() + slack)
            return index;
    }
    return m - 1;
}

} // namespace olvo
