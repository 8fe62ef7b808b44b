#include "CountingComposition.h"

#include "platform/media/MediaFixtures.h"

#include <stdexcept>
#include <thread>

namespace olvo::test {

GreyCompositor::GreyCompositor(Behaviour behaviour)
    : m_behaviour(behaviour)
{
}

VideoFrame GreyCompositor::render(const VideoCompositionRequest& request)
{
    if (m_behaviour.began)
        m_behaviour.began(request.compositionTime());
    if (m_behaviour.delay.count() > 0)
        std::this_thread::sleep_for(m_behaviour.delay);
    const MediaTime frame = request.compositionTime().convertScale(30, MediaTime::Rounding::down);
    if (m_behaviour.evenFrameDelay.count() > 0 && frame.value() % 2 == 0)
        std::this_thread::sleep_for(m_behaviour.evenFrameDelay);
    if (m_behaviour.failFrom && request.compositionTime() >= *m_behaviour.failFrom)
        throw std::runtime_error("frame refused");
    if (m_behaviour.renders)
        ++*m_behaviour.renders;
    VideoFrame out = VideoFrame::allocate(request.renderSize());
    for (const auto& [trackID, frame] : request.sourceFrames()) {
        if (frame.isNull())
            continue;
        const uint8_t* p = frame.scanLine(frame.height() / 2) + 4 * (frame.width() / 2);
        out.fill(p[0], p[1], p[2], 255);
        return out;
    }
    out.fill(0, 0, 255, 255);
    return out;
}

VideoComposition::CompositorFactory GreyCompositor::factory()
{
    return factory(Behaviour{});
}

VideoComposition::CompositorFactory GreyCompositor::factory(Behaviour behaviour)
{
    return [behaviour] { return std::make_unique<GreyCompositor>(behaviour); };
}

CountingComposition countingComposition(double seconds, VideoComposition::CompositorFactory compositor, bool withTone)
{
    CountingVideo video;
    video.seconds = seconds;
    if (withTone)
        video.toneHz = 440;
    auto asset = std::make_shared<MediaAsset>(fileUrl(countingVideo(video)));
    CountingComposition made;
    made.composition = std::make_shared<MediaComposition>();
    const MediaTimeRange range = MediaTimeRange::fromSeconds(0, seconds);
    made.composition->addTrack(MediaType::video)->insertTimeRange(range, asset, 1, MediaTime::zero());
    if (withTone) {
        for (const MediaTrack& track : asset->tracks(MediaType::audio))
            made.composition->addTrack(MediaType::audio)->insertTimeRange(range, asset, track.trackID, MediaTime::zero());
    }
    made.videoComposition = std::make_shared<VideoComposition>();
    made.videoComposition->setRenderSize(QSizeF(32, 32));
    made.videoComposition->setFrameDuration(MediaTime(1, 30));
    made.videoComposition->setCustomCompositor(std::move(compositor));
    made.videoComposition->setInstructions({std::make_shared<VideoCompositionInstruction>(
        VideoCompositionInstruction::Fields{.timeRange = range, .requiredSourceTrackIDs = std::nullopt})});
    return made;
}

} // namespace olvo::test
