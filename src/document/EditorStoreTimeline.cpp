// Timeline editing of the store: split, the selection model, delete,
// duplicate, move and trim of items, and the project's aspect ratio.
#include "document/EditorStore.h"

#include "document/ItemLookup.h"
#include "document/Lanes.h"
#include "document/TimelineCuts.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Each side of a split is longer than this.
constexpr double kShortestSplitPart = 0.05;
// An overlay, audio clip, text or sticker is never trimmed below this.
constexpr double kShortestTrimmedItem = 0.2;

// An id that is not in the list changes nothing.
template <typename Item>
void removeItems(QList<Item>& items, const QUuid& id)
{
    items.removeIf([&id](const Item& item) { return item.id == id; });
}

// Removes every item the selection names from its list; true for the main
// track.
bool removeSelected(Project& project, const Selection& item)
{
    const QUuid id = item.id().value_or(QUuid());
    switch (item.kind()) {
    case Selection::Kind::videoClip:
        removeItems(project.videoClips, id);
        // The caller has to ripple the main track after this; the other lists keep their positions
        // when an item goes.
        return true;
    case Selection::Kind::overlay:
        removeItems(project.overlays, id);
        break;
    case Selection::Kind::audio:
        removeItems(project.audioClips, id);
        break;
    case Selection::Kind::text:
        removeItems(project.textOverlays, id);
        break;
    case Selection::Kind::sticker:
        removeItems(project.stickers, id);
        break;
    case Selection::Kind::none:
        break;
    }
    return false;
}

// Where the copy of an item of duration d goes: right after it when it fits
// before the main track ends, else ending with the main track (or at 0).
double duplicateStart(const TimeRange& range, double mainTrackEnd)
{
    // An item from 2 to 5 is copied to 5 if the main track ends at 10. If it ends at 7, the copy
    // would reach 8, so it starts at 4 and overlaps the original. If it ends at 2, the start is
    // held at 0.
    const double d = range.duration;
    const double end = range.start + d;
    if (end + d <= mainTrackEnd)
        return end;
    return std::max(0.0, mainTrackEnd - d);
}

// Appends a copy of the item with the id, with a new id and placed by
// `place` (which sees the list before the copy joins it); the selection of
// the copy, or nothing when the item is not there.
template <typename Item, typename Place>
std::optional<Selection> appendCopy(QList<Item>& items, const QUuid& id, Selection (*select)(const QUuid&),
                                    Place place)
{
    const Item* found = findItem(items, id);
    if (!found)
        return std::nullopt;
    // Copied by value before the append, which may move the list's storage and leave `found`
    // dangling.
    Item copy = *found;
    copy.id = QUuid::createUuid();
    // Runs before the append so that a search for a free row does not meet the copy itself.
    place(copy);
    items.append(copy);
    return select(copy.id);
}

