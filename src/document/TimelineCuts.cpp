#include "document/TimelineCuts.h"

#include "document/CutRanges.h"
#include "document/ItemKeyframes.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

struct ShiftKeyframes {
    double offset;
    template <typename T>
    void operator()(Animated<T>& property) const
    {
        if (property.keyframes.isEmpty())
            return;
        for (auto& keyframe : property.keyframes)
            keyframe.time += offset;
    }
};

// One cut: the span a…b of length c.
struct Span {
    double a;
    double b;
    double c;

    bool misses(const TimeRange& r) const { return a >= r.end(); }
    bool precedes(const TimeRange& r) const { return r.start >= b; }
    bool covers(const TimeRange& r) const { return r.start >= a && r.end() <= b; }
    // How much of the range the span removes.
    double overlap(const TimeRange& r) const { return std::min(b, r.end()) - std::max(r.start, a); }
};

// Cuts `items` in place for the span: items before it stay, items after it
// move left by its length, and `cut` appends what remains of each item the
// span overlaps (moved out of the list), which takes the item's place. Only
// those few items are removed or inserted, so a cut costs one pass over the
// list; a list the span misses entirely is left alone, shared with the
// project's other copies.
template <typename Item, typename Range, typename Cut>
void cutList(QList<Item>& items, const Span& span, Range range, Cut cut)
{
    const auto first = std::find_if(items.cbegin(), items.cend(),
                                    [&](const Item& item) { return !span.misses(range(item)); });
    QList<Item> pieces;
    for (qsizetype i = first - items.cbegin(); i < items.size();) {
        Item& item = items[i];
        TimeRange& r = range(item);
        if (span.misses(r)) {
            ++i;
        } else if (span.precedes(r)) {
            r.start -= span.c;
            ++i;
        } else {
            pieces.clear();
            cut(std::move(item), pieces);
            if (pieces.isEmpty()) {
                items.removeAt(i);
                continue;
            }
            items[i] = std::move(pieces[0]);
            for (qsizetype k = 1; k < pieces.size(); ++k)
                items.insert(i + k, std::move(pieces[k]));
            i += pieces.size();
        }
    }
}

const auto timelineRange = [](auto& item) -> auto& { return item.timelineRange; };

// Texts and stickers the span overlaps: removed or shortened, never split.
template <typename Item>
void cutTimedItems(QList<Item>& items, const Span& span)
{
    cutList(items, span, timelineRange, [&](Item&& item, QList<Item>& out) {
        TimeRange& r = item.timelineRange;
        if (span.covers(r))
            return;
        const double duration = r.duration - span.overlap(r);
        if (!(duration > kShortestCutRemainder))
            return;
        if (r.start >= span.a)
            r.start = span.a;
        r.duration = duration;
        out.append(std::move(item));
    });
}

// Music, sound effects and voiceovers: shortened at the end of the clip, so
// the sound plays on without a jump.
void shortenAudio(AudioClip&& clip, const Span& span, QList<AudioClip>& out)
{
    TimeRange& r = clip.timelineRange;
    if (span.covers(r))
        return;
    const double duration = r.duration - span.overlap(r);
    if (r.start >= span.a) {
        clip.sourceStart += (span.b - r.start) * clip.speed;
        r.start = span.a;
    }
    r.duration = duration;
    if (duration > kShortestCutRemainder)
        out.append(std::move(clip));
}

// Audio extracted from a clip: cut into pieces like the video it came from.
// A fade stays only on an edge that is still the clip's own.
void cutExtractedAudio(AudioClip&& clip, const Span& span, QList<AudioClip>& out)
{
    const double s = clip.timelineRange.start;
    const double e = clip.timelineRange.end();
    bool head = false;
    if (span.a > s && span.a - s > kShortestCutRemainder) {
        AudioClip piece = clip;
        piece.timelineRange.duration = span.a - s;
        piece.fadeOut = 0;
        out.append(std::move(piece));
        head = true;
    }
    const double remaining = (e - s) - (span.b - s);
    if (e > span.b && remaining > kShortestCutRemainder) {
        const double offset = span.b - s;
        AudioClip piece = std::move(clip);
        if (head)
            piece.id = QUuid::createUuid();
        piece.timelineRange = {span.b - span.c, remaining};
        piece.sourceStart += piece.speed * offset;
        piece.fadeIn = 0;
        ShiftKeyframes{-offset}(piece.volume);
        out.append(std::move(piece));
    }
}

} // namespace

