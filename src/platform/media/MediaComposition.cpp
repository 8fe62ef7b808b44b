/*
 * Owns the tracks in a vector where a track's ID is its index plus one, so lookup by ID is plain
 * indexing; this holds only while tracks are appended and never removed or reordered.
 */
#include "platform/media/MediaComposition.h"

namespace olvo {

CompositionTrack* MediaComposition::addTrack(MediaType type)
{
    const auto id = int32_t(m_tracks.size() + 1);
    // Each track is a heap object of its own, so pointers returned earlier stay valid when the
    // vector grows.
    m_tracks.push_back(std::make_unique<CompositionTrack>(id, type));
    return m_tracks.back().get();
}

std::vector<const CompositionTrack*> MediaComposition::tracks() const
{
    std::vector<const CompositionTrack*> out;
    out.reserve(m_tracks.size());
    for (const auto& t : m_tracks)
        out.push_back(t.get());
    return out;
}

std::vector<const CompositionTrack*> MediaComposition::tracks(MediaType type) const
{
    std::vector<const CompositionTrack*> out;
    for (const auto& t : m_tracks) {
        if (t->mediaType() == type)
            out.push_back(t.get());
    }
    return out;
}

const CompositionTrack* MediaComposition::track(int32_t trackID) const
{
    // With three tracks, ID 3 reads index 2, while 0 and 4 give null.
    if (trackID < 1 || trackID > int32_t(m_tracks.size()))
        return nullptr;
    return m_tracks[size_t(trackID - 1)].get();
}

CompositionTrack* MediaComposition::track(int32_t trackID)
{
    if (trackID < 1 || trackID > int32_t(m_tracks.size()))
        return nullptr;
    return m_tracks[size_t(trackID - 1)].get();
}

MediaTime MediaComposition::duration() const
{
    // Tracks ending at 4 s and 7 s give 7 s.
    MediaTime end(0, 600);
    for (const auto& t : m_tracks)
        end = MediaTime::maximum(end, t->endTime());
    return end;
}

} // namespace olvo
