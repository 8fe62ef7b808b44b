#pragma once

// Edits that several tool panels make through the editing store.

#include "document/AudioClip.h"
#include "document/Project.h"
#include "document/Selection.h"
#include "document/TimeRange.h"

namespace olvo {

class EditorStore;

// Deletes the selected item when it is of `kind` (a text panel's button
// deletes texts only), alone: the other items of a multi-selection stay in
// the project. One undo step; then nothing is selected and the playhead is
// held inside the project. Nothing happens for another kind.
void deleteSelectedItem(EditorStore& store, Selection::Kind kind);

// One undo step that puts `clip` on the lowest audio lane free over its
// range (worked out on the project the edit meets) at the end of the list.
void appendOnFreeLane(EditorStore& store, AudioClip clip);

// A new audio clip of the panels' making: full volume, no fades, speed 1,
// no effect, starting in its file at 0.
AudioClip newAudioClip(const QString& assetID, AudioKind kind, const QString& title, TimeRange range);

} // namespace olvo
