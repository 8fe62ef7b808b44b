#pragma once

#include "platform/media/CompositionTrack.h"

#include <memory>
#include <vector>

namespace olvo {

// A timed composition: video and audio tracks whose segments place stretches
// of media files on one timeline. It is built once (by the editor's
// composition builder) and then only read, shared between readers as
// std::shared_ptr<const MediaComposition>.
class MediaComposition {
public:
    MediaComposition() = default;
    MediaComposition(const MediaComposition&) = delete;
    MediaComposition& operator=(const MediaComposition&) = delete;

    // Adds an empty track; the composition numbers its tracks 1, 2, 3, … in
    // the order they are added, video and audio alike. The track lives as
    // long as the composition.
    CompositionTrack* addTrack(MediaType type);

    std::vector<const CompositionTrack*> tracks() const;
    std::vector<const CompositionTrack*> tracks(MediaType type) const;
    const CompositionTrack* track(int32_t trackID) const;
    CompositionTrack* track(int32_t trackID);

    // The end of the latest segment of any track (0 at timescale 600 when
    // there is none).
    MediaTime duration() const;

private:
    std::vector<std::unique_ptr<CompositionTrack>> m_tracks;
};

} // namespace olvo
