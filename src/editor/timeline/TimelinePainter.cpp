/*
 * Draws one frame of the timeline from a Scene: background, ruler, rows, items, then the snap line
 * and the playhead on top. Item and row rectangles come from the scene's geometry, while the
 * ruler, snap line and playhead convert times to x with the zoom copied from it. Most shapes pass
 * through drawable(), which drops what lies outside the visible part and shortens what reaches far
 * beyond it. The project is only read here, but a film strip frame that is not at hand is
 * requested from the scene's frame source while painting.
 */
#include "editor/timeline/TimelinePainter.h"

#include "document/EditorStore.h"
#include "editor/timeline/FilmStripFrames.h"
#include "editor/timeline/FilmStripLayout.h"
#include "editor/timeline/TimelineRuler.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Room kept around the visible part when far-out shapes are cut to it.
constexpr double kBandMargin = 24;

// Items piled at one place: past this many layers another one changes no
// pixel (the translucent fill leaves under 1/255 of what is below, outline
// and label are saturated), whatever its label.
constexpr int kMostLayersAtOnePlace = 16;

QColor grey(double white, double alpha = 1)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// The return after the switch covers a value outside the enumeration; the named kinds all return
// inside it.
const QColor& kindColor(LaneKind kind)
{
    switch (kind) {
    case LaneKind::overlay:
        return Theme::blue();
    case LaneKind::text:
        return Theme::amber();
    case LaneKind::audio:
        return Theme::green();
    }
    return Theme::blue();
}

// Used for the extra row alone. LaneKind has no value for the video row, so that case shares the
// audio result just to return something.
LaneKind laneKindOf(const TimelineLane& lane)
{
    switch (lane.kind) {
    case TimelineLane::Kind::overlay:
        return LaneKind::overlay;
    case TimelineLane::Kind::text:
        return LaneKind::text;
    case TimelineLane::Kind::audio:
    case TimelineLane::Kind::video:
        break;
    }
    return LaneKind::audio;
}

QString dropHint(LaneKind kind)
{
    switch (kind) {
    case LaneKind::overlay:
        return QStringLiteral("New video layer — drop here");
    case LaneKind::text:
        return QStringLiteral("New text layer — drop here");
    case LaneKind::audio:
        return QStringLiteral("New audio layer — drop here");
    }
    return {};
}

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The primary selection and the multi-selection are both checked, so an item in either one is
// drawn as selected.
bool isSelected(const EditorStore& store, const Selection& item)
{
    return store.selection() == item || store.multiSelection().contains(item);
}

} // namespace

TimelinePainter::TimelinePainter(QPainter& painter, const Scene& scene)
    : m_painter(painter)
    , m_scene(scene)
{
    // Without a geometry the zoom is not set here, and paint() returns before using it.
    if (m_scene.geometry)
        m_zoom = m_scene.geometry->zoom();
}

// Gives the part of a rectangle worth drawing, or nullopt. Only left and right are cut: with
// visible x from 1000 to 1800, an item from -5000 to 9000 becomes 976 to 1824. The cut ends fall
// in the margin outside the view, so their rounded corners and outlines are not seen.
std::optional<QRectF> TimelinePainter::drawable(const QRectF& rect) const
{
    const QRectF band = m_scene.visible.adjusted(-kBandMargin, -kBandMargin, kBandMargin, kBandMargin);
    // NaN makes every comparison false and would slip past the band tests, so finiteness is
    // checked first.
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.width()) || rect.right() < band.left() ||
        rect.left() > band.right() || rect.bottom() < band.top() || rect.top() > band.bottom())
        return std::nullopt;
    const double left = std::max(rect.left(), band.left());
    const double right = std::min(rect.right(), band.right());
    return QRectF(left, rect.top(), right - left, rect.height());
}

