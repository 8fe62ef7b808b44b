#include "engine/ThumbnailCache.h"
#include "engine/AssetLibrary.h"
#include "engine/ThumbnailGenerator.h"

#include <QHash>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <list>
#include <vector>

namespace olvo {

namespace {

// A request's answer. One that is dropped unanswered (the cache went away
// first) answers with no picture, so no waiter is left with a cancelled
// future.
class Reply {
public:
    Reply() { m_promise.start(); }
    ~Reply() { answer({}); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    QFuture<QImage> future() { return m_promise.future(); }
    void answer(const QImage& image)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_promise.addResult(image);
        m_promise.finish();
    }

private:
    QPromise<QImage> m_promise;
    bool m_answered = false;
};

using ReplyPtr = std::shared_ptr<Reply>;

} // namespace

// The cache's state; every member function runs on the cache's thread.
class ThumbnailCache::Actor : public QObject {
public:
    explicit Actor(ThumbnailCache& owner)
        : m_owner(owner)
    {
    }

    void request(const Key& key, double seconds, double size, const ReplyPtr& reply)
    {
        if (const auto found = m_cache.find(key); found != m_cache.end()) {
            m_recency.splice(m_recency.begin(), m_recency, found->recency);
            reply->answer(found->image);
            return;
        }
        if (const auto waiting = m_inFlight.find(key); waiting != m_inFlight.end()) {
            waiting->push_back(reply);
            return;
        }
        const std::shared_ptr<const MediaAsset> asset = m_owner.m_library.asset(key.assetID);
        if (!asset) {
            reply->answer({});
            return;
        }
        m_inFlight.insert(key, {reply});
        std::shared_ptr<ThumbnailGenerator> generator = generatorFor(key.assetID, asset, size);
        ++m_owner.m_decodes;
        // The pool is emptied and waited for before this object goes, so
        // the job may post back to it.
        m_owner.m_decodePool->start([this, key, seconds, generator = std::move(generator)] {
            const QImage image = generator->generate(seconds);
            QMetaObject::invokeMethod(this, [this, key, image] { finish(key, image); }, Qt::QueuedConnection);
        });
    }

    int openDecoderCount() const
    {
        int open = 0;
        for (const Generator& g : m_generators)
            open += g.generator->isDecoderOpen() ? 1 : 0;
        return open;
    }

    // Answers everything still waiting with no picture.
    void answerAllWaiting()
    {
        for (const std::vector<ReplyPtr>& replies : std::as_const(m_inFlight)) {
            for (const ReplyPtr& reply : replies)
                reply->answer({});
        }
        m_inFlight.clear();
    }

private:
    struct Entry {
        QImage image;
        std::list<Key>::iterator recency;
    };
    struct Generator {
        std::shared_ptr<ThumbnailGenerator> generator;
        std::list<QString>::iterator recency;
    };

    void finish(const Key& key, const QImage& image)
    {
        const std::vector<ReplyPtr> replies = m_inFlight.take(key);
        if (!image.isNull())
            store(key, image);
        for (const ReplyPtr& reply : replies)
            reply->answer(image);
        closeIdleDecoder(key.assetID);
    }

    void store(const Key& key, const QImage& image)
    {
        m_recency.push_front(key);
        m_cache.insert(key, Entry{image, m_recency.begin()});
        m_bytes += std::size_t(image.sizeInBytes());
        // The newest picture always stays, however large.
        while (m_bytes > m_owner.m_options.maximumBytes && m_recency.size() > 1) {
            const Key oldest = m_recency.back();
            m_recency.pop_back();
            m_bytes -= std::size_t(m_cache.take(oldest).image.sizeInBytes());
        }
        m_owner.m_cachedBytes = m_bytes;
        m_owner.m_cachedCount = int(m_cache.size());
    }

    // With no picture of the asset left to make, its generator lets a
    // large source's decoder go (on the pool, behind any job still queued).
    void closeIdleDecoder(const QString& assetID)
    {
        for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
            if (it.key().assetID == assetID)
                return;
        }
        const auto found = m_generators.find(assetID);
        if (found == m_generators.end())
            return;
        m_owner.m_decodePool->start([generator = found->generator] { generator->closeLargeDecoder(); });
    }