// Adds a copy of the selected item; the selection of the copy, or nothing
// when the item is not there.
std::optional<Selection> duplicateSelected(Project& p, const Selection& item)
{
    const QUuid id = item.id().value_or(QUuid());
    const double mainTrackEnd = p.mainTrackEnd();
    switch (item.kind()) {
    case Selection::Kind::videoClip: {
        const qsizetype index = indexOfItem(p.videoClips, id);
        if (index < 0)
            return std::nullopt;
        VideoClip copy = p.videoClips[index];
        copy.id = QUuid::createUuid();
        copy.transitionIn = Transition{TransitionKind::none, kResetTransitionDuration};
        // The copy still has the original's time range at this point; the ripple that follows lays
        // out the main track with both clips in it.
        p.videoClips.insert(index + 1, copy);
        p.rippleMainTrack();
        return Selection::videoClip(copy.id);
    }
    case Selection::Kind::overlay:
        return appendCopy(p.overlays, id, &Selection::overlay, [&](OverlayClip& copy) {
            // An overlay and the clip inside it have separate ids. Both are renewed, or two clips
            // in the project would share one.
            copy.video.id = QUuid::createUuid();
            TimeRange& range = copy.video.timelineRange;
            range.start = duplicateStart(range, mainTrackEnd);
            // The start has to be set first, because the free layer is searched for the copy's
            // final time range.
            copy.layer = freeOverlayLayer(p, range.start, range.duration);
        });
    case Selection::Kind::text:
        return appendCopy(p.textOverlays, id, &Selection::text, [&](TextOverlay& copy) {
            TimeRange& range = copy.timelineRange;
            range.start = duplicateStart(range, mainTrackEnd);
            copy.lane = freeTextLane(p, range.start, range.duration);
        });
    case Selection::Kind::sticker:
        return appendCopy(p.stickers, id, &Selection::sticker, [&](StickerOverlay& copy) {
            copy.timelineRange.start = duplicateStart(copy.timelineRange, mainTrackEnd);
        });
    case Selection::Kind::audio:
        // Audio is not bound to the main track, so the copy follows its original directly even
        // when it runs past the end.
        return appendCopy(p.audioClips, id, &Selection::audio,
                          [](AudioClip& copy) { copy.timelineRange.start = copy.timelineRange.end(); });
    case Selection::Kind::none:
        break;
    }
    return std::nullopt;
}

// The time range a move or trim of the item changes, and whether it is held
// inside the main track (audio clips are not); null for items that are not
// moved this way or are not there.
struct MovableRange {
    // Points into a list of the project, so it must be used before that list gains or loses items.
    TimeRange* range = nullptr;
    bool heldInMainTrack = true;
};

template <typename Item>
TimeRange* rangeOf(QList<Item>& items, const QUuid& id)
{
    const qsizetype index = indexOfItem(items, id);
    return index < 0 ? nullptr : &items[index].timelineRange;
}

MovableRange movableRange(Project& p, const Selection& item)
{
    const QUuid id = item.id().value_or(QUuid());
    switch (item.kind()) {
    case Selection::Kind::overlay: {
        const qsizetype index = indexOfItem(p.overlays, id);
        // An overlay keeps its time range in its inner clip, so rangeOf does not fit here.
        return {index < 0 ? nullptr : &p.overlays[index].video.timelineRange, true};
    }
    case Selection::Kind::audio:
        return {rangeOf(p.audioClips, id), false};
    case Selection::Kind::text:
        return {rangeOf(p.textOverlays, id), true};
    case Selection::Kind::sticker:
        return {rangeOf(p.stickers, id), true};
    // Main track clips get no range: their place follows from their order and the ripple, not from
    // a free start time.
    case Selection::Kind::videoClip:
    case Selection::Kind::none:
        break;
    }
    return {};
}

} // namespace

void EditorStore::setAssetDurationLookup(AssetDurationLookup lookup)
{
    m_assetDuration = std::move(lookup);
}

// With commit the change goes through mutate. Otherwise it runs on a copy, and m_project is
// touched only when applyLiveEdit takes the result. `change` must therefore work on the project it
// is given and not on m_project.
void EditorStore::commitOrLiveEdit(bool commit, const std::function<void(Project&)>& change)
{
    if (commit) {
        mutate(change);
        return;
    }
    Project copy = m_project;
    change(copy);
    applyLiveEdit(std::move(copy));
}

