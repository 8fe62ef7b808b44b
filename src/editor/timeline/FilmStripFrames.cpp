#include "editor/timeline/FilmStripFrames.h"

#include <QFuture>
#include <QFutureWatcher>

namespace olvo {

FilmStripFrames::FilmStripFrames(QObject* parent)
    : QObject(parent)
{
}

bool FilmStripFrames::hasFailed(const ThumbnailCache::Key& key) const
{
    const auto failed = m_failed.constFind(key);
    return failed != m_failed.cend() && m_clock() - *failed < kRetryAfter;
}

void FilmStripFrames::request(const ThumbnailCache::Key& key, double sourceTime)
{
    if (m_frames.contains(key) || m_pending.contains(key) || hasFailed(key))
        return;
    m_failed.remove(key);
    if (!m_cache)
        m_cache = &ThumbnailCache::shared();
    m_pending.insert(key);
    ++m_requests;
    // A watcher of this object's, not a continuation with this object as
    // its context: the cache answers on its own thread, and a continuation
    // posted there to an object being destroyed here raced with its
    // destruction. A watcher is disconnected from the answer as it goes.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key] {
        const QFuture<QImage> future = watcher->future();
        arrived(key, future.resultCount() > 0 ? future.result() : QImage());
        watcher->deleteLater();
    });
    watcher->setFuture(m_cache->thumbnail(key.assetID, sourceTime, kThumbnailSize));
}

void FilmStripFrames::arrived(const ThumbnailCache::Key& key, const QImage& image)
{
    m_pending.remove(key);
    if (image.isNull()) {
        m_failed.insert(key, m_clock());
        return;
    }
    m_frames.insert(key, image);
    emit frameArrived();
}

} // namespace olvo
