#pragma once

// Edits that several tool panels make through the editing store.

#include "document/AudioClip.h"
#include "document/Project.h"
#include "document/TimeRange.h"

namespace olvo {

class EditorStore;

// Deletes the selected item, whatever its kind, as one undo step; then
// nothing is selected and the playhead is held inside the project.
void deleteSelectedItem(EditorStore& store);

// One undo step that puts `clip` on the lowest audio lane free over its
// range (worked out on the project the edit meets) at the end of the list.
void appendOnFreeLane(EditorStore& store, AudioClip clip);

// A new audio clip of the panels' making: full volume, no fades, speed 1,
// no effect, starting in its file at 0.
AudioClip newAudioClip(const QString& assetID, AudioKind kind, const QString& title, TimeRange range);

} // namespace olvo
