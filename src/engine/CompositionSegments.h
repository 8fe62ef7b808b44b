#pragma once

#include "document/Project.h"
#include "engine/OlvoInstruction.h"
#include "platform/media/MediaTime.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace olvo {

// What one build placed: for every main-track clip (by its id) and overlay
// clip (by the overlay's own id, not its video's) whose media is in the
// composition, the track that holds it and the orientation of its source.
// An item has an entry in both tables or in neither.
struct TrackTables {
    QHash<QUuid, int32_t> trackIDs;
    QHash<QUuid, SourceOrientation> orientations;
};

// A stretch of the timeline and what is drawn in it, in seconds.
struct CompositionSegment {
    double start = 0;
    double end = 0;
    std::vector<LayerDescriptor> layers;
    std::optional<TransitionDescriptor> transition;
};

// How the composition builder cuts the timeline. Only main-track clip edges
// cut it: each placed clip has a solo segment (the clip, then the overlays
// over it), a transition window centred on every cut into a clip with a
// transition (both clips placed), and gap segments where no clip is.
// Overlays are drawn wherever they lie: they are layers of every segment
// they overlap, gap and transition window alike. Texts, stickers and
// overlays never cut the timeline.
class CompositionSegments {
public:
    // A transition takes part only with a kind other than none and a finite
    // duration above zero.
    static bool hasTransition(const VideoClip& clip);

    // The overlays in ascending layer order, project order within a layer:
    // the order of their tracks and of their layers (lower drawn first).
    static std::vector<OverlayClip> overlaysByLayer(const Project& project);

    // The segments sorted by start, gaps of more than 0.001 s filled up to
    // the project's duration. Segments may overlap (windows longer than the
    // clips beside them); the instructions tile them.
    static std::vector<CompositionSegment> make(const Project& project, const TrackTables& tables);

    // One instruction per segment that keeps a time range once the segments
    // are laid end to end from 0 (a segment is trimmed at its start to
    // where the previous one ended, and dropped when nothing is left); the
    // last reaches the composition's duration when that is later.
    static std::vector<std::shared_ptr<const OlvoInstruction>> instructions(const Project& project,
        const std::vector<CompositionSegment>& segments, const MediaTime& compositionDuration);
};

} // namespace olvo
