/*
 * Holds the scene collection and the stage layout, and turns a layout into containers on the
 * screens of the media mixers. A layout pass waits for the one before it, takes down the stages
 * that no longer fit, makes the missing ones, hands the list to the canvas poker and ends with a
 * rebuild. Screen changes run as jobs on a mixer's screen actor and are awaited as futures. The
 * engine can be stopped or destroyed during such a wait, so a pass checks a guarded pointer and
 * then the epoch before going on. setMixers() has to come before applyLayout() for a stage to
 * appear.
 */
#include "streaming/scenes/SceneEngine.h"

#include "streaming/control/Published.h"
#include "streaming/scenes/SceneEngineChatQueue.h"
#include "streaming/scenes/CameraFeed.h"
#include "streaming/scenes/SceneStage.h"
#include "streaming/scenes/ScreenFeed.h"
#include "platform/capture/V4l2CameraSystem.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <qcoro/qcorofuture.h>

#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace olvo {

namespace {

void report(const char* what, const std::exception& error)
{
    std::printf("Olvo: scene engine: %s: %s\n", what, error.what());
    // Flushed so that the line shows at once even when stdout is a pipe or a file, where it would
    // otherwise sit in the buffer.
    std::fflush(stdout);
}

QSize screenSize(QSizeF canvas)
{
    // Rounds to the nearest pixel, as a plain cast would cut 1919.9 down to 1919.
    return {int(std::lround(canvas.width())), int(std::lround(canvas.height()))};
}

} // namespace

SceneEngine::SceneEngine(QObject* parent)
    : SceneEngine(Options(), parent)
{
}

