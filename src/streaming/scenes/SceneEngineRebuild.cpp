// The rebuild of the scene engine: capture feeds started and stopped for
// the active scene, per-source problems, and the layers of every stage.
#include "streaming/scenes/SceneEngine.h"

#include "streaming/scenes/CaptureFeed.h"
#include "streaming/scenes/LiveColor.h"
#include "streaming/scenes/SceneStage.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerError.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObjectContainer.h"

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QSet>

#include <cstdio>
#include <exception>

namespace olvo {

// One rebuild of the chain: its future finishes once its pass has run.
class SceneEngine::RebuildLink {
public:
    // Started at once, so the next pass can take the future and wait on it before this pass has
    // begun its work.
    RebuildLink() { m_promise.start(); }
    // Finishes the future even when the pass is dropped before its end, so a later pass waiting on
    // it is not left hanging.
    ~RebuildLink() { finish(); }
    QFuture<void> future() { return m_promise.future(); }
    void finish()
    {
        // The pass calls finish() and the destructor calls it again; the flag lets only the first
        // call reach the promise.
        if (!m_finished)
            m_promise.finish();
        m_finished = true;
    }

private:
    QPromise<void> m_promise;
    bool m_finished = false;
};

// What the screen actor needs to lay out one layer, gathered beforehand on the main thread so that
// the layout does not read the engine.
struct SceneEngine::LayerPlan {
    std::shared_ptr<SourceLayer> layer;
    LiveSource source;
    std::optional<SourceLayer::Content> content; // none: the layer keeps its own
    bool beauty = false;
};

namespace {

// Turns canvas fractions into pixels without rounding: x 0.25 on a canvas 1920 wide gives 480.
QRectF pixelRect(const LiveSource& source, LiveFormat format, QSizeF canvas)
{
    const LiveBox box = source.box(format);
    return {box.x * canvas.width(), box.y * canvas.height(), box.width * canvas.width(), box.height * canvas.height()};
}

QImage colourTile(const QString& hex)
{
    QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
    tile.fill(liveColorFromHex(hex));
    return tile;
}

// One feed serves every format, so being shown in one of them is enough to want it. An empty list
// of formats gives false.
bool isShownOnAny(const LiveSource& source, const QList<LiveFormat>& formats)
{
    for (const LiveFormat format : formats)
        if (source.isShown(format))
            return true;
    return false;
}

} // namespace

// Recognises a refusal by words in the description, whatever their case, and only for screens and
// windows. A camera's text passes through unchanged even if it mentions permission.
QString SceneEngine::problemText(const QString& description, LiveSource::Kind kind)
{
    const bool screen = kind == LiveSource::Kind::display || kind == LiveSource::Kind::window;
    if (screen && (description.contains(QStringLiteral("declined"), Qt::CaseInsensitive)
                   || description.contains(QStringLiteral("permission"), Qt::CaseInsensitive)))
        return QStringLiteral("Screen recording is off for Olvo Studio — allow it in your desktop's Settings › Privacy › "
                              "Screen Sharing.");
    return description;
}

void SceneEngine::scheduleRebuild()
{
    // Not waited for: the chain runs the passes in order.
    rebuild();
}

// Passes run one at a time in the order of the calls. Each takes the link before it and stores its
// own before it first suspends, so of calls A, B and C, B waits for A and C waits for B.
QCoro::Task<> SceneEngine::rebuild()
{
    const std::shared_ptr<RebuildLink> previous = m_pendingRebuild;
    const auto link = std::make_shared<RebuildLink>();
    m_pendingRebuild = link;
    QPointer<SceneEngine> self(this);
    if (previous) {
        QFuture<void> before = previous->future();
        co_await before;
    }
    // The engine may have been deleted during the wait, so no member is touched before this check.
    if (self) {
        try {
            co_await syncFeedsAndLayers();
        } catch (const std::exception& error) {
            // A failed pass is reported and ends here; letting the exception out would skip the
            // orderly end of this pass.
            std::printf("Olvo: scene rebuild failed: %s\n", error.what());
            std::fflush(stdout);
        }
    }
    // Uses only the local link, so the next pass is released even when the engine is gone.
    link->finish();
}

std::shared_ptr<CaptureFeed> SceneEngine::makeFeed(const LiveSource& source) const
{
    return m_options.makeFeed ? m_options.makeFeed(source, m_frameRate) : nullptr;
}

QCoro::Task<> SceneEngine::syncFeedsAndLayers()
{
    if (m_stages.empty())
        co_return;
    QPointer<SceneEngine> self(this);
    // Remembers which run of the engine this pass belongs to. After a wait, a different m_epoch
    // means the pass is out of date and must stop; self is tested first because reading m_epoch
    // needs a living engine.
    const quint64 epoch = m_epoch;
    const auto goneOrStopped = [&] { return !self || m_epoch != epoch; };

    // Copied, because the collection can change during the waits below. The pass works on one
    // unchanging scene, and an edit made meanwhile is taken up by the rebuild it schedules.
    const LiveScene scene = activeScene();
    const QList<LiveFormat> formats = stagedFormats();

    // Feeds are counted by key, not by source: two shown sources with the same key want a single
    // feed.
    QSet<QString> wanted;
    for (const LiveSource& source : scene.sources)
        if (isShownOnAny(source, formats))
            if (const std::optional<QString> key = source.feedKey())
                wanted.insert(*key);

    for (auto it = m_feeds.begin(); it != m_feeds.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        // The feed is held here and leaves the map before the wait, so whatever runs meanwhile
        // does not find a feed that is being stopped.
        const std::shared_ptr<CaptureFeed> feed = it->second;
        it = m_feeds.erase(it);
        co_await stopFeed(feed);
        if (goneOrStopped())
            co_return;
        it = m_feeds.begin(); // the map may have changed meanwhile
        while (it != m_feeds.end() && wanted.contains(it->first))
            ++it;
    }

    for (const LiveSource& source : scene.sources) {
        const std::optional<QString> key = source.feedKey();
        // The last test also covers a second source with the same key, whose feed an earlier turn
        // of this loop has already started.
        if (!key || !isShownOnAny(source, formats) || m_feeds.count(*key))
            continue;
        std::shared_ptr<CaptureFeed> feed = makeFeed(source);
        if (!feed)
            continue;
        // Captures a copy of m_poker instead of the engine, so a frame arriving late does not go
        // through an engine pointer.
        feed->setOnFrame([poker = m_poker] { poker->poke(); });
        // Reported on a capture thread; handled on the main thread.
        feed->setOnEnded([self, key = *key, weak = std::weak_ptr<CaptureFeed>(feed)](const QString& description) {
            // Posted to the application object, so the capture thread does not touch the engine,
            // and self is tested only on the main thread. The feed is held weakly: a strong
            // pointer in its own callback would keep it alive forever.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, key, weak, description] {
                    if (const std::shared_ptr<CaptureFeed> ended = weak.lock(); ended && self)
                        self->feedEnded(key, ended, description);
                },
                Qt::QueuedConnection);
        });
        // Carries no text: feedTroubled() asks the feed for its current state, so late or repeated
        // reports still show what holds now.
        feed->setOnTrouble([self, key = *key, weak = std::weak_ptr<CaptureFeed>(feed)] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, key, weak] {
                    if (const std::shared_ptr<CaptureFeed> troubled = weak.lock(); troubled && self)
                        self->feedTroubled(key, troubled);
                },
                Qt::QueuedConnection);
        });
        // Stored before the start is awaited, because feedEnded() and feedTroubled() ignore a feed
        // that is not in the map.
        m_feeds[*key] = feed;
        // The error is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the cleanup below has to wait.
        std::optional<QString> failure;
        try {
            co_await feed->start();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // Only deletion ends the pass here. If the epoch has changed, a feed whose start failed
        // must still be closed, so that test comes after the cleanup.
        if (!self)
            co_return;
        if (failure) {
            // During the wait the entry may have been removed or replaced, so it is erased only if
            // it is still this feed. With the entry gone, the next rebuild tries the start again.
            if (const auto stored = m_feeds.find(*key); stored != m_feeds.end() && stored->second == feed)
                m_feeds.erase(stored);
            QHash<QUuid, QString> problems = m_problems;
            problems[source.id] = problemText(*failure, source.kind);
            setProblems(std::move(problems));
            // Whatever the failed start opened is closed.
            co_await stopFeed(feed);
        } else {
            // Taken afresh after the wait, so problems reported for other sources in the meantime
            // are not overwritten.
            QHash<QUuid, QString> problems = m_problems;
            problems.remove(source.id);
            setProblems(std::move(problems));
            if (const std::optional<QString> token = feed->restoreToken())
                keepRestoreToken(*key, *token);
        }
        if (goneOrStopped())
            co_return;
    }

    // Settles the problems of the whole scene from the feeds as they are now. A source that has a
    // key but no feed is left alone, which keeps the message of a failed start.
    QHash<QUuid, QString> problems = m_problems;
    for (const LiveSource& source : scene.sources) {
        const std::optional<QString> key = source.feedKey();
        const auto feed = key ? m_feeds.find(*key) : m_feeds.end();
        if (!key)
            problems.remove(source.id);
        else if (feed != m_feeds.end()) {
            // A feed that ended stays until its source is hidden or left,
            // so that the desktop does not ask again at every rebuild.
            if (const std::optional<QString> problem = feedProblem(*feed->second))
                problems[source.id] = problemText(*problem, source.kind);
            else
                problems.remove(source.id);
        }
    }
    setProblems(std::move(problems));

    // The shared pointers are copied because m_stages may change while a stage's layers are
    // awaited, which would break an iteration over the map.
    std::vector<std::shared_ptr<SceneStage>> stages;
    for (const auto& [format, stage] : m_stages)
        stages.push_back(stage);
    for (const std::shared_ptr<SceneStage>& stage : stages) {
        co_await rebuildLayers(stage, scene, epoch);
        if (goneOrStopped())
            co_return;
    }
}

