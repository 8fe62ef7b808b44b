#include "editor/timeline/TimelineGeometry.h"

#include "document/EditorStore.h"
#include "document/Lanes.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

qint64 shownCount(qint64 count)
{
    return std::clamp<qint64>(count, 1, TimelineGeometry::kMostLanesPerKind);
}

} // namespace

TimelineGeometry::TimelineGeometry(const EditorStore* store, std::optional<LaneKind> draggingLaneKind,
                                   double boundsWidth)
    : m_store(store)
    , m_dragging(draggingLaneKind)
    , m_boundsWidth(std::isfinite(boundsWidth) ? boundsWidth : 0)
{
    if (m_store) {
        const Project& project = m_store->project();
        m_zoom = m_store->zoom();
        m_duration = project.duration();
        m_overlayLayers = shownCount(olvo::overlayLayerCount(project));
        m_textLanes = shownCount(olvo::textLaneCount(project));
        m_audioLanes = shownCount(olvo::audioLaneCount(project));
    }
    const qint64 overlays = m_overlayLayers + (m_dragging == LaneKind::overlay ? 1 : 0);
    const qint64 texts = m_textLanes + (m_dragging == LaneKind::text ? 1 : 0);
    const qint64 audios = m_audioLanes + (m_dragging == LaneKind::audio ? 1 : 0);
    m_lanes.reserve(overlays + texts + audios + 1);
    for (qint64 layer = overlays; layer >= 1; --layer)
        m_lanes.append(TimelineLane::overlay(layer));
    m_lanes.append(TimelineLane::video());
    for (qint64 lane = 0; lane < texts; ++lane)
        m_lanes.append(TimelineLane::text(lane));
    for (qint64 lane = 0; lane < audios; ++lane)
        m_lanes.append(TimelineLane::audio(lane));

    double y = kFirstLaneTop;
    const double width = m_boundsWidth - kTimeOriginX;
    for (const TimelineLane& lane : std::as_const(m_lanes)) {
        const double height = laneHeight(lane.kind);
        m_laneRects.insert(lane, QRectF(kTimeOriginX, y, width, height));
        y += height + kLaneGap;
    }
    m_contentHeight = y + kBottomMargin;
}

double TimelineGeometry::laneHeight(TimelineLane::Kind kind)
{
    switch (kind) {
    case TimelineLane::Kind::overlay:
        return 26;
    case TimelineLane::Kind::video:
        return 52;
    case TimelineLane::Kind::text:
        return 22;
    case TimelineLane::Kind::audio:
        return 30;
    }
    return 0;
}

QString TimelineGeometry::laneLabel(const TimelineLane& lane)
{
    switch (lane.kind) {
    case TimelineLane::Kind::overlay:
        return QStringLiteral("V") + QString::number(lane.number + 1);
    case TimelineLane::Kind::video:
        return QStringLiteral("V1");
    case TimelineLane::Kind::text:
        return QStringLiteral("T") + QString::number(lane.number + 1);
    case TimelineLane::Kind::audio:
        return QStringLiteral("A") + QString::number(lane.number + 1);
    }
    return {};
}

double TimelineGeometry::timeAt(double x) const
{
    const double t = (x - kTimeOriginX) / m_zoom;
    return t > 0 ? t : 0.0; // a NaN (zoom 0 at the origin) gives 0
}

bool TimelineGeometry::isExtraLane(const TimelineLane& lane) const
{
    switch (lane.kind) {
    case TimelineLane::Kind::overlay:
        return lane.number > m_overlayLayers;
    case TimelineLane::Kind::video:
        return false;
    case TimelineLane::Kind::text:
        return lane.number >= m_textLanes;
    case TimelineLane::Kind::audio:
        return lane.number >= m_audioLanes;
    }
    return false;
}

QRectF TimelineGeometry::laneRect(const TimelineLane& lane) const
{
    return m_laneRects.value(lane);
}

QRectF TimelineGeometry::itemRect(const TimelineLane& lane, double start, double duration) const
{
    const QRectF row = m_laneRects.value(lane);
    return QRectF(xForTime(start), row.top(), std::max(kSmallestItemWidth, duration * m_zoom), row.height());
}

qint64 TimelineGeometry::laneCount(LaneKind kind) const
{
    switch (kind) {
    case LaneKind::overlay:
        return m_overlayLayers;
    case LaneKind::text:
        return m_textLanes;
    case LaneKind::audio:
        return m_audioLanes;
    }
    return 1;
}

double TimelineGeometry::contentWidth() const
{
    if (!m_store)
        return kSmallestContentWidth;
    const double wanted = m_duration * m_zoom + kRoomAfterEnd;
    // Not finite, or absurdly long: the scroll bars count in ints.
    if (!(wanted < kWidestContent))
        return std::isnan(wanted) ? kSmallestContentWidth : kWidestContent;
    return std::max(kSmallestContentWidth, wanted);
}

double TimelineGeometry::contentHeight() const
{
    return m_contentHeight;
}

} // namespace olvo
