#pragma once

#include "streaming/scenes/LiveScene.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <optional>

namespace olvo {

// The scenes of the Live workspace, in the order of the Scenes dock, and the
// one on air. Stored whole as JSON text under "olvo.live.scenes". The loader
// keeps at least one scene and an active id that names one of them.
struct SceneCollection {
    QList<LiveScene> scenes;
    QUuid activeSceneID;

    bool operator==(const SceneCollection&) const = default;

    static constexpr char storageKey[] = "olvo.live.scenes";
    // The most scenes, and sources in one scene, that are loaded: far more
    // than a stream uses, few enough that the Live workspace starts quickly.
    static constexpr qsizetype maxScenes = 100;
    static constexpr qsizetype maxSources = 200;
    // Where a stored collection beyond those limits is kept whole, as it
    // was, when it is loaded cut.
    static constexpr char uncutKey[] = "olvo.live.scenes.uncut";
    // Set once the chat overlay and the face effects of earlier versions
    // have been turned into sources.
    static constexpr char effectSourcesKey[] = "olvo.live.scenes.effectSources";
    // The camera the user chose, read for the default scene.
    static constexpr char cameraIDKey[] = "olvo.live.cameraID";
    // The face-effect strengths, read by the migration.
    static constexpr char beautyKey[] = "olvo.live.beauty";

    // The stored collection: an active id that names no scene becomes the
    // first scene's. Scenes and sources beyond maxScenes and maxSources are
    // not loaded (a line "Olvo: …" says so); the stored text is then kept
    // under uncutKey. Without a stored collection with at least one readable
    // scene, the default: one scene "Camera" with the chosen camera, full
    // canvas and mirrored. Then the one-time migration. What was repaired or
    // made here is stored with the next save, except that a collection the
    // migration added sources to is stored at once (unless that would
    // replace stored text that could not be read). Never fails.
    static SceneCollection load();
    // Stores the collection; an encoding failure leaves the stored one.
    void save() const;

    // The default collection for the camera with that id (none: the
    // system's default camera).
    static SceneCollection makeDefault(const std::optional<QString>& cameraID);

    // {"scenes": [{"id", "name", "sources": [...]}, ...], "activeSceneID"}.
    // Throws DocumentError for a number that is not finite.
    QByteArray toJson() const;
    // None unless the text is an object with a "scenes" array. A scene that
    // lacks a key or has one of another type is left out, as is a source
    // that is not an object, each with a line "Olvo: …"; the rest load. An
    // unreadable "activeSceneID" is read as the null id (repaired by load).
    // Only the first maxScenes scenes and maxSources sources of each are
    // read; `cut` tells whether there were more.
    static std::optional<SceneCollection> fromJson(const QByteArray& json, bool* cut = nullptr);

    // Adds a Chat source (when the chat overlay was on) and a Face effects
    // source (when a face effect was stronger than 0.01) at the top of every
    // scene that has none, once: the first call sets effectSourcesKey and
    // later ones do nothing. True when a source was added.
    bool migrateEffectSources();
};

} // namespace olvo
