#pragma once

#include "document/Project.h"

namespace olvo {

// Keeps the texts that follow clips on the media moment they sat on.
//
// Runs on `project` after an edit, given the project as it was before that
// edit. Each text with `followsClips` whose range the edit left alone is
// moved by how far the moment under it (probed just after its start) moved
// on the main track; a caption whose clip was deleted is removed. Only text
// starts change, and only when the main track's placements changed.
void retimeFollowingTexts(Project& project, const Project& before);

// A shift of this size or less leaves a text where it is.
inline constexpr double kFollowingTextShiftTolerance = 0.0005;
// How far a media moment may lie outside a clip's media span and still be
// found in it.
inline constexpr double kFollowingTextSpanTolerance = 0.001;
// A text is probed this long after its start (half its length when shorter).
inline constexpr double kFollowingTextProbeOffset = 0.01;

} // namespace olvo
