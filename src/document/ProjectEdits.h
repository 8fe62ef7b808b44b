#pragma once

// Edits of a project value that callers run inside one edit of the editing
// store: the main-track clip operations of the speed, replace and trim
// controls, raising and lowering an overlay, and changes of one audio clip
// or of texts by id.
//
// Numbers from callers that are NaN or infinite are refused, as are speeds
// that are not above 0: the project is left as it was, so no division by
// zero, negative duration or unsavable number can come of them. The same
// holds for a clip whose own speed is not a finite number above 0 wherever
// an edit divides by it.

#include "document/Project.h"
#include "document/TrimEdge.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace olvo {

// The duration the media engine has recorded for an asset id, or nothing.
using AssetDurationLookup = std::function<std::optional<double>(const QString& assetID)>;

// A main-track clip shorter than this is never made by a trim.
inline constexpr double kShortestTrimmedClip = 0.1;

// The overlay one layer up or down (never below layer 1), then every row
// renumbered so that no layer stays empty.
void moveOverlayLayer(Project& project, const QUuid& overlayID, bool up);

// The clip plays at `speed` and covers the same stretch of its media: its
// duration scales by old speed / new speed. The main track is rippled.
void setClipSpeed(Project& project, const QUuid& clipID, double speed);

// Moves one edge of a main-track clip to timeline time `time` within its
// media: the trailing edge not past the media's end (while the lookup knows
// no duration, not past the clip's current media range; without a lookup
// the media is endless), the leading edge not before its first frame, and
// never to less than kShortestTrimmedClip. The main track is rippled.
void trimClip(Project& project, const QUuid& clipID, TrimEdge edge, double time,
              const AssetDurationLookup& assetDuration);

// Points the clip at other media from its first frame; it keeps its length
// unless the new media, `assetDuration` seconds long, is shorter at the
// clip's speed. Effects, keyframes, speed and direction stay. A negative
// duration is refused.
void replaceClipMedia(Project& project, const QUuid& clipID, const QString& assetID, double assetDuration);

// Applies `change` to the first audio clip with the id; nothing without one.
void updateAudio(Project& project, const QUuid& audioID, const std::function<void(AudioClip&)>& change);

// Applies `change` to the text with the id and, with `applyToAll`, to every
// text of the same kind (captions or plain texts). Nothing without the text.
void applyTextEdit(Project& project, const QUuid& textID, bool applyToAll,
                   const std::function<void(TextOverlay&)>& change);

} // namespace olvo
