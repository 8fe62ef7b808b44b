#pragma once

#include "platform/livekit/ScreenObject.h"

#include <memory>
#include <vector>

namespace olvo {

// A screen object that holds others and lays them out inside its own layout
// rectangle. Its children are drawn in the order they were added, each over
// the ones before. Touched only on the screen actor, like every screen object.
class ScreenObjectContainer : public ScreenObject {
public:
    ScreenObjectContainer();
    ~ScreenObjectContainer() override;

    // Appends `child` (drawn in front of the children so far) and invalidates
    // its layout. Throws MixerError: childHasParent while it is the child of
    // any container (this one included), invalidChild for none, for the
    // container itself or for a container that holds this one.
    void addChild(std::shared_ptr<ScreenObject> child);
    // Takes `child` out; an object that is not a child of this container is
    // left as it is.
    void removeChild(const ScreenObject& child);

    const std::vector<std::shared_ptr<ScreenObject>>& children() const { return m_children; }

private:
    std::vector<std::shared_ptr<ScreenObject>> m_children;
};

} // namespace olvo
