#include "engine/CompositionSegments.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Gaps this short or shorter are not filled.
constexpr double kGapTolerance = 0.001;

bool overlaps(const TimeRange& range, double start, double end)
{
    return range.start < end && start < range.start + range.duration;
}

class SegmentMaker {
public:
    SegmentMaker(const Project& project, const TrackTables& tables)
        : m_project(project)
        , m_tables(tables)
        , m_overlays(CompositionSegments::overlaysByLayer(project))
    {
    }

    std::vector<CompositionSegment> make() const
    {
        std::vector<CompositionSegment> segments;
        const QList<VideoClip>& clips = m_project.videoClips;
        for (qsizetype k = 0; k < clips.size(); ++k) {
            const VideoClip& clip = clips[k];
            if (!isPlaced(clip))
                continue;
            const LayerDescriptor layer{m_tables.trackIDs.value(clip.id), clip, orientation(clip.id)};
            double start = clip.timelineRange.start;
            double end = start + clip.timelineRange.duration;
            // Only a window that is really made shortens the clips beside it:
            // with a neighbour left out there is no transition to give way to.
            const VideoClip* next = k + 1 < clips.size() ? &clips[k + 1] : nullptr;
            const bool outgoing = next && CompositionSegments::hasTransition(*next) && isPlaced(*next);
            const bool incoming = k > 0 && CompositionSegments::hasTransition(clip) && isPlaced(clips[k - 1]);
            if (outgoing)
                end -= 0.5 * next->transitionIn.duration;
            if (incoming)
                start += 0.5 * clip.transitionIn.duration;

            if (start < end) {
                CompositionSegment solo{start, end, {layer}, std::nullopt};
                appendOverlays(solo);
                segments.push_back(std::move(solo));
            }
            if (outgoing) {
                CompositionSegment window{end, end + next->transitionIn.duration, {}, std::nullopt};
                window.transition = TransitionDescriptor{
                    .kind = next->transitionIn.kind,
                    .fromTrackID = layer.trackID,
                    .toTrackID = m_tables.trackIDs.value(next->id),
                    .fromClip = clip,
                    .toClip = *next,
                    .fromOrientation = layer.orientation,
                    .toOrientation = orientation(next->id),
                };
                appendOverlays(window);
                segments.push_back(std::move(window));
            }
        }
        std::stable_sort(segments.begin(), segments.end(),
            [](const CompositionSegment& a, const CompositionSegment& b) { return a.start < b.start; });
        return fillGaps(std::move(segments));
    }

private:
    bool isPlaced(const VideoClip& clip) const { return m_tables.trackIDs.contains(clip.id); }

    SourceOrientation orientation(const QUuid& id) const { return m_tables.orientations.value(id); }

    void appendOverlays(CompositionSegment& segment) const
    {
        for (const OverlayClip& overlay : m_overlays) {
            auto it = m_tables.trackIDs.constFind(overlay.id);
            if (it == m_tables.trackIDs.constEnd() || !overlaps(overlay.video.timelineRange, segment.start, segment.end))
                continue;
            segment.layers.push_back(LayerDescriptor{*it, overlay.video, orientation(overlay.id)});
        }
    }

    std::vector<CompositionSegment> fillGaps(std::vector<CompositionSegment> sorted) const
    {
        std::vector<CompositionSegment> out;
        out.reserve(sorted.size() * 2 + 1);
        double cursor = 0;
        auto gapUntil = [&](double start) {
            CompositionSegment gap{cursor, start, {}, std::nullopt};
            appendOverlays(gap);
            out.push_back(std::move(gap));
        };
        for (CompositionSegment& segment : sorted) {
            if (segment.start > cursor + kGapTolerance)
                gapUntil(segment.start);
            cursor = std::max(cursor, segment.end);
            out.push_back(std::move(segment));
        }
        const double duration = m_project.duration();
        if (duration > cursor + kGapTolerance)
            gapUntil(duration);
        return out;
    }

    const Project& m_project;
    const TrackTables& m_tables;
    std::vector<OverlayClip> m_overlays;
};

template <typename Item>
std::vector<Item> overlapping(const std::vector<Item>& items, const CompositionSegment& segment)
{
    std::vector<Item> out;
    for (const Item& item : items) {
        if (overlaps(item.timelineRange, segment.start, segment.end))
            out.push_back(item);
    }
    return out;
}

} // namespace

bool CompositionSegments::hasTransition(const VideoClip& clip)
{
    const double d = clip.transitionIn.duration;
    return clip.transitionIn.kind != TransitionKind::none && std::isfinite(d) && d > 0;
}

std::vector<OverlayClip> CompositionSegments::overlaysByLayer(const Project& project)
{
    std::vector<OverlayClip> sorted(project.overlays.begin(), project.overlays.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const OverlayClip& a, const OverlayClip& b) { return a.layer < b.layer; });
    return sorted;
}

std::vector<CompositionSegment> CompositionSegments::make(const Project& project, const TrackTables& tables)
{
    return SegmentMaker(project, tables).make();
}

std::vector<std::shared_ptr<const OlvoInstruction>> CompositionSegments::instructions(const Project& project,
    const std::vector<CompositionSegment>& segments, const MediaTime& compositionDuration)
{
    // Texts by lane ascending, project order within a lane; stickers in
    // project order.
    std::vector<TextOverlay> texts(project.textOverlays.begin(), project.textOverlays.end());
    std::stable_sort(texts.begin(), texts.end(), [](const TextOverlay& a, const TextOverlay& b) { return a.lane < b.lane; });
    const std::vector<StickerOverlay> stickers(project.stickers.begin(), project.stickers.end());

    // Lay the segments end to end from 0.
    struct Placed {
        const CompositionSegment* segment;
        MediaTimeRange range;
    };
    std::vector<Placed> placed;
    MediaTime cursor(0, MediaTime::defaultTimescale);
    for (const CompositionSegment& segment : segments) {
        const MediaTime end = MediaTime::fromSeconds(segment.end);
        if (!end.isNumeric() || end <= cursor)
            continue;
        placed.push_back({&segment, MediaTimeRange::fromStartEnd(cursor, end)});
        cursor = end;
    }
    // The last one reaches the end of the composition (media rounded to
    // whole ticks may run a little past the last segment).
    if (!placed.empty() && compositionDuration.isNumeric() && compositionDuration > MediaTime::zero()
        && placed.back().range.end() < compositionDuration) {
        placed.back().range = MediaTimeRange::fromStartEnd(placed.back().range.start, compositionDuration);
    }

    std::vector<std::shared_ptr<const OlvoInstruction>> out;
    out.reserve(placed.size());
    for (const Placed& p : placed) {
        OlvoInstruction::Content content{
            .layers = p.segment->layers,
            .transition = p.segment->transition,
            .textOverlays = overlapping(texts, *p.segment),
            .stickers = overlapping(stickers, *p.segment),
        };
        out.push_back(std::make_shared<const OlvoInstruction>(p.range, std::move(content)));
    }
    return out;
}

} // namespace olvo
