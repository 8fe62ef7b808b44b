#pragma once

#include "engine/ThumbnailCache.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

namespace olvo {

// The film-strip pictures of one timeline: those that arrived, those being
// fetched from the thumbnail cache (each key asked for once at a time), and
// those that could not be made. A key whose picture failed is not asked for
// again: a tile that cannot be read stays grey instead of being requested
// on every repaint. Pictures stay while the timeline lives.
class FilmStripFrames : public QObject {
    Q_OBJECT

public:
    explicit FilmStripFrames(QObject* parent = nullptr);

    // Where pictures come from; the shared cache unless set.
    void setCache(ThumbnailCache* cache) { m_cache = cache; }

    // The picture of a key, or a null image when it is not here (yet).
    QImage frame(const ThumbnailCache::Key& key) const { return m_frames.value(key); }
    bool isPending(const ThumbnailCache::Key& key) const { return m_pending.contains(key); }
    bool hasFailed(const ThumbnailCache::Key& key) const { return m_failed.contains(key); }
    // Asks for the picture of a key at the exact media time, unless it is
    // here, on its way, or failed before.
    void request(const ThumbnailCache::Key& key, double sourceTime);

    // The size film-strip pictures are asked for at, in points.
    static constexpr double kThumbnailSize = 72;

    qsizetype frameCount() const { return m_frames.size(); }
    qsizetype pendingCount() const { return m_pending.size(); }
    qsizetype requestCount() const { return m_requests; }

signals:
    // A picture arrived; the timeline redraws.
    void frameArrived();

private:
    void arrived(const ThumbnailCache::Key& key, const QImage& image);

    ThumbnailCache* m_cache = nullptr;
    QHash<ThumbnailCache::Key, QImage> m_frames;
    QSet<ThumbnailCache::Key> m_pending;
    QSet<ThumbnailCache::Key> m_failed;
    qsizetype m_requests = 0;
};

} // namespace olvo
