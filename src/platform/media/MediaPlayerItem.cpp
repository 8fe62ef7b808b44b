/*
 * Keeps the content to be played behind a shared pointer to const, caches its duration once, and
 * passes status changes on as a signal.
 */
#include "platform/media/MediaPlayerItem.h"

namespace olvo {

MediaTime PlayerContent::duration() const
{
    return composition ? composition->duration() : MediaTime::zero();
}

bool PlayerContent::hasAudio() const
{
    return composition && !composition->tracks(MediaType::audio).empty();
}

MediaPlayerItem::MediaPlayerItem(PlayerContent content, QObject* parent)
    : QObject(parent)
    , m_content(std::make_shared<const PlayerContent>(std::move(content)))
    , m_duration(m_content->duration())
{
}

MediaPlayerItem::~MediaPlayerItem() = default;

void MediaPlayerItem::setStatus(Status status, const QString& error)
{
    // An unchanged status returns before the error is stored, so a second failure keeps the first
    // message.
    if (status == m_status)
        return;
    m_status = status;
    m_error = error;
    emit statusChanged(status);
}

} // namespace olvo