void shiftClipKeyframes(VideoClip& clip, double offset)
{
    const ShiftKeyframes shift{offset};
    forEachClipProperty(clip, shift);
    if (clip.filter)
        shift(clip.filter->intensity);
}

VideoClip clipHead(const VideoClip& clip, double length)
{
    VideoClip head = clip;
    if (clip.isReversed)
        head.sourceStart = clip.sourceStart + clip.speed * (clip.timelineRange.duration - length);
    head.timelineRange.duration = length;
    return head;
}

VideoClip clipTail(const VideoClip& clip, double offset, double start, double duration)
{
    VideoClip tail = clip;
    tail.timelineRange = {start, duration};
    if (!clip.isReversed)
        tail.sourceStart = clip.sourceStart + clip.speed * offset;
    tail.transitionIn = Transition{TransitionKind::none, kResetTransitionDuration};
    shiftClipKeyframes(tail, -offset);
    return tail;
}

QList<VideoClip> clipPiecesOutside(const VideoClip& clip, double a, double b)
{
    const double s = clip.timelineRange.start;
    const double e = clip.timelineRange.end();
    if (a >= e || s >= b)
        return {clip};
    QList<VideoClip> pieces;
    if (a > s && a - s > kShortestCutRemainder)
        pieces.append(clipHead(clip, a - s));
    const double remaining = (e - s) - (b - s);
    if (e > b && remaining > kShortestCutRemainder) {
        VideoClip tail = clipTail(clip, b - s, b, remaining);
        if (!pieces.isEmpty())
            tail.id = QUuid::createUuid();
        pieces.append(std::move(tail));
    }
    return pieces;
}

QList<VideoClip> shiftedClipPiecesOutside(const VideoClip& clip, double a, double b)
{
    const double c = b - a;
    if (a >= clip.timelineRange.end())
        return {clip};
    if (b <= clip.timelineRange.start) {
        VideoClip moved = clip;
        moved.timelineRange.start -= c;
        return {moved};
    }
    QList<VideoClip> pieces = clipPiecesOutside(clip, a, b);
    for (VideoClip& piece : pieces) {
        if (piece.timelineRange.start >= b - kCutPieceTolerance)
            piece.timelineRange.start -= c;
    }
    return pieces;
}

void removeCutRange(Project& project, double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    const Span span{a, b, b - a};
    if (!(span.c > kShortestCut))
        return;

    cutList(project.videoClips, span, timelineRange,
            [&](VideoClip&& clip, QList<VideoClip>& out) { out.append(clipPiecesOutside(clip, a, b)); });
    project.rippleMainTrack();

    cutList(project.overlays, span, [](auto& overlay) -> auto& { return overlay.video.timelineRange; },
            [&](OverlayClip&& overlay, QList<OverlayClip>& out) {
                const QList<VideoClip> pieces = shiftedClipPiecesOutside(overlay.video, a, b);
                for (qsizetype i = 0; i < pieces.size(); ++i) {
                    OverlayClip piece = overlay;
                    if (i > 0)
                        piece.id = QUuid::createUuid();
                    piece.video = pieces[i];
                    out.append(std::move(piece));
                }
            });

    cutList(project.audioClips, span, timelineRange, [&](AudioClip&& clip, QList<AudioClip>& out) {
        if (clip.kind == AudioKind::extracted)
            cutExtractedAudio(std::move(clip), span, out);
        else
            shortenAudio(std::move(clip), span, out);
    });
    cutTimedItems(project.textOverlays, span);
    cutTimedItems(project.stickers, span);
}

void removeCutRanges(Project& project, const QList<TimeRange>& ranges)
{
    const QList<TimeRange> normalised = cutRanges(ranges);
    for (auto it = normalised.crbegin(); it != normalised.crend(); ++it)
        removeCutRange(project, it->start, it->start + it->duration);
}

} // namespace olvo
