// Row drags of the store: the selected item onto another row, and the
// compaction when the drag ends. Both are live edits after the drag's
// checkpoint, and both write nothing when nothing changes.
#include "document/EditorStore.h"

#include "document/ItemLookup.h"
#include "document/Lanes.h"

#include <algorithm>
#include <utility>

namespace olvo {

namespace {

// Puts the item on `row`, but not below `base`; false when it is already
// there or is not in the list.
template <typename Item>
bool moveToRow(QList<Item>& items, const QUuid& id, qint64 Item::*field, qint64 row, qint64 base)
{
    const qsizetype index = indexOfItem(items, id);
    const qint64 target = std::max(row, base);
    if (index < 0 || std::as_const(items)[index].*field == target)
        return false;
    items[index].*field = target;
    return true;
}

} // namespace

void EditorStore::moveSelection(qint64 row)
{
    Project copy = m_project;
    const QUuid id = m_selection.id().value_or(QUuid());
    bool changed = false;
    switch (m_selection.kind()) {
    case Selection::Kind::overlay:
        changed = moveToRow(copy.overlays, id, &OverlayClip::layer, row, kOverlayLayerBase);
        break;
    case Selection::Kind::text:
        changed = moveToRow(copy.textOverlays, id, &TextOverlay::lane, row, kTextLaneBase);
        break;
    case Selection::Kind::audio:
        changed = moveToRow(copy.audioClips, id, &AudioClip::lane, row, kAudioLaneBase);
        break;
    case Selection::Kind::videoClip:
    case Selection::Kind::sticker:
    case Selection::Kind::none:
        break;
    }
    if (changed)
        applyLiveEdit(std::move(copy));
}

void EditorStore::compactLanes()
{
    if (!hasLaneGaps(m_project))
        return;
    Project copy = m_project;
    olvo::compactLanes(copy);
    applyLiveEdit(std::move(copy));
}

} // namespace olvo
