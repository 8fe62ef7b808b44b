#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/VideoCompositionInstruction.h"
#include "platform/media/VideoFrame.h"

#include <QSize>

#include <cstdint>
#include <map>

namespace olvo {

// One output frame to render: the instruction of its time, the decoded
// source frames of the tracks the instruction requires (orientation not
// applied), and the render size.
class VideoCompositionRequest {
public:
    VideoCompositionRequest(const MediaTime& compositionTime, const VideoCompositionInstruction& instruction,
        QSize renderSize, std::map<int32_t, VideoFrame> sourceFrames);

    const MediaTime& compositionTime() const { return m_compositionTime; }
    const VideoCompositionInstruction& instruction() const { return m_instruction; }
    QSize renderSize() const { return m_renderSize; }
    // The frame of a composition track at this time, or null when the track
    // holds no media here (or was not required).
    const VideoFrame* sourceFrame(int32_t trackID) const;
    const std::map<int32_t, VideoFrame>& sourceFrames() const { return m_sourceFrames; }

private:
    MediaTime m_compositionTime;
    const VideoCompositionInstruction& m_instruction;
    QSize m_renderSize;
    std::map<int32_t, VideoFrame> m_sourceFrames;
};

// Renders the frames of a video composition. One instance serves one reader
// (a player, an export, a frame grab) and is called from one thread at a
// time, one frame after another.
class VideoCompositor {
public:
    virtual ~VideoCompositor();
    // A BGRA frame of the request's render size; throws to fail the frame.
    virtual VideoFrame render(const VideoCompositionRequest& request) = 0;
};

} // namespace olvo
