#pragma once

#include <QFuture>
#include <QHashFunctions>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class QThread;
class QThreadPool;

namespace olvo {

class AssetLibrary;

// Still pictures of media for the library's clip rows, the timeline's film
// strips and the moment cards. The cache is an actor of its own: its state
// lives on one thread ("com.olvo.thumbnail-cache"), callers on any thread
// ask through thumbnail() and get a future. Pictures are decoded on the
// cache's own pool, one at a time per asset, while the actor serves other
// requests.
//
// All requests for one asset within the same half second share one picture:
// the first request's exact time and size make it, and every request for
// that key while it is being made waits for the same decoding. Pictures are
// kept, least recently used first out, until they take more than
// Options::maximumBytes (128 MiB by default: about 580 pictures of the
// largest size asked for, 320 × 180, or about 2,900 film-strip frames of
// 144 × 81). A failed request leaves nothing behind
// and is tried afresh next time.
class ThumbnailCache {
public:
    struct Key {
        QString assetID;
        int64_t bucket = 0; // the time in half seconds, truncated towards zero

        friend bool operator==(const Key&, const Key&) = default;
    };

    struct Options {
        std::size_t maximumBytes = std::size_t(128) << 20;
        // Assets whose decoder stays ready; the least recently used beyond
        // this are closed (and opened again when asked for). Each holds the
        // pictures its decoder refers to: some 20 MB for a phone's video.
        int maximumGenerators = 4;
        int decodeThreads = 2;
    };

    explicit ThumbnailCache(AssetLibrary& library);
    ThumbnailCache(AssetLibrary& library, Options options);
    // Answers every waiting request (with no picture when its decoding had
    // not finished) and stops the threads.
    ~ThumbnailCache();

    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The process-wide cache over the shared asset library, made on first use.
    static ThumbnailCache& shared();

    // The key of a request; none for a time that is not finite or lies
    // beyond what a bucket can count.
    static std::optional<Key> keyFor(const QString& assetID, double seconds);

    // The picture of an asset at a time (seconds), decoded at most at
    // 2 × size pixels a side; a null image when the time is not finite, the
    // asset library has no asset of that ID, the asset has no video or
    // cannot be read. Safe to call from any thread; the future finishes on
    // the cache's thread.
    QFuture<QImage> thumbnail(const QString& assetID, double seconds, double size);

    // Decodings started so far, and the pictures and bytes kept now.
    int64_t decodeCount() const { return m_decodes.load(); }
    int cachedCount() const { return m_cachedCount.load(); }
    std::size_t cachedBytes() const { return m_cachedBytes.load(); }
    // Assets whose decoder is kept ready now.
    int generatorCount() const { return m_generatorCount.load(); }
    // Of those, the ones whose decoder is open now (a large source's
    // closes once nothing of it is left to make). Waits for the actor.
    int openDecoderCount() const;

private:
    class Actor;

    AssetLibrary& m_library;
    Options m_options;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QThreadPool> m_decodePool;
    std::unique_ptr<Actor> m_actor;
    std::atomic<int64_t> m_decodes{0};
    std::atomic<int> m_cachedCount{0};
    std::atomic<std::size_t> m_cachedBytes{0};
    std::atomic<int> m_generatorCount{0};
};

inline size_t qHash(const ThumbnailCache::Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.assetID, key.bucket);
}

} // namespace olvo
