// The scene and source operations of the scene engine: every change the
// docks, the menus, the canvas editor and the properties sheet make.
#include "streaming/scenes/SceneEngine.h"

namespace olvo {

namespace {

// The source comes in by value, so the caller's own keeps its id. Sources are looked up, and their
// layers kept, by id, so two with the same id in a scene would share one layer.
LiveSource withFreshID(LiveSource source)
{
    source.id = QUuid::createUuid();
    return source;
}

// Works in fractions of the canvas, not pixels: a width of 0.5 and a height of 1 give x 0.25 and y
// 0. A size above 1 gives a negative origin, so the box overhangs both sides equally.
LiveBox centred(double width, double height)
{
    return {(1 - width) / 2, (1 - height) / 2, width, height};
}

// Gives the first match, or -1 when no scene has the id; the callers take a negative index as a
// reason to do nothing.
int indexOfScene(const SceneCollection& collection, const QUuid& id)
{
    for (int i = 0; i < collection.scenes.size(); ++i)
        if (collection.scenes[i].id == id)
            return i;
    return -1;
}

int indexOfSource(const LiveScene& scene, const QUuid& id)
{
    for (int i = 0; i < scene.sources.size(); ++i)
        if (scene.sources[i].id == id)
            return i;
    return -1;
}

} // namespace

// Edits a copy and hands it over whole through setCollection(), so m_collection is not touched
// while the change runs. The change is called once, before this returns, so callers may capture
// their locals by reference.
void SceneEngine::changeActiveScene(const std::function<void(LiveScene&)>& change)
{
    SceneCollection collection = m_collection;
    if (collection.scenes.isEmpty())
        collection.scenes.append(LiveScene{QUuid::createUuid(), QStringLiteral("Scene 1"), {}});
    // The index comes from m_collection, which still lacks the scene just appended to the copy, so
    // activeSceneIndex() has to give 0 for an empty collection.
    change(collection.scenes[activeSceneIndex()]);
    setCollection(std::move(collection));
}

// The vertical box is optional: writing it gives the source a vertical box of its own, while the
// other format writes the main frame.
void SceneEngine::setBox(LiveSource& source, LiveFormat format, const LiveBox& box)
{
    if (format == LiveFormat::vertical)
        source.verticalFrame = box;
    else
        source.frame = box;
}

// ---- Scenes --------------------------------------------------------------------

void SceneEngine::addScene()
{
    LiveScene scene;
    scene.name = QStringLiteral("Scene %1").arg(m_collection.scenes.size() + 1);
    // Only the first camera of the active scene is carried over, under a new id. Without a camera
    // the new scene starts with no sources.
    for (const LiveSource& source : activeScene().sources) {
        if (source.kind == LiveSource::Kind::camera) {
            scene.sources.append(withFreshID(source));
            break;
        }
    }
    SceneCollection collection = m_collection;
    collection.scenes.append(scene);
    setCollection(std::move(collection));
    // Comes after setCollection(), because activateScene() starts from m_collection and the new
    // scene must already be in it.
    activateScene(scene.id);
}

void SceneEngine::activateScene(const QUuid& id)
{
    // Activating the scene that is already active keeps the selection and starts no rebuild.
    if (id == m_collection.activeSceneID)
        return;
    SceneCollection collection = m_collection;
    collection.activeSceneID = id;
    setCollection(std::move(collection));
    setSelectedSourceID(std::nullopt);
    scheduleRebuild();
}

void SceneEngine::duplicateScene(const QUuid& id)
{
    const int index = indexOfScene(m_collection, id);
    if (index < 0)
        return;
    LiveScene copy = m_collection.scenes[index];
    copy.id = QUuid::createUuid();
    copy.name += QStringLiteral(" copy");
    // Each source needs a new id as well as the scene, or the copy's sources could not be told
    // from the originals when layers are matched by id.
    for (LiveSource& source : copy.sources)
        source.id = QUuid::createUuid();
    SceneCollection collection = m_collection;
    collection.scenes.append(copy);
    setCollection(std::move(collection));
    activateScene(copy.id);
}

void SceneEngine::renameScene(const QUuid& id, const QString& name)
{
    const int index = indexOfScene(m_collection, id);
    const QString trimmed = name.trimmed();
    // An unknown id or a name of blanks only leaves the old name. No rebuild follows, as no layer
    // depends on a scene's name.
    if (index < 0 || trimmed.isEmpty())
        return;
    SceneCollection collection = m_collection;
    collection.scenes[index].name = trimmed;
    setCollection(std::move(collection));
}

void SceneEngine::removeScene(const QUuid& id)
{
    // The last scene is never removed, so there is one left to show below.
    if (m_collection.scenes.size() < 2)
        return;
    const int index = indexOfScene(m_collection, id);
    if (index < 0)
        return;
    // The scene on the stages: the one of the active id, or the first when
    // the active id names none.
    const bool wasShown = activeScene().id == id;
    SceneCollection collection = m_collection;
    collection.scenes.removeAt(index);
    setCollection(collection);
    if (!wasShown)
        return;
    // The scene before the removed one takes over, or the new first one when the first was
    // removed: removing index 3 shows index 2, removing 1 or 0 shows index 0.
    collection.activeSceneID = collection.scenes[index <= 1 ? 0 : index - 1].id;
    setCollection(std::move(collection));
    setSelectedSourceID(std::nullopt);
    scheduleRebuild();
}

void SceneEngine::moveScene(const QUuid& id, int by)
{
    const int index = indexOfScene(m_collection, id);
    // Added in 64 bits, so a very large step cannot overflow before the range check. The move is a
    // swap, not a shift: moving A by 2 in A, B, C gives C, B, A.
    const qint64 target = qint64(index) + by;
    if (index < 0 || target < 0 || target >= m_collection.scenes.size())
        return;
    SceneCollection collection = m_collection;
    collection.scenes.swapItemsAt(index, int(target));
    setCollection(std::move(collection));
}

// ---- Sources -------------------------------------------------------------------

void SceneEngine::copySource(const QUuid& id)
{
    const std::optional<LiveSource> source = sourceInActiveScene(id);
    if (!source)
        return;
    // Holds the source by value and replaces what was copied before, so later edits or removal of
    // the original do not change what is pasted.
    m_copiedSources = {*source};
    emit copiedSourcesChanged(m_copiedSources);
}

void SceneEngine::pasteSources()
{
    if (m_copiedSources.isEmpty())
        return;
    QList<LiveSource> copies;
    // New ids are made at every paste, so the same copied sources can be pasted repeatedly into
    // one scene.
    for (const LiveSource& source : m_copiedSources)
        copies.append(withFreshID(source));
    changeActiveScene([&](LiveScene& scene) { scene.sources = copies + scene.sources; });
    setSelectedSourceID(copies.first().id);
    scheduleRebuild();
}

// The id is a copy because it is used again after the collection is replaced; a reference into the
// removed source or the selection might no longer hold by then.
void SceneEngine::removeSource(QUuid id)
{
    changeActiveScene([&](LiveScene& scene) {
        scene.sources.removeIf([&](const LiveSource& source) { return source.id == id; });
    });
    if (m_selectedSourceID == id)
        setSelectedSourceID(std::nullopt);
    scheduleRebuild();
}

void SceneEngine::duplicateSource(const QUuid& id)
{
    std::optional<LiveSource> source = sourceInActiveScene(id);
    if (!source)
        return;
    LiveSource copy = withFreshID(*source);
    copy.name += QStringLiteral(" copy");
    // The shift is 3 percent of the canvas on each axis, so x 0.10 becomes 0.13 and the copy does
    // not hide the original exactly. A vertical box is shifted only where the source has its own.
    copy.frame.x += 0.03;
    copy.frame.y += 0.03;
    if (copy.verticalFrame) {
        copy.verticalFrame->x += 0.03;
        copy.verticalFrame->y += 0.03;
    }
    addSource(std::move(copy), false);
}

// Replaces the stored source with the same id as a whole; an unknown id changes no source. Without
// a rebuild only the box reaches the layers, so a change of fit, mirroring, visibility or content
// needs rebuild set to true.
void SceneEngine::updateSource(const LiveSource& source, bool rebuild)
{
    changeActiveScene([&](LiveScene& scene) {
        const int index = indexOfSource(scene, source.id);
        if (index >= 0)
            scene.sources[index] = source;
    });
    if (rebuild)
        scheduleRebuild();
    else
        relayoutSource(source);
}

void SceneEngine::applyTransform(SourceTransform transform, const QUuid& sourceID, std::optional<LiveFormat> format)
{
    std::optional<LiveSource> source = sourceInActiveScene(sourceID);
    if (!source)
        return;
    const LiveFormat target = format.value_or(m_focusFormat);
    const QSizeF canvas = m_layout.canvas(target);
    const double canvasAspect = canvas.width() / std::max(canvas.height(), 1.0);
    const LiveBox current = source->box(target);
    LiveBox box = LiveBox::fullCanvas();
    switch (transform) {
    case SourceTransform::fitCanvas: {
        // The box keeps the source's shape inside the canvas. On 1920x1080 a 4:3 source gives r =
        // 0.75, so the box is 0.75 wide at x 0.125 with full height. On 1080x1920 a 16:9 source
        // gives r of about 3.16, so it is full width and about 0.316 high. An unknown aspect gives
        // r = 1, the full canvas.
        const double r = nativeAspect(*source).value_or(canvasAspect) / canvasAspect;
        box = r > 1 ? centred(1, 1 / r) : centred(r, 1);
        break;
    }
    case SourceTransform::centre:
        box = centred(current.width, current.height);
        break;
    case SourceTransform::fillCanvas:
        break;
    }
    setBox(*source, target, box);
    updateSource(*source, false);
}

// A positive step moves the source towards the back, as the list runs from front to back. The
// stacking order is set only when layers are added again, so this needs the full rebuild.
void SceneEngine::moveSource(const QUuid& id, int by)
{
    changeActiveScene([&](LiveScene& scene) {
        const int index = indexOfSource(scene, id);
        const qint64 target = qint64(index) + by;
        if (index >= 0 && target >= 0 && target < scene.sources.size())
            scene.sources.swapItemsAt(index, int(target));
    });
    scheduleRebuild();
}

void SceneEngine::setLocked(bool locked, const QUuid& sourceID)
{
    std::optional<LiveSource> source = sourceInActiveScene(sourceID);
    if (!source)
        return;
    source->isLocked = locked;
    updateSource(*source, false);
}

void SceneEngine::setVisible(bool visible, const QUuid& sourceID, LiveFormat format)
{
    std::optional<LiveSource> source = sourceInActiveScene(sourceID);
    if (!source)
        return;
    if (format == LiveFormat::vertical)
        source->verticalVisible = visible;
    else
        source->isVisible = visible;
    // A full rebuild, because visibility decides which capture feeds run as well as which layers
    // show.
    updateSource(*source, true);
}

void SceneEngine::addSource(LiveSource source, bool atBack)
{
    // Read before the source is moved into the scene, since the id is still needed for the
    // selection.
    const QUuid id = source.id;
    changeActiveScene([&](LiveScene& scene) {
        if (atBack)
            scene.sources.append(std::move(source));
        else
            scene.sources.prepend(std::move(source));
    });
    setSelectedSourceID(id);
    scheduleRebuild();
}

} // namespace olvo
