/*
 * Keeps the two sides of the tree in step: the list here shares ownership of the children, while
 * each child points back with a plain pointer that adding sets and removal or destruction clears.
 */
#include "platform/livekit/ScreenObjectContainer.h"

#include "platform/livekit/MixerError.h"

#include <algorithm>

namespace olvo {

ScreenObjectContainer::ScreenObjectContainer() = default;

ScreenObjectContainer::~ScreenObjectContainer()
{
    // A child held elsewhere outlives the container and would keep a dangling parent.
    for (const auto& child : m_children)
        child->m_parent = nullptr;
}

void ScreenObjectContainer::addChild(std::shared_ptr<ScreenObject> child)
{
    if (!child)
        throw MixerError(MixerError::Kind::invalidChild, QStringLiteral("no object"));
    if (child->m_parent)
        throw MixerError(MixerError::Kind::childHasParent);
    // Climbs from this container to the root. If A holds B, adding A to B meets A on the way up;
    // such a cycle would make layout recurse forever.
    for (const ScreenObject* holder = this; holder; holder = holder->m_parent) {
        if (holder == child.get())
            throw MixerError(MixerError::Kind::invalidChild, QStringLiteral("a container cannot hold itself"));
    }
    child->m_parent = this;
    child->invalidateLayout();
    m_children.push_back(std::move(child));
}

void ScreenObjectContainer::removeChild(const ScreenObject& child)
{
    const auto found = std::find_if(m_children.begin(), m_children.end(),
                                    [&](const std::shared_ptr<ScreenObject>& held) { return held.get() == &child; });
    if (found == m_children.end())
        return;
    // The object may go with the last holder: clear its parent first.
    std::shared_ptr<ScreenObject> removed = std::move(*found);
    m_children.erase(found);
    removed->m_parent = nullptr;
}

} // namespace olvo
