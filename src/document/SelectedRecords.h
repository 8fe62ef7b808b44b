#pragma once

// The records of a project that a selection names: the clip record of a
// main-track clip or of an overlay's video, and the transform of any visual
// item. Const and mutable forms share one body; the mutable form detaches
// only the list that holds the record.

#include "document/ItemLookup.h"
#include "document/Project.h"
#include "document/Selection.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace olvo::selected {

template <typename P>
using Like = std::conditional_t<std::is_const_v<P>, const VideoClip, VideoClip>;
template <typename P>
using TransformLike = std::conditional_t<std::is_const_v<P>, const Transform, Transform>;

template <typename List>
auto* itemIn(List& items, const QUuid& id)
{
    const qsizetype index = indexOfItem(std::as_const(items), id);
    using Pointer = decltype(&items[0]);
    return index < 0 ? Pointer{nullptr} : &items[index];
}

// The main-track clip, or the video of the overlay, that `selection` names.
template <typename P>
Like<P>* clip(P& project, const Selection& selection)
{
    const QUuid id = selection.id().value_or(QUuid());
    if (selection.kind() == Selection::Kind::videoClip)
        return itemIn(project.videoClips, id);
    if (selection.kind() == Selection::Kind::overlay) {
        auto* overlay = itemIn(project.overlays, id);
        return overlay ? &overlay->video : nullptr;
    }
    return nullptr;
}

// The transform of the text or sticker `selection` names.
template <typename P>
TransformLike<P>* textOrStickerTransform(P& project, const Selection& selection)
{
    const QUuid id = selection.id().value_or(QUuid());
    if (selection.kind() == Selection::Kind::text) {
        auto* text = itemIn(project.textOverlays, id);
        return text ? &text->transform : nullptr;
    }
    if (selection.kind() == Selection::Kind::sticker) {
        auto* sticker = itemIn(project.stickers, id);
        return sticker ? &sticker->transform : nullptr;
    }
    return nullptr;
}

// The transform of any visual item `selection` names.
template <typename P>
TransformLike<P>* transform(P& project, const Selection& selection)
{
    if (auto* video = clip(project, selection))
        return &video->transform;
    return textOrStickerTransform(project, selection);
}

// A copy of the item of `kind` that `selection` names in `items`.
template <typename Item>
std::optional<Item> itemOfKind(const QList<Item>& items, const Selection& selection, Selection::Kind kind)
{
    if (selection.kind() != kind)
        return std::nullopt;
    if (const Item* item = findItem(items, *selection.id()))
        return *item;
    return std::nullopt;
}

// The start of the visual item `selection` names.
inline std::optional<double> start(const Project& project, const Selection& selection)
{
    const QUuid id = selection.id().value_or(QUuid());
    if (const VideoClip* video = clip(project, selection))
        return video->timelineRange.start;
    if (selection.kind() == Selection::Kind::text) {
        if (const TextOverlay* text = findItem(project.textOverlays, id))
            return text->timelineRange.start;
    } else if (selection.kind() == Selection::Kind::sticker) {
        if (const StickerOverlay* sticker = findItem(project.stickers, id))
            return sticker->timelineRange.start;
    }
    return std::nullopt;
}

} // namespace olvo::selected