void EditorStore::splitAtPlayhead()
{
    const std::optional<VideoClip> clip = m_project.clipAt(m_playhead);
    if (!clip)
        return;
    const double offset = m_playhead - clip->timelineRange.start;
    // Both parts must be longer than the limit: in a clip of 4 seconds an offset of 0.03 is
    // refused, while 2 gives two halves. Written as a negated condition so that a NaN offset is
    // refused too.
    if (!(offset > kShortestSplitPart && clip->timelineRange.duration - offset > kShortestSplitPart))
        return;
    mutate([&](Project& p) {
        const qsizetype index = indexOfItem(p.videoClips, clip->id);
        if (index < 0)
            return;
        // Kept by value because its slot in the list is overwritten below, while both parts are
        // cut from the unsplit clip.
        const VideoClip original = p.videoClips[index];
        const TimeRange range = original.timelineRange;
        // The tail takes up where the head stops: a clip at 10 lasting 4, split at offset 1.5,
        // gives a tail at 11.5 lasting 2.5.
        VideoClip second = clipTail(original, offset, range.start + offset, range.duration - offset);
        // A new id keeps the two parts apart in every lookup by id.
        second.id = QUuid::createUuid();
        p.videoClips[index] = clipHead(original, offset);
        p.videoClips.insert(index + 1, second);
        p.rippleMainTrack();
    });
}

// The main selection comes first and is listed once, even if m_multiSelection holds it too.
// Without a main selection the list is empty, whatever m_multiSelection holds.
QList<Selection> EditorStore::selectedItems() const
{
    if (m_selection.isNone())
        return {};
    QList<Selection> items{m_selection};
    for (const Selection& item : m_multiSelection) {
        if (item != m_selection)
            items.append(item);
    }
    return items;
}

void EditorStore::toggleSelection(const Selection& item)
{
    if (item != m_selection && !m_multiSelection.contains(item)) {
        // The old main selection joins the others before setSelection replaces it. With A
        // selected, toggling B makes B the main selection and leaves A among the others.
        if (!m_selection.isNone())
            setMultiSelection(m_multiSelection + QList<Selection>{m_selection});
        setSelection(item);
        return;
    }
    // The item was already selected, so it is dropped and the first one left becomes the main
    // selection. With B as main and A beside it, toggling B leaves A alone.
    QList<Selection> remaining = selectedItems();
    remaining.removeAll(item);
    setSelection(remaining.isEmpty() ? Selection() : remaining.first());
    setMultiSelection(remaining.mid(1));
}

void EditorStore::extendSelection(const QUuid& clipID)
{
    const Selection target = Selection::videoClip(clipID);
    if (m_selection.kind() == Selection::Kind::videoClip) {
        const qsizetype a = indexOfItem(m_project.videoClips, *m_selection.id());
        const qsizetype b = indexOfItem(m_project.videoClips, clipID);
        // Either index is -1 when its clip is gone; the call then falls through to selecting the
        // target alone.
        if (a >= 0 && b >= 0) {
            QList<Selection> range;
            // Works in both directions. With clip 1 selected and clip 3 as target, clips 1 and 2
            // go to the multi-selection and 3 becomes the main selection, from which the next
            // extension starts.
            for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i) {
                const Selection item = Selection::videoClip(m_project.videoClips[i].id);
                if (item != target)
                    range.append(item);
            }
            setMultiSelection(range);
            setSelection(target);
            return;
        }
    }
    // Reached when the main selection is not a main track clip: there is no range to span, so the
    // old selection is dropped.
    setMultiSelection({});
    setSelection(target);
}

void EditorStore::selectAll()
{
    QList<Selection> all;
    for (const VideoClip& clip : m_project.videoClips)
        all.append(Selection::videoClip(clip.id));
    for (const OverlayClip& overlay : m_project.overlays)
        all.append(Selection::overlay(overlay.id));
    for (const TextOverlay& text : m_project.textOverlays)
        all.append(Selection::text(text.id));
    for (const StickerOverlay& sticker : m_project.stickers)
        all.append(Selection::sticker(sticker.id));
    for (const AudioClip& clip : m_project.audioClips)
        all.append(Selection::audio(clip.id));
    // The first item in the order above becomes the main selection, so a main track clip leads
    // whenever there is one.
    setSelection(all.isEmpty() ? Selection() : all.first());
    setMultiSelection(all.mid(1));
}

