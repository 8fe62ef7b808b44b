#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaRational.h"

namespace olvo {

CompositionVideoRenderer::CompositionVideoRenderer(std::shared_ptr<const MediaComposition> composition,
    std::shared_ptr<const VideoComposition> videoComposition)
    : CompositionVideoRenderer(std::move(composition), std::move(videoComposition), CompositionFrameReader::Options{})
{
}

CompositionVideoRenderer::CompositionVideoRenderer(std::shared_ptr<const MediaComposition> composition,
    std::shared_ptr<const VideoComposition> videoComposition, CompositionFrameReader::Options options)
    : m_videoComposition(std::move(videoComposition))
    , m_reader(std::move(composition), [&] {
        options.decoding = decodingFor(options.decoding, m_videoComposition.get());
        return options;
    }())
{
}

AssetFrameReader::Options CompositionVideoRenderer::decodingFor(AssetFrameReader::Options decoding, const VideoComposition* videoComposition)
{
    if (!decoding.pictureSize.isValid() && videoComposition)
        decoding.pictureSize = videoComposition->renderSize() * 2;
    return decoding;
}

CompositionVideoRenderer::~CompositionVideoRenderer() = default;

VideoFrame CompositionVideoRenderer::renderFrame(const MediaTime& time)
{
    if (!m_videoComposition || !m_videoComposition->customCompositor())
        throw MediaError(MediaError::Kind::noCompositor);
    const VideoCompositionInstruction* instruction = m_videoComposition->instructionAt(time);
    if (!instruction)
        throw MediaError(MediaError::Kind::noInstruction, time.toString());
    if (!m_compositor) {
        m_compositor = m_videoComposition->customCompositor()();
        if (!m_compositor)
            throw MediaError(MediaError::Kind::noCompositor);
    }

    std::vector<int32_t> required;
    if (instruction->requiredSourceTrackIDs()) {
        required = *instruction->requiredSourceTrackIDs();
    } else {
        for (const CompositionTrack* t : m_reader.composition()->tracks(MediaType::video))
            required.push_back(t->trackID());
    }
    VideoCompositionRequest request(time, *instruction, m_videoComposition->renderSize(), m_reader.frames(required, time));
    return m_compositor->render(request);
}

int64_t CompositionVideoRenderer::frameCount() const
{
    const MediaTime duration = m_reader.composition()->duration();
    const MediaTime step = m_videoComposition ? m_videoComposition->frameDuration() : MediaTime();
    if (!duration.isNumeric() || !step.isNumeric() || step.value() <= 0 || duration.value() <= 0)
        return 0;
    // ceil(duration / step), exactly.
    const media_detail::Int128 num = media_detail::Int128(duration.value()) * step.timescale();
    const media_detail::Int128 den = media_detail::Int128(step.value()) * duration.timescale();
    return int64_t((num + den - 1) / den);
}

MediaTime CompositionVideoRenderer::frameTime(int64_t index) const
{
    const MediaTime step = m_videoComposition ? m_videoComposition->frameDuration() : MediaTime();
    if (!step.isNumeric())
        return MediaTime::invalid();
    return MediaTime(step.value() * index, step.timescale());
}

} // namespace olvo
