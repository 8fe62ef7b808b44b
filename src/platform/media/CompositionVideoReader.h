#pragma once

#include "platform/media/CompositionFrameReader.h"
#include "platform/media/MediaComposition.h"
#include "platform/media/VideoComposition.h"
#include "platform/media/VideoFrame.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace olvo {

// Reads every frame of a composition in order, rendered through its video
// composition, ahead of the consumer: one thread decodes the source frames
// of the next frames while the renderers (each a thread with a compositor
// of its own from the video composition's factory) render the frames before
// them, each stage holding a few frames ready; the frames are handed out in
// order. What an export pulls its pictures from; one reader serves one
// consumer thread.
//
// The frames are those of CompositionVideoRenderer::frameTime(0 …
// frameCount() − 1). A frame that cannot be read or rendered fails the
// reader: no later frame is handed out.
class CompositionVideoReader {
public:
    enum class Status {
        unknown,   // not started
        reading,
        completed, // every frame was handed out
        failed,    // see error()
        cancelled,
    };

    struct Options {
        CompositionFrameReader::Options frames;
        // Frames each stage keeps ready: decoded sources for the renderer,
        // rendered pictures for the consumer.
        int aheadFrames = 3;
        // Compositors rendering side by side (1 to 8).
        int renderers = 1;
        // The threads' labels start with this: "<label>.decode",
        // "<label>.render", "<label>.render2", ...
        QString label = QStringLiteral("com.olvo.reader.video");
    };

    struct Sample {
        VideoFrame frame; // BGRA, of the video composition's render size
        MediaTime time;   // on the composition's timeline
        int64_t index = 0;
    };

    CompositionVideoReader(std::shared_ptr<const MediaComposition> composition,
        std::shared_ptr<const VideoComposition> videoComposition);
    CompositionVideoReader(std::shared_ptr<const MediaComposition> composition,
        std::shared_ptr<const VideoComposition> videoComposition, Options options);
    // Cancels reading and waits for both threads.
    ~CompositionVideoReader();

    CompositionVideoReader(const CompositionVideoReader&) = delete;
    CompositionVideoReader& operator=(const CompositionVideoReader&) = delete;

    // Whether there is anything to read: a video composition that names a
    // compositor, over a composition with at least one video track.
    bool hasVideoOutput() const;
    int64_t frameCount() const;
    MediaTime frameTime(int64_t index) const;
    QSize renderSize() const;

    // Starts the threads. False (the status failed, with an error) when the
    // reader has no video output or was started before.
    bool startReading();

    // The next frame, waiting for it; none at the end (the status becomes
    // completed), after a failure and after a cancellation.
    std::optional<Sample> copyNextSample();

    // Stops both stages; a consumer waiting in copyNextSample() gets none.
    // Callable from any thread, at any time; it does not wait.
    void cancelReading();

    Status status() const;
    // Why reading failed (the first failure's text); empty otherwise.
    QString error() const;

private:
    struct Pipeline;
    std::unique_ptr<Pipeline> m_pipeline;
};

} // namespace olvo
