/*
 * Carries word of a new frame to the screen actors: setTargets() swaps in the list of stages, and
 * poke() copies it under the lock, then posts without holding it.
 */
#include "streaming/scenes/SceneStage.h"

#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObjectContainer.h"

#include <exception>

namespace olvo {

void CanvasPoker::setTargets(std::vector<Target> targets)
{
    std::lock_guard lock(m_lock);
    // The old list leaves with the parameter, so its containers are released after the lock.
    m_targets.swap(targets);
}

void CanvasPoker::poke() const
{
    std::vector<Target> targets;
    {
        std::lock_guard lock(m_lock);
        targets = m_targets;
    }
    for (const Target& target : targets) {
        const std::shared_ptr<MediaMixer> mixer = target.mixer.lock();
        // A mixer already gone is skipped.
        if (!mixer)
            continue;
        try {
            mixer->screenActor().post([container = target.container] { container->invalidateLayout(); });
        } catch (const std::exception&) {
            // The screen actor is shutting down: nothing is composited any more.
        }
    }
}

} // namespace olvo