SceneEngine::SceneEngine(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_collection(SceneCollection::load())
    , m_poker(std::make_shared<CanvasPoker>())
{
    if (!m_options.makeFeed) {
        // One camera system serves every camera feed; the lambda's copy of the pointer keeps it
        // alive as long as the maker exists.
        auto cameras = std::make_shared<V4l2CameraSystem>();
        m_options.makeFeed = [cameras](const LiveSource& source, double frameRate) -> std::shared_ptr<CaptureFeed> {
            switch (source.kind) {
            case LiveSource::Kind::camera:
                return std::make_shared<CameraFeed>(source.deviceID, cameras);
            case LiveSource::Kind::display:
                return std::make_shared<ScreenFeed>(ScreenFeed::Target::display(source.displayID), frameRate,
                    source.restoreToken);
            case LiveSource::Kind::window:
                // A window source can lack an id; it then gets no feed, so callers of the maker
                // have to expect null.
                if (source.windowID)
                    return std::make_shared<ScreenFeed>(ScreenFeed::Target::window(*source.windowID), frameRate,
                        source.restoreToken);
                return nullptr;
            default:
                return nullptr;
            }
        };
    }
}

// Defined here because the header only forward-declares types such as ChatDrawQueue, and
// destroying a unique_ptr needs the complete type.
SceneEngine::~SceneEngine() = default;

// ---- Published state ---------------------------------------------------------

void SceneEngine::setCollection(SceneCollection collection)
{
    // Compared before the move below overwrites the old collection. Saving happens even when
    // nothing changed; only the signal depends on the result.
    const bool changed = !(collection == m_collection);
    m_collection = std::move(collection);
    m_collection.save();
    if (changed)
        emit collectionChanged(m_collection);
}

void SceneEngine::setSelectedSourceID(std::optional<QUuid> id)
{
    publish(this, m_selectedSourceID, std::move(id), &SceneEngine::selectedSourceIDChanged);
}

void SceneEngine::setProblems(QHash<QUuid, QString> problems)
{
    publish(this, m_problems, std::move(problems), &SceneEngine::problemsChanged);
}

void SceneEngine::setLayout(const StageLayout& layout)
{
    publish(this, m_layout, layout, &SceneEngine::layoutChanged);
}

void SceneEngine::setFocusFormat(LiveFormat format)
{
    publish(this, m_focusFormat, format, &SceneEngine::focusFormatChanged);
}

void SceneEngine::setMixers(std::shared_ptr<MediaMixer> primary, std::shared_ptr<MediaMixer> secondary)
{
    // Only records the mixers. Stages already up stay on their old mixer until the next
    // applyLayout() finds the difference and replaces them.
    m_primaryMixer = std::move(primary);
    m_secondaryMixer = std::move(secondary);
}

// ---- Reading -----------------------------------------------------------------

int SceneEngine::activeSceneIndex() const
{
    for (int i = 0; i < m_collection.scenes.size(); ++i)
        if (m_collection.scenes[i].id == m_collection.activeSceneID)
            return i;
    // Also the answer for an empty collection, so a caller must check for that before it uses the
    // index.
    return 0;
}

const LiveScene& SceneEngine::activeScene() const
{
    // Static, so that the reference returned for an empty collection stays valid. Otherwise the
    // reference points into m_collection and must not be kept across a change of it.
    static const LiveScene empty;
    if (m_collection.scenes.isEmpty())
        return empty;
    return m_collection.scenes[activeSceneIndex()];
}

std::optional<LiveSource> SceneEngine::sourceInActiveScene(const QUuid& id) const
{
    for (const LiveSource& source : activeScene().sources)
        if (source.id == id)
            return source;
    return std::nullopt;
}

std::optional<LiveSource> SceneEngine::selectedSource() const
{
    if (!m_selectedSourceID)
        return std::nullopt;
    // A selected id that belongs to another scene gives none here, although the selection itself
    // stays set.
    return sourceInActiveScene(*m_selectedSourceID);
}

std::optional<double> SceneEngine::nativeAspect(const LiveSource& source) const
{
    // A height of 0 counts as 1, which avoids dividing by zero; 1920 × 1080 gives about 1.78.
    const auto aspectOf = [](double width, double height) { return width / std::max(1.0, height); };
    switch (source.kind) {
    case LiveSource::Kind::image:
        if (const std::optional<QImage> image = source.loadImage())
            return aspectOf(image->width(), image->height());
        return std::nullopt;
    case LiveSource::Kind::text:
        if (const std::optional<QImage> tile = source.renderText(m_layout.canvas(m_focusFormat).height()))
            return aspectOf(tile->width(), tile->height());
        return std::nullopt;
    case LiveSource::Kind::camera:
    case LiveSource::Kind::display:
    case LiveSource::Kind::window: {
        const std::optional<QString> key = source.feedKey();
        if (!key)
            return std::nullopt;
        const auto feed = m_feeds.find(*key);
        if (feed == m_feeds.end())
            return std::nullopt;
        const FrameBox::Contents newest = feed->second->frames().read();
        // A feed that runs but has not delivered a picture yet counts as size unknown, so asking
        // again later can succeed.
        if (!newest.buffer || newest.buffer->isNull())
            return std::nullopt;
        return aspectOf(newest.buffer->width(), newest.buffer->height());
    }
    default:
        return std::nullopt;
    }
}

QList<LiveFormat> SceneEngine::stagedFormats() const
{
    QList<LiveFormat> formats;
    for (const auto& [format, stage] : m_stages)
        formats.append(format);
    return formats;
}

std::shared_ptr<ScreenObjectContainer> SceneEngine::stageContainer(LiveFormat format) const
{
    const auto stage = m_stages.find(format);
    return stage == m_stages.end() ? nullptr : stage->second->container;
}

std::shared_ptr<SourceLayer> SceneEngine::stageLayer(LiveFormat format, const QUuid& sourceID) const
{
    const auto stage = m_stages.find(format);
    // None both for a format without a stage and for a source without a layer on it.
    return stage == m_stages.end() ? nullptr : stage->second->layers.value(sourceID);
}

QStringList SceneEngine::feedKeys() const
{
    QStringList keys;
    for (const auto& [key, feed] : m_feeds)
        keys.append(key);
    return keys;
}

// ---- Stages --------------------------------------------------------------------

QCoro::Task<> SceneEngine::applyLayout(StageLayout layout)
{
    // Becomes null if the engine is destroyed during a wait; it is tested before any member is
    // read again.
    QPointer<SceneEngine> self(this);
    setLayout(layout);
    const QList<LiveFormat> produced = layout.isDual
        ? QList<LiveFormat>{LiveFormat::horizontal, LiveFormat::vertical}
        : QList<LiveFormat>{layout.primaryFormat};
    // If vertical was being edited and the new layout produces horizontal only, the editor moves
    // to horizontal.
    if (!produced.contains(m_focusFormat))
        setFocusFormat(layout.primaryFormat);
    if (!m_primaryMixer || !m_secondaryMixer)
        co_return;

    // One pass at a time, in the order asked for: two passes side by side
    // would both make a stage for a format, and one of them would stay on
    // its screen with nobody to take it off.
    // A stop() asked for after this pass ends it at its next wait, and what
    // the pass put up meanwhile comes down again.
    const quint64 epoch = m_epoch;
    const auto passDone = std::make_shared<QPromise<void>>();
    passDone->start();
    // Swapped before any wait, so passes queue in call order: with A, B and C asked for in turn, B
    // waits for A's future and C for B's.
    const std::optional<QFuture<void>> previousPass = std::exchange(m_layoutPass, passDone->future());
    // Finishes the promise on every way out, early returns included; otherwise the next pass would
    // wait forever. It captures the promise, not the engine, so it also works once the engine is
    // gone.
    const auto endPass = qScopeGuard([passDone] { passDone->finish(); });
    if (previousPass) {
        QFuture<void> previous = *previousPass;
        co_await previous;
        if (!self || m_epoch != epoch)
            co_return;
    }

    std::map<LiveFormat, std::shared_ptr<MediaMixer>> wanted;
    if (layout.isDual) {
        wanted[LiveFormat::horizontal] = m_primaryMixer;
        wanted[LiveFormat::vertical] = m_secondaryMixer;
    } else {
        wanted[layout.primaryFormat] = m_primaryMixer;
    }

    // The stages that go leave the map before the first wait.
    std::vector<std::shared_ptr<SceneStage>> leaving;
    for (auto it = m_stages.begin(); it != m_stages.end();) {
        const auto want = wanted.find(it->first);
        // A stage stays only if its mixer matches too. Going from vertical alone to dual, vertical
        // moves from the primary to the secondary mixer, so its stage is taken down and made anew.
        if (want != wanted.end() && want->second == it->second->mixer) {
            ++it;
            continue;
        }
        leaving.push_back(it->second);
        it = m_stages.erase(it);
    }
    for (const std::shared_ptr<SceneStage>& stage : leaving) {
        co_await takeOffScreen(stage);
        if (!self)
            co_return;
    }
    // Looked at only after the loop: the leaving stages are already out of the map, where a stop()
    // would not find them, so this pass has to take them down itself.
    if (m_epoch != epoch)
        co_return;

    for (const auto& [format, mixer] : wanted) {
        const QSizeF canvas = layout.canvas(format);
        if (const auto existing = m_stages.find(format); existing != m_stages.end()) {
            existing->second->canvas = canvas;
            continue;
        }
        auto putOnScreen = [mixer = mixer, canvas] {
            auto made = std::make_shared<ScreenObjectContainer>();
            try {
                mixer->screen().setSize(screenSize(canvas));
                mixer->screen().addChild(made);
            } catch (const std::exception& error) {
                report("a stage could not be put on its screen", error);
            }
            // Returned even after a failure, which is only reported, so the pass still gets a
            // container and goes on.
            return made;
        };
        // Named, not temporary: a temporary with a destructor inside a
        // co_await expression is destroyed twice by g++ 12.
        QFuture<std::shared_ptr<ScreenObjectContainer>> made = mixer->screenActor().run(std::move(putOnScreen));
        co_await made;
        std::shared_ptr<ScreenObjectContainer> container = made.result();
        if (!self)
            co_return;
        auto stage = std::make_shared<SceneStage>();
        stage->format = format;
        stage->mixer = mixer;
        stage->container = std::move(container);
        stage->canvas = canvas;
        // A stop() during the wait could not see this stage, as it was not in the map yet, so it
        // is taken down here.
        if (m_epoch != epoch) {
            co_await takeOffScreen(stage);
            co_return;
        }
        m_stages[format] = std::move(stage);
    }

    std::vector<CanvasPoker::Target> targets;
    for (const auto& [format, stage] : m_stages)
        targets.push_back({stage->mixer, stage->container});
    m_poker->setTargets(std::move(targets));

    // Awaited while this pass is still open, so the next layout pass starts only after this
    // rebuild.
    co_await rebuild();
}

QCoro::Task<> SceneEngine::stop()
{
    QPointer<SceneEngine> self(this);
    // A rebuild under way gives up at its next wait; with no stage left, a
    // later one does nothing.
    ++m_epoch;
    std::map<LiveFormat, std::shared_ptr<SceneStage>> stages;
    // Emptied before the first wait, so that nothing resuming meanwhile finds a stage that is on
    // its way out.
    stages.swap(m_stages);
    m_poker->setTargets({});

    // Feeds may still be starting, or have failed to start: each is stopped.
    while (self && !m_feeds.empty()) {
        // The map may change during each wait, so every round starts again from its first entry.
        // The local pointer keeps the feed alive after the erase.
        const std::shared_ptr<CaptureFeed> feed = m_feeds.begin()->second;
        m_feeds.erase(m_feeds.begin());
        co_await stopFeed(feed);
    }
    // Runs even if the engine went away meanwhile: the stages are held locally and takeOffScreen()
    // is static.
    for (const auto& [format, stage] : stages)
        co_await takeOffScreen(stage);
}

void SceneEngine::stopNow()
{
    ++m_epoch;
    std::map<LiveFormat, std::shared_ptr<SceneStage>> stages;
    stages.swap(m_stages);
    m_poker->setTargets({});
    // A feed dropped without a stop closes its capture on a worker.
    m_feeds.clear();
    for (const auto& [format, stage] : stages)
        removeFromScreen(stage).waitForFinished();
}

QFuture<void> SceneEngine::removeFromScreen(const std::shared_ptr<SceneStage>& stage)
{
    // The job holds its own pointer to the stage, which keeps the mixer and the container alive
    // until the removal has run.
    return stage->mixer->screenActor().run([stage] { stage->mixer->screen().removeChild(*stage->container); });
}

// Takes the pointer by value so that the coroutine owns it across the wait; a reference could
// outlive what it refers to.
QCoro::Task<> SceneEngine::takeOffScreen(std::shared_ptr<SceneStage> stage)
{
    QFuture<void> removed = removeFromScreen(stage);
    co_await removed;
}

QCoro::Task<> SceneEngine::stopFeed(std::shared_ptr<CaptureFeed> feed)
{
    // A null feed is accepted, and there is then nothing to wait for.
    if (feed)
        co_await feed->stop();
}

} // namespace olvo