// The report arrives through the event loop, by which time the key may belong to a newer feed;
// comparing pointers drops such late news. The ended feed stays in the map, and each source of the
// active scene with its key gets the message.
void SceneEngine::feedEnded(const QString& key, const std::shared_ptr<CaptureFeed>& feed, const QString& description)
{
    const auto running = m_feeds.find(key);
    if (running == m_feeds.end() || running->second != feed)
        return;
    QHash<QUuid, QString> problems = m_problems;
    for (const LiveSource& source : activeScene().sources)
        if (source.feedKey() == key)
            problems[source.id] = problemText(description, source.kind);
    setProblems(std::move(problems));
}

// The reason a feed ended goes before any trouble it reports, and none means the feed has no
// problem to show.
std::optional<QString> SceneEngine::feedProblem(const CaptureFeed& feed)
{
    if (std::optional<QString> ended = feed.endedDescription())
        return ended;
    return feed.troubleDescription();
}

// Serves both directions: a feed with a problem sets the message on the sources that share it, and
// one whose trouble has passed clears it.
void SceneEngine::feedTroubled(const QString& key, const std::shared_ptr<CaptureFeed>& feed)
{
    const auto running = m_feeds.find(key);
    if (running == m_feeds.end() || running->second != feed)
        return;
    const std::optional<QString> problem = feedProblem(*feed);
    QHash<QUuid, QString> problems = m_problems;
    for (const LiveSource& source : activeScene().sources) {
        if (source.feedKey() != key)
            continue;
        if (problem)
            problems[source.id] = problemText(*problem, source.kind);
        else
            problems.remove(source.id);
    }
    setProblems(std::move(problems));
}

