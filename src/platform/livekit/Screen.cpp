/*
 * Validates size changes and forwards child handling to the root container, which is created with
 * the screen and never replaced.
 */
#include "platform/livekit/Screen.h"

#include "platform/livekit/MixerError.h"

namespace olvo {

Screen::Screen()
    : m_root(std::make_shared<ScreenObjectContainer>())
{
}

Screen::~Screen() = default;

void Screen::setSize(QSize size)
{
    // Checked before anything changes, so a rejected size leaves the old one in place: 8192 × 1
    // passes, 8193 × 1 throws.
    if (size.width() < 1 || size.height() < 1 || size.width() > maxSide || size.height() > maxSide)
        throw MixerError(MixerError::Kind::invalidScreenSize,
                         QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()));
    if (size == m_size)
        return;
    m_size = size;
    m_root->invalidateLayout();
}

void Screen::addChild(std::shared_ptr<ScreenObject> child)
{
    m_root->addChild(std::move(child));
}

void Screen::removeChild(const ScreenObject& child)
{
    m_root->removeChild(child);
}

} // namespace olvo
