/*
 * Deletes, appends and creates items for the panels, passing changes to the project through the
 * store.
 */
#include "editor/panels/PanelEdits.h"

#include "document/EditorStore.h"
#include "document/Lanes.h"

#include <algorithm>

namespace olvo {

void deleteSelectedItem(EditorStore& store, Selection::Kind kind)
{
    if (store.selection().kind() != kind)
        return;
    // Must come before deleteSelection, which then finds just the one selected item.
    store.setMultiSelection({});
    store.deleteSelection();
}

void appendOnFreeLane(EditorStore& store, AudioClip clip)
{
    store.mutate([&clip](Project& project) {
        clip.lane = freeAudioLane(project, clip.timelineRange.start, clip.timelineRange.duration);
        project.audioClips.append(clip);
    });
}

AudioClip newAudioClip(const QString& assetID, AudioKind kind, const QString& title, TimeRange range)
{
    // The lane is not chosen here; appendOnFreeLane sets it.
    AudioClip clip;
    clip.assetID = assetID;
    clip.kind = kind;
    clip.title = title;
    clip.timelineRange = range;
    return clip;
}

} // namespace olvo
