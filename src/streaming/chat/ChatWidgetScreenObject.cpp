#include "streaming/chat/ChatWidgetScreenObject.h"

#include <algorithm>
#include <cmath>

namespace olvo {

ChatWidgetScreenObject::ChatWidgetScreenObject() = default;

ChatWidgetScreenObject::~ChatWidgetScreenObject() = default;

bool ChatWidgetScreenObject::pruneExpiredMessages(const QDateTime& now)
{
    if (!m_style.disappearEffect || m_messages.isEmpty())
        return false;
    // Milliseconds, the resolution of the dates; a lifetime that is no
    // number or beyond any date keeps everything or nothing as its sign says.
    const double lifetime = m_style.messageLifetime * 1000;
    if (std::isnan(lifetime))
        return false;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qsizetype before = m_messages.size();
    m_messages.removeIf([&](const ChatMessage& message) {
        return double(message.receivedAt.toMSecsSinceEpoch()) < double(nowMs) - lifetime;
    });
    if (m_messages.size() == before)
        return false;
    invalidateLayout();
    return true;
}

QImage ChatWidgetScreenObject::picture() const
{
    const QSizeF own = size();
    const QSizeF laidOut = bounds().size();
    return renderImage(m_messages, m_style,
                       QSizeF(std::max(own.width(), laidOut.width()), std::max(own.height(), laidOut.height())));
}

std::optional<ScreenImage> ChatWidgetScreenObject::makeImage(GpuContext&)
{
    // A null picture draws nothing until the next one.
    return ScreenImage::fromImage(picture());
}

} // namespace olvo