// Goes through all scenes, not just the active one, so sources with the same key agree on the
// token. When they already hold it, the collection is not set again.
void SceneEngine::keepRestoreToken(const QString& key, const QString& token)
{
    SceneCollection collection = m_collection;
    bool changed = false;
    for (LiveScene& scene : collection.scenes)
        for (LiveSource& source : scene.sources)
            if (source.feedKey() == key && source.restoreToken != token) {
                source.restoreToken = token;
                changed = true;
            }
    if (changed)
        setCollection(std::move(collection));
}

SourceLayer::Content SceneEngine::layerContent(const LiveSource& source, QSizeF canvas) const
{
    switch (source.kind) {
    case LiveSource::Kind::camera:
    case LiveSource::Kind::display:
    case LiveSource::Kind::window: {
        const std::optional<QString> key = source.feedKey();
        const auto feed = key ? m_feeds.find(*key) : m_feeds.end();
        // Without a running feed the layer is emptied, so a source whose start failed does not
        // keep its last frame.
        if (feed == m_feeds.end())
            return SourceLayer::Content::none();
        // The layer keeps the feed's box alive with the feed.
        return SourceLayer::Content::live(std::shared_ptr<const FrameBox>(feed->second, &feed->second->frames()));
    }
    case LiveSource::Kind::image:
        if (std::optional<QImage> image = source.loadImage())
            return SourceLayer::Content::still(std::move(*image));
        return SourceLayer::Content::none();
    case LiveSource::Kind::text:
        if (std::optional<QImage> tile = source.renderText(canvas.height()))
            return SourceLayer::Content::still(std::move(*tile));
        return SourceLayer::Content::none();
    case LiveSource::Kind::color:
        return SourceLayer::Content::still(colourTile(source.colorHex));
    case LiveSource::Kind::chat:
        // Drawn off the main thread: the picture comes later (see
        // refreshChatLayers()), a chat layer that has one keeps it meanwhile.
        return SourceLayer::Content::none();
    // Has no picture of its own; it acts through the beauty flag of the cameras below it in the
    // scene.
    case LiveSource::Kind::faceEffects:
        return SourceLayer::Content::none();
    }
    return SourceLayer::Content::none();
}

