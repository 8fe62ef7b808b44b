#pragma once

#include "platform/media/CompositionFrameReader.h"
#include "platform/media/MediaComposition.h"
#include "platform/media/VideoComposition.h"

#include <memory>

namespace olvo {

// Renders a composition's frames through its video composition: for a time,
// the instruction covering it, the source frames of the tracks it requires
// and one call of the compositor (made once per renderer from the video
// composition's factory). What a player, an export and a frame grab each
// hold one of. Not thread-safe.
class CompositionVideoRenderer {
public:
    CompositionVideoRenderer(std::shared_ptr<const MediaComposition> composition,
        std::shared_ptr<const VideoComposition> videoComposition);
    CompositionVideoRenderer(std::shared_ptr<const MediaComposition> composition,
        std::shared_ptr<const VideoComposition> videoComposition, CompositionFrameReader::Options options);
    ~CompositionVideoRenderer();

    // Throws MediaError(noInstruction) when no instruction covers the time,
    // MediaError(noCompositor) without a compositor, whatever reading the
    // sources throws, and whatever the compositor throws.
    VideoFrame renderFrame(const MediaTime& time);

    // The frames an export writes: one per frame duration from 0 while the
    // frame starts before the composition's duration.
    int64_t frameCount() const;
    MediaTime frameTime(int64_t index) const;

    CompositionFrameReader& frameReader() { return m_reader; }
    const CompositionFrameReader& frameReader() const { return m_reader; }

    // The reading options for the sources of a video composition: unless
    // they say otherwise, no picture is read larger than needed to cover
    // twice the render size (a clip zoomed in up to twice keeps every pixel
    // it shows).
    static AssetFrameReader::Options decodingFor(AssetFrameReader::Options decoding, const VideoComposition* videoComposition);

private:
    std::shared_ptr<const VideoComposition> m_videoComposition;
    CompositionFrameReader m_reader;
    std::unique_ptr<VideoCompositor> m_compositor;
};

} // namespace olvo
