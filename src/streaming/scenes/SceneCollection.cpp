/*
 * Loads, stores and upgrades the user's list of live scenes, kept as one JSON text in the
 * settings. Loading reads that text, repairs the active scene and falls back to a single camera
 * scene when nothing usable is stored. It then runs a one-time migration that turns earlier chat
 * and face-effect settings into sources of every scene. The migration changes only memory and
 * reports whether it added something; storing the result is left to its caller. Limits on scenes
 * and sources apply when reading, and the original text is set aside when they are exceeded.
 */
#include "streaming/scenes/SceneCollection.h"

#include "document/JsonValues.h"
#include "document/StorageFiles.h"
#include "streaming/control/LiveOverlaySettings.h"
#include "streaming/control/StoredRecord.h"

#include <QSettings>

#include <algorithm>

namespace olvo {

namespace {

using storage::printDiagnostic;

bool hasSourceOfKind(const LiveScene& scene, LiveSource::Kind kind)
{
    return std::any_of(scene.sources.cbegin(), scene.sources.cend(),
                       [kind](const LiveSource& source) { return source.kind == kind; });
}

// Whether the stored face effects were on: a record with both strengths,
// one of them above 0.01.
bool faceEffectsWereOn(const QSettings& settings)
{
    const std::optional<QByteArray> text = stored::readJson(settings, SceneCollection::beautyKey);
    if (!text)
        return false;
    // With exceptions switched off, malformed text gives a discarded value instead of throwing.
    const json::Json object = json::Json::parse(text->toStdString(), nullptr, false);
    const auto smoothing = json::readNumber(json::member(object, "smoothing"));
    const auto whitening = json::readNumber(json::member(object, "teethWhitening"));
    return smoothing && whitening && (*smoothing > 0.01 || *whitening > 0.01);
}

// Stricter than reading a source: a scene without a readable id, name or source array is dropped
// as a whole. `cut` must not be null; it is only ever set to true, so one flag can collect the
// result of several scenes.
std::optional<LiveScene> readScene(const json::Json& value, std::size_t index, bool* cut)
{
    const auto id = json::readUuid(json::member(value, "id"));
    const auto name = json::readString(json::member(value, "name"));
    const json::Json* sources = json::member(value, "sources");
    if (!id || !name || !sources || !sources->is_array()) {
        printDiagnostic(QStringLiteral("Olvo: stored scene %1 is unreadable; left out").arg(index + 1));
        return std::nullopt;
    }
    LiveScene scene{*id, *name, {}};
    // This counts stored entries, while the loop below counts sources kept. An unreadable entry
    // therefore takes up no place: with a limit of 3, one bad entry followed by three good ones
    // reports a cut, yet all three good ones are loaded.
    if (qsizetype(sources->size()) > SceneCollection::maxSources) {
        printDiagnostic(QStringLiteral("Olvo: scene “%1” has %2 stored sources; only the first %3 are loaded")
                            .arg(scene.name)
                            .arg(qulonglong(sources->size()))
                            .arg(SceneCollection::maxSources));
        *cut = true;
    }
    for (std::size_t i = 0; i < sources->size() && scene.sources.size() < SceneCollection::maxSources; ++i) {
        if (std::optional<LiveSource> source = LiveSource::fromJson((*sources)[i]))
            scene.sources.append(std::move(*source));
        else
            printDiagnostic(QStringLiteral("Olvo: source %1 of scene “%2” is not a record; left out")
                                .arg(i + 1)
                                .arg(scene.name));
    }
    return scene;
}

} // namespace

SceneCollection SceneCollection::makeDefault(const std::optional<QString>& cameraID)
{
    LiveSource camera;
    camera.name = QStringLiteral("Camera");
    camera.kind = LiveSource::Kind::camera;
    camera.frame = LiveBox::fullCanvas();
    camera.mirrored = true;
    camera.deviceID = cameraID;
    const LiveScene scene{QUuid::createUuid(), QStringLiteral("Camera"), {camera}};
    // The list takes a copy of the scene with the same id, so the active id matches from the
    // start.
    return SceneCollection{{scene}, scene.id};
}

QByteArray SceneCollection::toJson() const
{
    json::Json list = json::Json::array();
    for (const LiveScene& scene : scenes) {
        json::Json sources = json::Json::array();
        for (const LiveSource& source : scene.sources)
            sources.push_back(source.toJson());
        // The JSON library builds an object, not an array, from a braced list when each element is
        // a pair starting with a string; the outer object below relies on the same rule.
        list.push_back(json::Json{
            {"id", json::writeUuid(scene.id)}, {"name", json::writeString(scene.name)}, {"sources", sources}});
    }
    const json::Json object{{"scenes", list}, {"activeSceneID", json::writeUuid(activeSceneID)}};
    return QByteArray::fromStdString(object.dump());
}

// Gives none only when there is no "scenes" array; unreadable scenes inside it are skipped, so the
// result may be empty. `cut` may be null and is written only on success, so the caller must set it
// beforehand.
std::optional<SceneCollection> SceneCollection::fromJson(const QByteArray& text, bool* cut)
{
    // A local flag, because `readScene` writes through its pointer unconditionally.
    bool wasCut = false;
    const json::Json object = json::Json::parse(text.toStdString(), nullptr, false);
    const json::Json* list = json::member(object, "scenes");
    if (!list || !list->is_array())
        return std::nullopt;
    SceneCollection collection;
    if (qsizetype(list->size()) > maxScenes) {
        printDiagnostic(QStringLiteral("Olvo: %1 scenes are stored; only the first %2 are loaded")
                            .arg(qulonglong(list->size()))
                            .arg(maxScenes));
        wasCut = true;
    }
    for (std::size_t i = 0; i < list->size() && collection.scenes.size() < maxScenes; ++i) {
        if (std::optional<LiveScene> scene = readScene((*list)[i], i, &wasCut))
            collection.scenes.append(std::move(*scene));
    }
    if (cut)
        *cut = wasCut;
    // A missing or unreadable id becomes the null id here; `load` replaces an id that matches no
    // scene.
    collection.activeSceneID = json::readUuid(json::member(object, "activeSceneID")).value_or(QUuid());
    return collection;
}

// The order matters: the uncut text is set aside before the migration, because the migration may
// lead to a save that overwrites the stored text with the shortened list.
SceneCollection SceneCollection::load()
{
    QSettings settings;
    const std::optional<QByteArray> text = stored::readJson(settings, storageKey);
    bool cut = false;
    std::optional<SceneCollection> stored = text ? fromJson(*text, &cut) : std::nullopt;
    if (text && !stored)
        printDiagnostic(QStringLiteral("Olvo: the stored scenes are unreadable; starting with the default scene"));
    // What was not loaded is kept, once, under a key of its own: the next
    // save stores only what was loaded.
    if (cut && !settings.contains(QString::fromLatin1(uncutKey))) {
        // The raw text is written back, not the parsed collection, which has already lost the
        // surplus. `text` has a value here, since `cut` can become true only after it was parsed.
        stored::writeJson(settings, uncutKey, *text);
        settings.sync();
    }

    // A readable but empty list is treated like no list and ends in the default scene below, so
    // the returned collection has at least one scene.
    if (stored && !stored->scenes.isEmpty()) {
        const bool activeExists = std::any_of(stored->scenes.cbegin(), stored->scenes.cend(),
                                              [&](const LiveScene& scene) { return scene.id == stored->activeSceneID; });
        // `first()` needs a non-empty list, which the condition around it ensures.
        if (!activeExists)
            stored->activeSceneID = stored->scenes.first().id;
        // Sources the migration adds are stored at once: its flag is set
        // already, so a later start would not add them again.
        if (stored->migrateEffectSources())
            stored->save();
        return *stored;
    }

    // An empty id names no camera: the system's default one is meant.
    const QString cameraID = settings.value(QString::fromLatin1(cameraIDKey)).toString();
    SceneCollection collection = makeDefault(cameraID.isEmpty() ? std::nullopt : std::optional<QString>(cameraID));
    // Nothing unreadable is overwritten before the user changes something;
    // with nothing stored the migrated default is stored at once, as above.
    if (collection.migrateEffectSources() && !text)
        collection.save();
    return collection;
}

// Replaces the whole stored record with what is in memory, so scenes and sources left out while
// loading disappear from it.
void SceneCollection::save() const
{
    QSettings settings;
    stored::writeRecord(settings, storageKey, *this);
    settings.sync();
}

// Must run on a collection that is already filled: the flag is set even when no scene is there to
// receive a source, and later calls return false at once. After true the caller has to save, or
// the added sources are lost at exit.
bool SceneCollection::migrateEffectSources()
{
    QSettings settings;
    if (settings.value(QString::fromLatin1(effectSourcesKey)).toBool())
        return false;
    settings.setValue(QString::fromLatin1(effectSourcesKey), true);
    settings.sync();

    const LiveOverlaySettings overlays = LiveOverlaySettings::load();
    const WidgetLayout chat = overlays.chatLayout();
    const bool chatWasOn = overlays.enabled.count(LiveOverlayKind::chat) > 0;
    const bool faceEffectsOn = faceEffectsWereOn(settings);

    bool added = false;
    for (LiveScene& scene : scenes) {
        // Scenes that already have such a source are left alone, so none gets a second one.
        if (chatWasOn && !hasSourceOfKind(scene, LiveSource::Kind::chat)) {
            scene.sources.prepend(LiveSource::chatSource(chat.origin.x, chat.origin.y, chat.scale));
            added = true;
        }
        // Added after the chat and also at index 0, so it ends up in front: a scene holding only a
        // camera becomes face effects, chat, camera. The box, visibility and other fields keep the
        // defaults of a new source, which cover the full canvas.
        if (faceEffectsOn && !hasSourceOfKind(scene, LiveSource::Kind::faceEffects)) {
            LiveSource effects;
            effects.name = QStringLiteral("Face effects");
            effects.kind = LiveSource::Kind::faceEffects;
            scene.sources.prepend(effects);
            added = true;
        }
    }
    // False means the scenes are unchanged and need no save; the flag itself was stored above.
    return added;
}

} // namespace olvo
