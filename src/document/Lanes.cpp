/*
 * Finds free rows for timed items, counts the rows in use and closes gaps between them. Text,
 * overlays and audio are handled alike: rowsOf and spansOf reduce their items to plain rows or
 * spans, and shared helpers work on those with each kind's own base row. Functions taking a const
 * Project only compute an answer; compactLanes alone rewrites rows, and hasLaneGaps tells whether
 * the rows in use leave a gap.
 */
#include "document/Lanes.h"

#include <QMap>

#include <algorithm>
#include <limits>

namespace olvo {

namespace {

constexpr qint64 kUnboundedRow = std::numeric_limits<qint64>::max();

// Stays at the last 64-bit row, because adding one there would overflow, which is undefined for
// signed integers.
qint64 plusOne(qint64 row)
{
    return row == kUnboundedRow ? kUnboundedRow : row + 1;
}

// Entry i of the result belongs to item i; renumber relies on this pairing.
template <typename Item, typename Row>
QList<qint64> rowsOf(const QList<Item>& items, Row row)
{
    QList<qint64> rows;
    rows.reserve(items.size());
    for (const Item& item : items)
        rows.append(row(item));
    return rows;
}

QList<qint64> textRows(const Project& p)
{
    return rowsOf(p.textOverlays, [](const TextOverlay& t) { return t.lane; });
}

QList<qint64> overlayRows(const Project& p)
{
    return rowsOf(p.overlays, [](const OverlayClip& o) { return o.layer; });
}

QList<qint64> audioRows(const Project& p)
{
    return rowsOf(p.audioClips, [](const AudioClip& a) { return a.lane; });
}

// An empty list needs its own answer, since max_element would return end(), which must not be
// dereferenced.
std::optional<qint64> highestRow(const QList<qint64>& rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    return *std::max_element(rows.begin(), rows.end());
}

// Takes the list by value because it sorts and removes duplicates. Compares the number of distinct
// rows with the length of the run from `base` to the highest: rows 0, 2, 2 with base 0 are 2
// distinct rows against a run of 3, so there is a gap.
bool hasGap(QList<qint64> rows, qint64 base)
{
    if (rows.isEmpty())
        return false;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Wide arithmetic: rows may lie at either end of the 64-bit range.
    const __int128 run = __int128(rows.back()) - base + 1;
    return __int128(rows.size()) != run;
}

// Maps the distinct rows in use, in ascending order, to base, base + 1, …
QMap<qint64, qint64> laneRenumbering(const QList<qint64>& rows, qint64 base)
{
    // QMap keeps its keys sorted and unique, so the second loop hands out numbers in row order.
    // Rows 5, 2, 5 with base 0 map 2 to 0 and 5 to 1.
    QMap<qint64, qint64> mapping;
    for (qint64 row : rows)
        mapping.insert(row, 0);
    qint64 next = base;
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        it.value() = next++;
    return mapping;
}

template <typename Item, typename RowField>
void renumber(QList<Item>& items, qint64 base, RowField field)
{
    // The old rows are copied before anything is written, so each lookup below uses the row the
    // item started with.
    const QList<qint64> rows = rowsOf(items, [&](const Item& item) { return item.*field; });
    const QMap<qint64, qint64> mapping = laneRenumbering(rows, base);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qint64 mapped = mapping.value(rows[i]);
        // Only detach the list when a row really changes.
        if (mapped != rows[i])
            items[i].*field = mapped;
    }
}

template <typename Item, typename Range>
QList<LaneSpan> spansOf(const QList<Item>& items, qint64 Item::*row, Range range)
{
    QList<LaneSpan> spans;
    spans.reserve(items.size());
    for (const Item& item : items) {
        const TimeRange r = range(item);
        spans.append({item.*row, r.start, r.duration});
    }
    return spans;
}

} // namespace

// Collects the rows taken during the wanted time, then walks them upward from `base` to the first
// hole. With rows 0 and 2 blocked and base 0, the candidate moves from 0 to 1, row 2 lies beyond
// it, and 1 is returned.
qint64 lowestFreeLane(const QList<LaneSpan>& spans, qint64 base, double start, double duration)
{
    const double end = start + duration;
    QList<qint64> blocked;
    for (const LaneSpan& span : spans) {
        // Both comparisons are strict, so an item may start exactly where another ends.
        if (span.row >= base && end > span.start && span.start + span.duration > start)
            blocked.append(span.row);
    }
    // The walk needs ascending order. A row blocked by several spans appears repeatedly; the
    // repeats lie below the candidate by then and are passed over.
    std::sort(blocked.begin(), blocked.end());
    qint64 candidate = base;
    for (qint64 row : std::as_const(blocked)) {
        if (row > candidate)
            break;
        if (row == candidate) {
            if (candidate == kUnboundedRow)
                return candidate; // every row up to the last is taken
            ++candidate;
        }
    }
    return candidate;
}

// Sorts a copy; the project keeps its own order.
QList<OverlayClip> overlaysByLayer(const Project& project)
{
    QList<OverlayClip> sorted = project.overlays;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OverlayClip& a, const OverlayClip& b) { return a.layer < b.layer; });
    return sorted;
}

qint64 freeOverlayLayer(const Project& project, double start, double duration)
{
    const auto spans = spansOf(project.overlays, &OverlayClip::layer,
                               [](const OverlayClip& o) { return o.video.timelineRange; });
    return lowestFreeLane(spans, kOverlayLayerBase, start, duration);
}

qint64 freeTextLane(const Project& project, double start, double duration)
{
    const auto spans = spansOf(project.textOverlays, &TextOverlay::lane,
                               [](const TextOverlay& t) { return t.timelineRange; });
    return lowestFreeLane(spans, kTextLaneBase, start, duration);
}

qint64 freeAudioLane(const Project& project, double start, double duration)
{
    const auto spans = spansOf(project.audioClips, &AudioClip::lane,
                               [](const AudioClip& a) { return a.timelineRange; });
    return lowestFreeLane(spans, kAudioLaneBase, start, duration);
}

qint64 textLaneCount(const Project& project)
{
    const auto highest = highestRow(textRows(project));
    return highest ? plusOne(*highest) : 1;
}

// Layers start at 1, so the highest layer is already the count: layer 3 means 3 rows, whereas text
// lane 3 means 4.
qint64 overlayLayerCount(const Project& project)
{
    const auto highest = highestRow(overlayRows(project));
    return highest ? std::max<qint64>(*highest, 1) : 1;
}

qint64 audioLaneCount(const Project& project)
{
    const auto highest = highestRow(audioRows(project));
    return highest ? plusOne(*highest) : 1;
}

bool hasLaneGaps(const Project& project)
{
    return hasGap(textRows(project), kTextLaneBase) || hasGap(overlayRows(project), kOverlayLayerBase)
        || hasGap(audioRows(project), kAudioLaneBase);
}

// Each kind is numbered on its own. Afterwards hasLaneGaps returns false.
void compactLanes(Project& project)
{
    renumber(project.textOverlays, kTextLaneBase, &TextOverlay::lane);
    renumber(project.overlays, kOverlayLayerBase, &OverlayClip::layer);
    renumber(project.audioClips, kAudioLaneBase, &AudioClip::lane);
}

} // namespace olvo