    // One generator per asset, made for the size of the request that first
    // needs it (pictures up to twice that size).
    std::shared_ptr<ThumbnailGenerator> generatorFor(const QString& assetID, const std::shared_ptr<const MediaAsset>& asset, double size)
    {
        if (const auto found = m_generators.find(assetID); found != m_generators.end()) {
            m_generatorRecency.splice(m_generatorRecency.begin(), m_generatorRecency, found->recency);
            return found->generator;
        }
        const double side = std::isfinite(size) ? std::clamp(std::ceil(2 * size), 1.0, 16384.0) : 1.0;
        auto generator = std::make_shared<ThumbnailGenerator>(asset, int(side));
        m_generatorRecency.push_front(assetID);
        m_generators.insert(assetID, Generator{generator, m_generatorRecency.begin()});
        // A generator let go here lives on until its running decodings end.
        while (int(m_generators.size()) > std::max(1, m_owner.m_options.maximumGenerators)) {
            m_generators.remove(m_generatorRecency.back());
            m_generatorRecency.pop_back();
        }
        m_owner.m_generatorCount = int(m_generators.size());
        return generator;
    }

    ThumbnailCache& m_owner;
    QHash<Key, Entry> m_cache;
    std::list<Key> m_recency; // most recently used first
    std::size_t m_bytes = 0;
    QHash<QString, Generator> m_generators;
    std::list<QString> m_generatorRecency;
    QHash<Key, std::vector<ReplyPtr>> m_inFlight;
};

ThumbnailCache::ThumbnailCache(AssetLibrary& library)
    : ThumbnailCache(library, Options{})
{
}

ThumbnailCache::ThumbnailCache(AssetLibrary& library, Options options)
    : m_library(library)
    , m_options(options)
    , m_thread(std::make_unique<QThread>())
    , m_decodePool(std::make_unique<QThreadPool>())
{
    m_thread->setObjectName(QStringLiteral("com.olvo.thumbnail-cache"));
    m_decodePool->setObjectName(QStringLiteral("com.olvo.thumbnail-cache.decode"));
    m_decodePool->setMaxThreadCount(std::max(1, options.decodeThreads));
    m_actor = std::make_unique<Actor>(*this);
    m_actor->moveToThread(m_thread.get());
    m_thread->start();
}

ThumbnailCache::~ThumbnailCache()
{
    // The actor's thread stops first: a request it takes in starts a
    // decoding, which must not begin after the pool was emptied (it would
    // post its result to an actor that is gone). Then decodings not yet
    // begun are dropped; running ones end (a single picture each) and post
    // results that the stopped thread never takes in.
    m_thread->quit();
    m_thread->wait();
    m_decodePool->clear();
    m_decodePool->waitForDone();
    m_actor->answerAllWaiting();
    m_actor.reset(); // requests it never took in answer as they are dropped
}

ThumbnailCache& ThumbnailCache::shared()
{
    static ThumbnailCache cache(AssetLibrary::shared());
    return cache;
}

std::optional<ThumbnailCache::Key> ThumbnailCache::keyFor(const QString& assetID, double seconds)
{
    const double halves = std::trunc(seconds * 2);
    // Not finite, or too far out for a bucket to count exactly.
    if (!std::isfinite(halves) || std::fabs(halves) > 9.0e15)
        return std::nullopt;
    return Key{assetID, int64_t(halves)};
}

int ThumbnailCache::openDecoderCount() const
{
    int open = 0;
    Actor* actor = m_actor.get();
    QMetaObject::invokeMethod(actor, [actor, &open] { open = actor->openDecoderCount(); }, Qt::BlockingQueuedConnection);
    return open;
}

QFuture<QImage> ThumbnailCache::thumbnail(const QString& assetID, double seconds, double size)
{
    auto reply = std::make_shared<Reply>();
    QFuture<QImage> future = reply->future();
    const std::optional<Key> key = keyFor(assetID, seconds);
    if (!key) {
        reply->answer({});
        return future;
    }
    Actor* actor = m_actor.get();
    QMetaObject::invokeMethod(actor, [actor, key = *key, seconds, size, reply] { actor->request(key, seconds, size, reply); },
        Qt::QueuedConnection);
    return future;
}

} // namespace olvo
