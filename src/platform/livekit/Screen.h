#pragma once

#include "platform/livekit/ScreenObjectContainer.h"
#include "platform/livekit/VideoGravity.h"

#include <QSize>

#include <memory>

namespace olvo {

// What a media mixer composites: a picture of its size made of the screen
// objects added to it, laid out inside the whole picture. Owned by its mixer
// and touched only on the screen actor.
class Screen {
public:
    static constexpr int maxSide = 8192;

    Screen();
    ~Screen();

    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The size of the composited frame, 1280 × 720 at first. Throws
    // MixerError (invalidScreenSize) for a side outside 1…maxSide.
    QSize size() const { return m_size; }
    void setSize(QSize size);

    // How the mixer's own video track would fill the screen. The mixer takes
    // no camera track (every picture comes from screen objects), so this is
    // kept for its callers and changes no pixel; resizeAspect at first.
    VideoGravity videoTrackGravity() const { return m_videoTrackGravity; }
    void setVideoTrackGravity(VideoGravity gravity) { m_videoTrackGravity = gravity; }

    // The screen's own container, which spans the whole picture.
    ScreenObjectContainer& root() { return *m_root; }
    const ScreenObjectContainer& root() const { return *m_root; }
    // As ScreenObjectContainer::addChild() and removeChild() on root().
    void addChild(std::shared_ptr<ScreenObject> child);
    void removeChild(const ScreenObject& child);

private:
    QSize m_size {1280, 720};
    VideoGravity m_videoTrackGravity = VideoGravity::resizeAspect;
    std::shared_ptr<ScreenObjectContainer> m_root;
};

} // namespace olvo