void TimelinePainter::paint()
{
    const EditorStore* store = m_scene.store;
    if (!store || !m_scene.geometry)
        return;
    // Paired with the restore at the end, so the caller's pen, font, brush and render hints come
    // back unchanged.
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.fillRect(m_scene.visible, Theme::black());
    drawRuler();
    drawLanes();

    const Project& project = store->project();
    for (const OverlayClip& overlay : project.overlays) {
        const TimeRange& r = overlay.video.timelineRange;
        drawTimedItem(TimelineLane::overlay(overlay.layer), r.start, r.duration, Theme::blue(),
                      QStringLiteral("overlay"), isSelected(*store, Selection::overlay(overlay.id)));
    }
    for (const VideoClip& clip : project.videoClips)
        drawVideoClip(clip, isSelected(*store, Selection::videoClip(clip.id)));
    // Texts are drawn in list order, so the last one ends on top; the hit test walks this list
    // backwards to match.
    for (const TextOverlay& text : project.textOverlays) {
        drawTimedItem(TimelineLane::text(text.lane), text.timelineRange.start, text.timelineRange.duration,
                      Theme::amber(), text.text, isSelected(*store, Selection::text(text.id)));
    }
    // Stickers have no lane of their own and share the first text row, as in the hit test.
    for (const StickerOverlay& sticker : project.stickers) {
        drawTimedItem(TimelineLane::text(0), sticker.timelineRange.start, sticker.timelineRange.duration,
                      Theme::amber(), sticker.imageName, isSelected(*store, Selection::sticker(sticker.id)));
    }
    for (const AudioClip& audio : project.audioClips) {
        drawTimedItem(TimelineLane::audio(audio.lane), audio.timelineRange.start, audio.timelineRange.duration,
                      Theme::green(), QStringLiteral("audio"), isSelected(*store, Selection::audio(audio.id)));
    }
    drawSnapLine();
    drawPlayhead();
    m_painter.restore();
}

void TimelinePainter::drawRuler()
{
    const QRectF& visible = m_scene.visible;
    m_painter.fillRect(QRectF(visible.left(), 0, visible.width(), TimelineGeometry::kRulerHeight), Theme::surface());
    m_painter.setFont(studioMonospacedDigitFont(9));
    const QColor tick = withAlpha(Theme::secondaryText(), 0.35);
    // The visible edges are passed as content x, and each returned time is turned back into x with
    // the same zoom and origin that the playhead uses.
    for (double t : rulerTicks(m_zoom, visible.left(), visible.right())) {
        const double x = t * m_zoom + TimelineGeometry::kTimeOriginX;
        m_painter.fillRect(QRectF(x, 17, 1, 5), tick);
        m_painter.setPen(Theme::secondaryText());
        m_painter.drawText(QRectF(x + 3, 4, 80, 12), Qt::AlignLeft | Qt::AlignTop, formatClock(t));
    }
}

void TimelinePainter::drawLanes()
{
    const TimelineGeometry& geo = *m_scene.geometry;
    const QRectF& visible = m_scene.visible;
    for (const TimelineLane& lane : geo.lanes()) {
        const QRectF r = geo.laneRect(lane);
        // Rows scrolled out vertically are skipped whole, label included.
        if (r.bottom() < visible.top() || r.top() > visible.bottom())
            continue;
        // A box 12 high centred on the row: a row centred at y = 60 has its label from 54 to 66.
        // The x is fixed in content coordinates and does not depend on the row.
        const QRectF labelRect(6, r.center().y() - 6, 28, 12);
        const std::optional<QRectF> row = drawable(r);
        // Ordinary rows get a label and a faint background and end here; what follows draws the
        // extra row that an item can be dropped on.
        if (!geo.isExtraLane(lane)) {
            m_painter.setFont(studioMonospacedDigitFont(9, QFont::Medium));
            m_painter.setPen(withAlpha(Theme::secondaryText(), 0.7));
            m_painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignTop, TimelineGeometry::laneLabel(lane));
            if (row) {
                m_painter.setPen(Qt::NoPen);
                m_painter.fillPath(roundedRect(*row, 3), withAlpha(Theme::surface(), 0.4));
            }
            continue;
        }
        const LaneKind kind = laneKindOf(lane);
        const QColor& color = kindColor(kind);
        if (row) {
            QPen dashed(withAlpha(color, 0.6), 1);
            // Dash lengths are in units of the pen width, which is 1 here, so this is 4 points on
            // and 3 off.
            dashed.setDashPattern({4, 3});
            dashed.setDashOffset(0);
            m_painter.setPen(dashed);
            m_painter.setBrush(Qt::NoBrush);
            // A stroke is centred on its path, so insetting by half the pen width keeps the dashed
            // outline inside the row.
            m_painter.drawPath(roundedRect(row->adjusted(0.5, 0.5, -0.5, -0.5), 3));
        }
        m_painter.setFont(studioMonospacedDigitFont(9, QFont::Bold));
        m_painter.setPen(color);
        m_painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignTop, TimelineGeometry::laneLabel(lane));
        m_painter.setFont(studioFont(9, QFont::Medium));
        m_painter.setPen(withAlpha(color, 0.8));
        // The hint follows the scroll position: with the view starting at 500 and the row at 40 it
        // is placed at 508, so it stays readable when the row's start is scrolled away.
        const double hintX = std::max(visible.left(), r.left()) + 8;
        m_painter.drawText(QRectF(hintX, r.center().y() - 6, 400, 12), Qt::AlignLeft | Qt::AlignTop,
                           dropHint(kind));
    }
}