// Plans on the main thread, then applies the plan in one job on the screen actor. The arguments
// are values because the coroutine outlives the call that started it.
QCoro::Task<> SceneEngine::rebuildLayers(std::shared_ptr<SceneStage> stage, LiveScene scene, quint64 epoch)
{
    QPointer<SceneEngine> self(this);
    ScreenActor& actor = stage->mixer->screenActor();
    QHash<QUuid, std::shared_ptr<SourceLayer>> layers;
    std::vector<LayerPlan> plan;
    // Runs from the last source to the first, so the back is planned first and the first source is
    // added last, in front.
    for (qsizetype i = scene.sources.size() - 1; i >= 0; --i) {
        const LiveSource& source = scene.sources[i];
        bool beauty = false;
        if (source.kind == LiveSource::Kind::camera)
            for (qsizetype above = 0; above < i; ++above)
                if (scene.sources[above].kind == LiveSource::Kind::faceEffects
                    && scene.sources[above].isShown(stage->format))
                    beauty = true;
        // Layers are reused by source id, which lets a chat layer keep its picture across
        // rebuilds. New ones are created on the screen actor, hence the wait and the check after
        // it.
        std::shared_ptr<SourceLayer> layer = stage->layers.value(source.id);
        if (!layer) {
            QFuture<std::shared_ptr<SourceLayer>> made = actor.run([] { return std::make_shared<SourceLayer>(); });
            co_await made;
            layer = made.result();
            if (!self || m_epoch != epoch)
                co_return;
        }
        const bool drawnLater = source.kind == LiveSource::Kind::chat && stage->layers.contains(source.id);
        layers.insert(source.id, layer);
        plan.push_back({layer, source,
                        drawnLater ? std::nullopt
                                   : std::optional(layerContent(source, stage->canvas)),
                        beauty});
    }
    std::vector<std::shared_ptr<SourceLayer>> removed;
    for (auto it = stage->layers.cbegin(); it != stage->layers.cend(); ++it)
        if (!layers.contains(it.key()))
            removed.push_back(it.value());
    // Set before refreshChatLayers(), which looks the layers up here and would otherwise miss a
    // chat layer just made.
    stage->layers = layers;
    // The chat pictures are handed over after the layers are laid out: the
    // layout below reaches the screen actor first.
    refreshChatLayers();

    // Captures the stage and copies of the plan but not the engine, so the job can still run if
    // the engine goes away first.
    auto layOut = [stage, removed = std::move(removed), plan = std::move(plan), effect = m_beautyEffect] {
        ScreenObjectContainer& container = *stage->container;
        const QSizeF canvas = stage->canvas;
        for (const auto& layer : removed)
            container.removeChild(*layer);
        // Layers that stay are taken out too, then added again in plan order. That gives the new
        // stacking, and addChild() refuses a layer that still has a parent.
        for (const LayerPlan& entry : plan)
            container.removeChild(*entry.layer);
        for (const LayerPlan& entry : plan) {
            SourceLayer& layer = *entry.layer;
            const LiveSource& source = entry.source;
            if (entry.content)
                layer.setContent(*entry.content);
            layer.setFit(source.kind == LiveSource::Kind::text ? LiveSource::Fit::fit : source.fit);
            layer.setMirrored(source.mirrored);
            try {
                // The radius is meant for a shorter side of 1080 pixels and scales with the
                // canvas: 30 stays 30 on 1920x1080 and becomes 20 on 1280x720. A radius the layer
                // refuses becomes 0.
                layer.setCornerRadius(source.cornerRadius * std::min(canvas.width(), canvas.height()) / 1080);
            } catch (const MixerError&) {
                layer.setCornerRadius(0);
            }
            // Set on every layer, as a reused one may still carry the effect from an earlier pass.
            layer.setEffect(entry.beauty ? effect : nullptr);
            if (source.isShown(stage->format)) {
                layer.setWantsVisible(source.kind != LiveSource::Kind::faceEffects);
                layer.setVisible(layer.wantsVisible() && !layer.isOffCanvas());
            } else {
                layer.setWantsVisible(false);
                layer.setVisible(false);
            }
            layer.place(pixelRect(source, stage->format, canvas), canvas);
            try {
                container.addChild(entry.layer);
            } catch (const MixerError&) {
                // A layer that still has a parent is left out.
            }
        }
        container.invalidateLayout();
        try {
            stage->mixer->screen().setSize(QSize(int(std::lround(canvas.width())), int(std::lround(canvas.height()))));
        } catch (const MixerError&) {
            // A canvas the screen cannot take keeps the screen's size.
        }
    };
    QFuture<void> laidOut = actor.run(std::move(layOut));
    // Waited for, so the pass counts as done only once its layout has run, and the next pass
    // starts after it.
    co_await laidOut;
}

// The light path for a changed box: it moves the existing layers and leaves feeds, content and
// stacking alone. Stages without a layer for the source are skipped, and the posted work is not
// waited for.
void SceneEngine::relayoutSource(const LiveSource& source)
{
    for (const auto& [format, stage] : m_stages) {
        const std::shared_ptr<SourceLayer> layer = stage->layers.value(source.id);
        if (!layer)
            continue;
        const QRectF rect = pixelRect(source, format, stage->canvas);
        try {
            stage->mixer->screenActor().post([layer, rect, canvas = stage->canvas, container = stage->container] {
                layer->place(rect, canvas);
                container->invalidateLayout();
            });
        } catch (const std::exception&) {
            // The screen actor is shutting down.
        }
    }
    // A chat picture is drawn for the size of its box, so a new box needs a new picture as well as
    // a new place.
    if (source.kind == LiveSource::Kind::chat)
        refreshChatLayers();
}

} // namespace olvo