void EditorStore::deleteSelection()
{
    // Taken as a copy before anything changes, since the selection is reset further down.
    const QList<Selection> items = selectedItems();
    if (items.size() >= 2) {
        // All removals share one mutate call, and the ripple waits until the last item is gone, so
        // no clip is moved in between.
        mutate([&](Project& p) {
            for (const Selection& item : items)
                removeSelected(p, item);
            p.rippleMainTrack();
        });
        setMultiSelection({});
    } else {
        setMultiSelection({});
        const Selection item = m_selection;
        mutate([&](Project& p) {
            if (removeSelected(p, item))
                p.rippleMainTrack();
        });
    }
    // Cleared only after the removal, which still needed the selected ids. The playhead is clamped
    // last, against the project as it now is.
    setSelection(Selection());
    clampPlayhead();
}

// Copies the main selection only; other selected items are not duplicated.
void EditorStore::duplicateSelection()
{
    const Selection item = m_selection;
    std::optional<Selection> copy;
    // `copy` is filled from inside the edit and read right after it. When nothing was copied it
    // stays empty and the original item remains selected.
    mutate([&](Project& p) { copy = duplicateSelected(p, item); });
    setSelection(copy.value_or(item));
}

std::optional<VideoClip> EditorStore::selectedClip() const
{
    const QUuid id = m_selection.id().value_or(QUuid());
    if (m_selection.kind() == Selection::Kind::videoClip) {
        if (const VideoClip* clip = findItem(m_project.videoClips, id))
            return *clip;
    } else if (m_selection.kind() == Selection::Kind::overlay) {
        // An overlay yields its inner clip, so the clip property and keyframe methods serve main
        // track clips and overlays alike.
        if (const OverlayClip* overlay = findItem(m_project.overlays, id))
            return overlay->video;
    }
    return std::nullopt;
}

void EditorStore::moveItem(const Selection& item, double start, bool commit)
{
    if (!std::isfinite(start))
        return;
    commitOrLiveEdit(commit, [&](Project& p) {
        const double mainTrackEnd = p.mainTrackEnd();
        const MovableRange target = movableRange(p, item);
        if (!target.range)
            return;
        double newStart = std::max(0.0, start);
        // With a main track of 20 seconds, an item of 5 can start from 0 to 15. One longer than
        // the track is put at 0. Audio is only kept from starting before 0.
        if (target.heldInMainTrack)
            newStart = std::min(std::max(0.0, mainTrackEnd - target.range->duration), newStart);
        target.range->start = newStart;
    });
}

void EditorStore::trimItem(const Selection& item, TrimEdge edge, double time, bool commit)
{
    if (!std::isfinite(time))
        return;
    commitOrLiveEdit(commit, [&](Project& p) {
        const double mainTrackEnd = p.mainTrackEnd();
        const MovableRange target = movableRange(p, item);
        if (!target.range)
            return;
        TimeRange& range = *target.range;
        if (edge == TrimEdge::trailing) {
            // A trailing edge dragged past the main track's end stops there, except for audio.
            const double t = target.heldInMainTrack && time > mainTrackEnd ? mainTrackEnd : time;
            // A trim that would be too short is ignored, not clamped: with a start of 4, a time of
            // 4.1 leaves the duration as it was.
            if (t - range.start >= kShortestTrimmedItem)
                range.duration = t - range.start;
        } else {
            // The end is taken before the start changes, because a leading trim keeps it fixed: an
            // item from 4 to 9 trimmed to 6 starts at 6 and lasts 3.
            const double end = range.start + range.duration;
            if (time >= 0 && end - time >= kShortestTrimmedItem) {
                range.start = time;
                range.duration = end - time;
            }
        }
    });
}

void EditorStore::setAspectRatio(AspectRatio ratio)
{
    mutate([ratio](Project& p) {
        // Read before renderSize is replaced: the longer side carries over to the new ratio, so
        // 1920 by 1080 passes on 1920.
        const double longSide = std::max(p.renderSize.width, p.renderSize.height);
        p.aspectRatio = ratio;
        p.renderSize = renderSize(ratio, longSide);
    });
}

} // namespace olvo