// Draws overlays, texts, stickers and audio alike. The fill, outline and label use the shortened
// rectangle, while the width test and the trim handles use the full one.
void TimelinePainter::drawTimedItem(const TimelineLane& lane, double start, double duration, const QColor& color,
                                    const QString& label, bool selected)
{
    const QRectF rect = m_scene.geometry->itemRect(lane, start, duration);
    const std::optional<QRectF> shown = drawable(rect);
    if (!shown || rect.height() <= 0)
        return;
    // A document may pile thousands of items at one place; drawing every
    // one would keep the thread for seconds on each repaint. The selected
    // one is always drawn, for its handles.
    if (!selected) {
        // Items are counted by the whole-pixel rectangle they cover after cutting, so long items
        // that fill the same part of the view share one counter.
        const QRect pixels = shown->toAlignedRect();
        // Packs two 32-bit values into each half of the key. The cast to quint32 matters for
        // negative values: y = -1 would otherwise be sign-extended and overwrite the bits that
        // hold x.
        int& layers = m_layersAt[{(qint64(pixels.x()) << 32) | quint32(pixels.y()),
                                  (qint64(pixels.width()) << 32) | quint32(pixels.height())}];
        // The counter is raised before the comparison, so the 16th unselected item is still drawn
        // and the 17th is the first one skipped.
        if (++layers > kMostLayersAtOnePlace)
            return;
    }
    const QPainterPath path = roundedRect(*shown, 3);
    m_painter.fillPath(path, withAlpha(color, 0.24));
    m_painter.strokePath(path, QPen(withAlpha(color, selected ? 1.0 : 0.65), selected ? 2 : 1));
    if (rect.width() > 34) {
        // Centres a text box 12 high: a height of 28 gives 8 above and below. In a row 10 high the
        // result would be -1, so the minimum of 1 applies and the box is 8 high.
        const double vertical = std::max(1.0, (rect.height() - 12) / 2);
        const QRectF textRect = shown->adjusted(5, vertical, -5, -vertical);
        const QFont font = studioFont(9, QFont::Medium);
        m_painter.setFont(font);
        m_painter.setPen(color);
        // The label is shortened to the visible part of the item, not to its full length, so the
        // ellipsis stays in view.
        const QString text = QFontMetricsF(font).elidedText(label, Qt::ElideRight, textRect.width());
        m_painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    // The full rectangle is passed so that the handles sit at the item's real ends; with the
    // shortened one they would appear where the item was merely cut.
    if (selected)
        drawTrimHandles(rect);
}

// Paints from back to front: grey body, film strip, badge, transition marker, then the outline,
// which would be partly covered if it were drawn before the strip. The grey body shows through
// where a tile has no image yet.
void TimelinePainter::drawVideoClip(const VideoClip& clip, bool selected)
{
    const QRectF rect = m_scene.geometry->itemRect(TimelineLane::video(), clip.timelineRange.start,
                                                   clip.timelineRange.duration);
    const std::optional<QRectF> shown = drawable(rect);
    if (!shown)
        return;
    const QPainterPath body = roundedRect(*shown, 4);
    m_painter.fillPath(body, grey(0.22));
    drawFilmStrip(clip, rect, *shown);

    const QString badge = clipBadgeText(clip);
    const QFont font = studioFont(10, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(badge);
    const double textHeight = metrics.height();
    // The pill starts 4 in from the left and is textWidth + 8 wide, so it ends at textWidth + 12.
    // A badge 40 wide therefore needs a clip wider than 52; a narrower clip shows none.
    if (rect.width() > textWidth + 12) {
        const QRectF pill(rect.left() + 4, rect.bottom() - textHeight - 6, textWidth + 8, textHeight + 2);
        if (drawable(pill)) {
            m_painter.fillPath(roundedRect(pill, 3), QColor::fromRgbF(0, 0, 0, 0.6f));
            m_painter.setFont(font);
            m_painter.setPen(grey(1, 0.92));
            m_painter.drawText(QRectF(pill.left() + 4, pill.top() + 1, textWidth + 1, textHeight), Qt::AlignLeft,
                               badge);
        }
    }
    if (clip.transitionIn.kind != TransitionKind::none)
        drawTransitionMarker(rect);
    if (selected) {
        m_painter.strokePath(body, QPen(Theme::accent(), 2));
        drawTrimHandles(rect);
    } else {
        m_painter.strokePath(body, QPen(grey(0.32), 1));
    }
}

// Tiles are laid out from the clip's full rectangle but clipped to the rounded, shortened body, so
// no image shows past the clip's corners.
void TimelinePainter::drawFilmStrip(const VideoClip& clip, const QRectF& rect, const QRectF& body)
{
    const QList<FilmStripTile> tiles = filmStripTiles(clip, rect, m_scene.visible, m_zoom);
    if (tiles.isEmpty())
        return;
    m_painter.save();
    m_painter.setClipPath(roundedRect(body, 4), Qt::IntersectClip);
    for (const FilmStripTile& tile : tiles) {
        // A tile without a key, or a scene without a frame source, keeps the grey body but still
        // gets its separator below.
        if (!tile.key || !m_scene.frames)
            continue;
        const QImage image = m_scene.frames->frame(*tile.key);
        if (!image.isNull()) {
            // The clip is narrowed for one tile and must be undone before the next, because
            // intersecting clips would otherwise shrink to nothing. It also stops an image larger
            // than its tile from covering the neighbours.
            m_painter.save();
            m_painter.setClipRect(tile.rect, Qt::IntersectClip);
            m_painter.drawImage(aspectFillRect(QSizeF(image.size()), tile.rect), image);
            m_painter.restore();
        } else {
            // Nothing is drawn for a missing frame in this pass. The request is repeated on each
            // repaint until frame() returns an image.
            m_scene.frames->request(*tile.key, tile.sourceTime);
        }
    }
    const QColor separator = QColor::fromRgbF(0, 0, 0, 0.25f);
    // A second loop, so that the images drawn above cannot cover the separators. Each line is
    // centred on the tile's right edge.
    for (const FilmStripTile& tile : tiles)
        m_painter.fillRect(QRectF(tile.rect.right() - 0.5, rect.top(), 1, rect.height()), separator);
    m_painter.restore();
}

// Both handles lie inside the rectangle, 7 wide, which is narrower than the 11-point trim zone
// that reacts to the pointer. In an item 10 wide they cover 0 to 7 and 3 to 10 and overlap.
void TimelinePainter::drawTrimHandles(const QRectF& rect)
{
    const QRectF left(rect.left(), rect.top(), 7, rect.height());
    const QRectF right(rect.right() - 7, rect.top(), 7, rect.height());
    for (const QRectF& handle : {left, right}) {
        if (drawable(handle))
            m_painter.fillPath(roundedRect(handle, 2), Theme::accent());
    }
}

void TimelinePainter::drawTransitionMarker(const QRectF& rect)
{
    // Centred on the clip's left edge, so half of it lies over whatever comes before: with the
    // edge at 200 it spans 194 to 206, and the cross inside runs from 197 to 203.
    const QRectF m(rect.left() - 6, rect.center().y() - 6, 12, 12);
    if (!drawable(m))
        return;
    m_painter.fillPath(roundedRect(m, 3), Theme::yellow());
    m_painter.setPen(QPen(Qt::black, 1.5));
    m_painter.drawLine(QPointF(m.left() + 3, m.top() + 3), QPointF(m.right() - 3, m.bottom() - 3));
    m_painter.drawLine(QPointF(m.right() - 3, m.top() + 3), QPointF(m.left() + 3, m.bottom() - 3));
}

void TimelinePainter::drawSnapLine()
{
    if (!m_scene.snapLineTime)
        return;
    const double x = *m_scene.snapLineTime * m_zoom + TimelineGeometry::kTimeOriginX;
    // Starts at y = 0, so the line crosses the ruler as well as the rows.
    const QRectF line(x - 0.5, 0, 1.5, m_scene.boundsHeight);
    if (drawable(line))
        m_painter.fillRect(line, Theme::yellow());
}

void TimelinePainter::drawPlayhead()
{
    const double x = m_scene.playheadTime * m_zoom + TimelineGeometry::kTimeOriginX;
    const QRectF line(x - 1, 0, 2, m_scene.boundsHeight);
    // Testing the thin line is enough for the head too: the head reaches 5 to each side, well
    // within the margin that drawable() adds around the view.
    if (!drawable(line))
        return;
    m_painter.fillRect(line, Theme::accent());
    QPainterPath head;
    head.moveTo(x - 5, 0);
    head.lineTo(x + 5, 0);
    head.lineTo(x, 8);
    head.closeSubpath();
    m_painter.fillPath(head, Theme::accent());
}

} // namespace olvo
