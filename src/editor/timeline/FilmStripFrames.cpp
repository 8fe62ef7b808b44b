#include "editor/timeline/FilmStripFrames.h"

#include <QFuture>

namespace olvo {

FilmStripFrames::FilmStripFrames(QObject* parent)
    : QObject(parent)
{
}

void FilmStripFrames::request(const ThumbnailCache::Key& key, double sourceTime)
{
    if (m_frames.contains(key) || m_pending.contains(key) || m_failed.contains(key))
        return;
    if (!m_cache)
        m_cache = &ThumbnailCache::shared();
    m_pending.insert(key);
    ++m_requests;
    // The continuation runs on this object's thread and is dropped with it.
    m_cache->thumbnail(key.assetID, sourceTime, kThumbnailSize).then(this, [this, key](const QImage& image) {
        arrived(key, image);
    });
}

void FilmStripFrames::arrived(const ThumbnailCache::Key& key, const QImage& image)
{
    m_pending.remove(key);
    if (image.isNull()) {
        m_failed.insert(key);
        return;
    }
    m_frames.insert(key, image);
    emit frameArrived();
}

} // namespace olvo
