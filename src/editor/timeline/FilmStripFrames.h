#pragma once

#include "editor/timeline/TimelinePlayhead.h"
#include "engine/ThumbnailCache.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

namespace olvo {

// The film-strip pictures of one timeline: those that arrived, those being
// fetched from the thumbnail cache (each key asked for once at a time), and
// those that could not be made lately. A key whose picture failed is asked
// for again by a pass after kRetryAfter, or after forgetFailures(): a tile
// that cannot be read is not requested on every repaint, and one whose file
// comes back (a sync folder's download, a drive mounted again, a file put
// back) gets its picture. Pictures stay while the timeline lives.
class FilmStripFrames : public QObject {
    Q_OBJECT

public:
    explicit FilmStripFrames(QObject* parent = nullptr);

    // Seconds a failed key rests before a pass may ask for it again.
    static constexpr double kRetryAfter = 3;

    // Where pictures come from; the shared cache unless set.
    void setCache(ThumbnailCache* cache) { m_cache = cache; }
    // What failures are timed by; a monotonic clock unless set.
    void setClock(TimelinePlayhead::Clock clock) { m_clock = std::move(clock); }

    // The picture of a key, or a null image when it is not here (yet).
    QImage frame(const ThumbnailCache::Key& key) const { return m_frames.value(key); }
    bool isPending(const ThumbnailCache::Key& key) const { return m_pending.contains(key); }
    // The key's picture failed less than kRetryAfter ago.
    bool hasFailed(const ThumbnailCache::Key& key) const;
    // Asks for the picture of a key at the exact media time, unless it is
    // here, on its way, or failed lately.
    void request(const ThumbnailCache::Key& key, double sourceTime);
    // Every failed key may be asked for again at once (another project is
    // shown, its media may have changed).
    void forgetFailures() { m_failed.clear(); }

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
    // When each failed key failed, by m_clock.
    QHash<ThumbnailCache::Key, double> m_failed;
    TimelinePlayhead::Clock m_clock = TimelinePlayhead::monotonicClock();
    qsizetype m_requests = 0;
};

} // namespace olvo
