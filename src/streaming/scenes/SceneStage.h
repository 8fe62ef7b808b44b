#pragma once

#include "streaming/control/LiveFormat.h"

#include <QHash>
#include <QSizeF>
#include <QUuid>

#include <memory>
#include <mutex>
#include <vector>

namespace olvo {

class MediaMixer;
class ScreenObjectContainer;
class SourceLayer;

// What the scene engine composites for one live format: a container on the
// screen of one mixer, holding one layer per source of the active scene.
// Main thread; the container and the layers are touched only on the screen
// actor.
struct SceneStage {
    LiveFormat format = LiveFormat::horizontal;
    std::shared_ptr<MediaMixer> mixer;
    std::shared_ptr<ScreenObjectContainer> container;
    QHash<QUuid, std::shared_ptr<SourceLayer>> layers;
    QSizeF canvas;
};

// Tells the stages that a feed has a new frame: every layer then looks for
// itself whether its picture changed. Poked from the capture threads; the
// list of stage containers is written on the main thread.
class CanvasPoker {
public:
    struct Target {
        std::weak_ptr<MediaMixer> mixer;
        std::shared_ptr<ScreenObjectContainer> container;
    };

    void setTargets(std::vector<Target> targets);
    // Invalidates every stage container on its screen actor, not waiting.
    void poke() const;

private:
    mutable std::mutex m_lock;
    std::vector<Target> m_targets;
};

} // namespace olvo
