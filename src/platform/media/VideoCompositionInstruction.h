#pragma once

#include "platform/media/MediaTimeRange.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace olvo {

// What a video composition does during one span of its timeline. The media
// layer reads only these five fields; a compositor derives its own record
// from this class and reads the rest (layers, transitions, ...) itself.
// Immutable once made.
class VideoCompositionInstruction {
public:
    struct Fields {
        MediaTimeRange timeRange;
        bool enablePostProcessing = false;
        bool containsTweening = true;
        // The composition tracks whose frames the compositor reads in this
        // span; none (nullopt) means every video track.
        std::optional<std::vector<int32_t>> requiredSourceTrackIDs;
        int32_t passthroughTrackID = 0;
    };

    explicit VideoCompositionInstruction(Fields fields);
    virtual ~VideoCompositionInstruction();

    VideoCompositionInstruction(const VideoCompositionInstruction&) = delete;
    VideoCompositionInstruction& operator=(const VideoCompositionInstruction&) = delete;

    const MediaTimeRange& timeRange() const { return m_fields.timeRange; }
    bool enablePostProcessing() const { return m_fields.enablePostProcessing; }
    bool containsTweening() const { return m_fields.containsTweening; }
    const std::optional<std::vector<int32_t>>& requiredSourceTrackIDs() const { return m_fields.requiredSourceTrackIDs; }
    int32_t passthroughTrackID() const { return m_fields.passthroughTrackID; }

private:
    Fields m_fields;
};

} // namespace olvo
