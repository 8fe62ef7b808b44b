#pragma once

#include "document/EffectEnums.h"
#include "document/StickerOverlay.h"
#include "document/TextOverlay.h"
#include "document/VideoClip.h"
#include "engine/SourceOrientation.h"
#include "platform/media/VideoCompositionInstruction.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace olvo {

// One clip drawn in a segment: the composition video track that carries its
// media there, the whole clip record (the compositor reads its id, timeline
// start, transform, colour, filter, mask, blend mode, background removal and
// chroma key) and the orientation of its source.
struct LayerDescriptor {
    int32_t trackID = 0;
    VideoClip clip{};
    SourceOrientation orientation{};

    friend bool operator==(const LayerDescriptor&, const LayerDescriptor&) = default;
};

// A transition between two main-track clips. It is drawn from the two
// tracks' frames, the kind and the two orientations only; the clips travel
// with it, but their transforms and effects do not apply during it. Both
// tracks hold a picture at every time of the window (the outgoing clip's
// media runs on past the cut, the incoming clip's starts before it, holding
// an edge frame where the media runs out).
struct TransitionDescriptor {
    TransitionKind kind = TransitionKind::none;
    int32_t fromTrackID = 0;
    int32_t toTrackID = 0;
    VideoClip fromClip{};
    VideoClip toClip{};
    SourceOrientation fromOrientation{};
    SourceOrientation toOrientation{};

    friend bool operator==(const TransitionDescriptor&, const TransitionDescriptor&) = default;
};

// The render instruction of one segment of the timeline, filled once by the
// composition builder and then only read by the compositor.
//
// Drawing order: without a transition, `layers` bottom first (the main-track
// clip, if any, then the overlay clips by layer). With a transition, the
// transition first and then `layers` over it: in a transition window
// `layers` holds only the overlay clips that overlap the window. Then the
// texts and the stickers, each only at times inside its own timeline range
// (being listed does not mean being visible at every time of the segment).
//
// The media layer's fields are always: post-processing off, tweening on
// (every frame rendered), no passthrough track, and a list of required
// tracks (every layer's track and the transition's two, each once; empty
// for a segment with neither).
class OlvoInstruction : public VideoCompositionInstruction {
public:
    struct Content {
        std::vector<LayerDescriptor> layers;
        std::optional<TransitionDescriptor> transition;
        std::vector<TextOverlay> textOverlays;
        std::vector<StickerOverlay> stickers;
    };

    OlvoInstruction(Fields fields, Content content);
    // The builder's form: the media fields follow from the time range and
    // the content.
    OlvoInstruction(const MediaTimeRange& timeRange, Content content);

    const std::vector<LayerDescriptor>& layers() const { return m_content.layers; }
    const std::optional<TransitionDescriptor>& transition() const { return m_content.transition; }
    const std::vector<TextOverlay>& textOverlays() const { return m_content.textOverlays; }
    const std::vector<StickerOverlay>& stickers() const { return m_content.stickers; }

    // Every track the content reads, each once, in first-use order: the
    // transition's two tracks, then the layers' tracks.
    static std::vector<int32_t> trackIDsOf(const Content& content);

private:
    Content m_content;
};

} // namespace olvo
