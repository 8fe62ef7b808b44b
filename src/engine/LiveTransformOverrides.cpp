/*
 * Guards a hash from item id to three optional values with one mutex, so a value set for an item
 * leaves its other two falling back to what the caller passes. Each getter takes the lock on its
 * own, so a reader asking for position, scale and rotation in turn may see a write land between
 * them. Entries stay until remove or removeAll drops them.
 */
#include "engine/LiveTransformOverrides.h"

namespace olvo {

LiveTransformOverrides& LiveTransformOverrides::shared()
{
    // Threads that arrive here together for the first time still construct one table, as the
    // language guarantees for local statics.
    static LiveTransformOverrides table;
    return table;
}

void LiveTransformOverrides::setPosition(Point position, const QUuid& itemID)
{
    const std::lock_guard guard(m_lock);
    m_overrides[itemID].position = position;
}

void LiveTransformOverrides::setScale(double scale, const QUuid& itemID)
{
    const std::lock_guard guard(m_lock);
    m_overrides[itemID].scale = scale;
}

void LiveTransformOverrides::setRotation(double rotation, const QUuid& itemID)
{
    const std::lock_guard guard(m_lock);
    m_overrides[itemID].rotation = rotation;
}

Point LiveTransformOverrides::position(const QUuid& itemID, Point fallback) const
{
    const std::lock_guard guard(m_lock);
    const auto entry = m_overrides.constFind(itemID);
    // After setScale alone the entry exists without a position, so value_or still yields the
    // fallback.
    return entry != m_overrides.cend() ? entry->position.value_or(fallback) : fallback;
}

double LiveTransformOverrides::scale(const QUuid& itemID, double fallback) const
{
    const std::lock_guard guard(m_lock);
    const auto entry = m_overrides.constFind(itemID);
    return entry != m_overrides.cend() ? entry->scale.value_or(fallback) : fallback;
}

double LiveTransformOverrides::rotation(const QUuid& itemID, double fallback) const
{
    const std::lock_guard guard(m_lock);
    const auto entry = m_overrides.constFind(itemID);
    return entry != m_overrides.cend() ? entry->rotation.value_or(fallback) : fallback;
}

void LiveTransformOverrides::remove(const QUuid& itemID)
{
    const std::lock_guard guard(m_lock);
    m_overrides.remove(itemID);
}

void LiveTransformOverrides::removeAll()
{
    const std::lock_guard guard(m_lock);
    m_overrides.clear();
}

} // namespace olvo
