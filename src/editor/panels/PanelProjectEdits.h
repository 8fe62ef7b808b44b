#pragma once

// Project edits that only the tool panels make, each run inside one edit of
// the editing store: the one-tap enhancement, and adding and deleting
// overlays.

#include "document/Project.h"

#include <QString>
#include <QUuid>

namespace olvo {

// Sets the base brightness, contrast, saturation and vignette of every
// main-track clip to 0.04, 0.14, 0.16 and 0.18 (set, not added: a second run
// changes nothing). Keyframes, the other colour fields, filters and overlays
// stay as they are.
void enhanceAllClips(Project& project);

// Appends the overlay at the end of the overlays.
void appendOverlay(Project& project, const OverlayClip& overlay);

// Removes every overlay with the id, keeping the others in their order;
// layers are not renumbered.
void removeOverlays(Project& project, const QUuid& overlayID);

// A new overlay of the media `assetID`, `duration` seconds long, starting at
// `start`: a picture-in-picture clip at (0.25, 0.3), scale 0.4, every other
// setting at its default, on the lowest layer free over its time range.
OverlayClip makeOverlay(const Project& project, const QString& assetID, double start, double duration);

} // namespace olvo
