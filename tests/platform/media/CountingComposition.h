#pragma once

// A composition of one counting video for the tests of the readers and the
// player, with a compositor that tells back which source frame it got.

#include "platform/media/MediaComposition.h"
#include "platform/media/VideoComposition.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace olvo::test {

// Paints the whole frame in the grey of its first source's centre (so
// frameNumber() reads the source frame back), or pure red without a source.
// Fails with std::runtime_error("frame refused") for frames at or after
// `failFrom`, and takes its time as the behaviour says.
class GreyCompositor : public VideoCompositor {
public:
    struct Behaviour {
        std::optional<MediaTime> failFrom;
        std::chrono::milliseconds delay{0};
        // More for frames at even 30ths of a second, so that compositors
        // working side by side finish out of order.
        std::chrono::milliseconds evenFrameDelay{0};
        // Counts frames rendered; shared, as a frame in flight when the
        // player pauses or goes is counted after the test is done with it.
        std::shared_ptr<std::atomic<int>> renders;
        // Told the time of each frame as its rendering begins (on the
        // rendering thread).
        std::function<void(const MediaTime&)> began;
    };

    explicit GreyCompositor(Behaviour behaviour);
    VideoFrame render(const VideoCompositionRequest& request) override;
    static VideoComposition::CompositorFactory factory();
    static VideoComposition::CompositorFactory factory(Behaviour behaviour);

private:
    Behaviour m_behaviour;
};

struct CountingComposition {
    std::shared_ptr<MediaComposition> composition;
    std::shared_ptr<VideoComposition> videoComposition;
};

// A counting video of `seconds` (64 × 64, 30 frames per second) on one
// video track from 0, one instruction over it, rendered at 32 × 32 and
// 30 frames per second; with a tone on an audio track when `withTone`.
CountingComposition countingComposition(double seconds, VideoComposition::CompositorFactory compositor,
    bool withTone = false);

} // namespace olvo::test
