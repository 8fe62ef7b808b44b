// The scene collection in the user defaults: the default scene, repairs,
// malformed records, saving and the one-time move of the chat overlay and the
// face effects into sources.
#include "streaming/scenes/SceneCollection.h"

#include "document/JsonValues.h"
#include "streaming/control/LiveOverlaySettings.h"
#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;

// Upper-case UUIDs without braces, the form save() writes ids in.
const char* const sceneA = "6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11";
const char* const sceneB = "0B6C8E52-0A7E-4B0B-8C5C-2D9E8E1F4A22";

// Each test begins with SetUp clearing the settings, so load() sees only what the test itself has
// stored since.
class SceneCollectionTest : public ::testing::Test {
protected:
    void SetUp() override { test::clearSettingsOf(QStringLiteral("Olvo Scene Tests")); }

    // Opens its own QSettings for each call and syncs, so the value is written out before the test
    // goes on to load().
    static void store(const char* key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(QString::fromLatin1(key), value);
        settings.sync();
    }
    static void storeText(const char* key, const std::string& text) { store(key, QString::fromStdString(text)); }
    // Gives an invalid QVariant for a key that was never written; the tests use that to tell "not
    // stored" from an empty value.
    static QVariant stored(const char* key) { return QSettings().value(QString::fromLatin1(key)); }
    // Call this before load() in a test about reading alone: with the flag set, the migration does
    // not run and adds no sources. Tests that leave it out let load() migrate.
    static void migrationDone() { store("olvo.live.scenes.effectSources", true); }

    // Joins raw text with no escaping, so `id` and `name` must hold no quotes or backslashes.
    // `sources` is the inside of the array: empty, or items joined by commas, which may be broken
    // on purpose.
    static std::string scene(const char* id, const char* name, const std::string& sources)
    {
        return std::string(R"({"id":")") + id + R"(","name":")" + name + R"(","sources":[)" + sources + "]}";
    }
    // Takes `scenes` as the inside of the array, like scene() does with its sources. `active` is
    // not checked, so a test can pass an id of no scene or one that is no UUID.
    static std::string collection(const std::string& scenes, const char* active)
    {
        return R"({"scenes":[)" + scenes + R"(],"activeSceneID":")" + active + R"("})";
    }
};

TEST_F(SceneCollectionTest, AFirstStartGivesTheCameraScene)
{
    // An absent `stored` means the key is never written, while an empty string is written as such.
    // Both expect a camera source without a device id.
    struct Case {
        std::optional<QString> stored;
        std::optional<QString> cameraID;
    };
    for (const auto& [storedID, cameraID] : {
             Case{std::nullopt, std::nullopt},
             Case{QStringLiteral("usb-cam-7"), QStringLiteral("usb-cam-7")},
             Case{QString(), std::nullopt},
         }) {
        // SetUp ran once for the whole test, but each case needs a first start: the load of the
        // case before has set the migration flag and its camera id may still be there.
        test::clearSettingsOf(QStringLiteral("Olvo Scene Tests"));
        if (storedID)
            store("olvo.live.cameraID", *storedID);
        const SceneCollection loaded = SceneCollection::load();
        ASSERT_EQ(loaded.scenes.size(), 1);
        const LiveScene& scene = loaded.scenes.first();
        EXPECT_EQ(scene.name, QStringLiteral("Camera"));
        EXPECT_EQ(loaded.activeSceneID, scene.id);
        ASSERT_EQ(scene.sources.size(), 1);
        const LiveSource& camera = scene.sources.first();
        EXPECT_EQ(camera.name, QStringLiteral("Camera"));
        EXPECT_EQ(camera.kind, Kind::camera);
        EXPECT_EQ(camera.frame, LiveBox::fullCanvas());
        EXPECT_TRUE(camera.mirrored);
        EXPECT_EQ(camera.deviceID, cameraID);
        // Nothing to migrate: the default is not stored, the flag is.
        EXPECT_FALSE(stored("olvo.live.scenes").isValid());
        EXPECT_TRUE(stored("olvo.live.scenes.effectSources").toBool());
    }
}

TEST_F(SceneCollectionTest, ASavedCollectionLoadsEqual)
{
    migrationDone();
    // Two scenes with a camera, a text and a chat source, so that the comparison covers a chosen
    // device, the optional vertical box, a colour and an active scene that is not the first.
    SceneCollection collection = SceneCollection::makeDefault(QStringLiteral("cam"));
    LiveSource text;
    text.kind = Kind::text;
    text.frame = {0.1, 0.2, 0.3, 0.4};
    text.verticalFrame = LiveBox{0.2, 0.3, 0.4, 0.1};
    text.textBackgroundHex = QStringLiteral("#102030");
    LiveScene second{QUuid::createUuid(), QStringLiteral("Talk"), {text, LiveSource::chatSource(0.06, 0.58, 1)}};
    collection.scenes.append(second);
    collection.activeSceneID = second.id;
    collection.save();
    EXPECT_EQ(SceneCollection::load(), collection);

    // Equality after a load would also hold if both directions used another format, so the stored
    // text is checked too. The box {0.1, 0.2, 0.3, 0.4} is written as two pairs, [x, y] and
    // [width, height].
    const json::Json json = json::Json::parse(stored("olvo.live.scenes").toString().toStdString());
    EXPECT_EQ(json.at("activeSceneID"), second.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(json.at("scenes")[1].at("sources")[0].at("frame"), json::Json::parse("[[0.1,0.2],[0.3,0.4]]"));

    // A box that is no number is not written: the stored collection stays.
    collection.scenes.first().sources.first().frame.x = std::numeric_limits<double>::quiet_NaN();
    collection.save();
    // `json` was parsed before the refused save, so this compares with the earlier text. It also
    // needs save() to write the same form that dump() gives.
    EXPECT_EQ(stored("olvo.live.scenes").toString().toStdString(), json.dump());
}

TEST_F(SceneCollectionTest, UnusableCollectionsGiveTheDefaultAndStayStored)
{
    migrationDone();
    // In order: no scenes, no "scenes" key, "scenes" as an object, a single scene with no name, a
    // root that is no object, and text that is no JSON. The fourth is a well-formed collection,
    // but leaving out its only scene leaves none, which counts like an empty list.
    for (const std::string& text : {
             collection("", sceneA),
             std::string(R"({"activeSceneID":")") + sceneA + R"("})",
             std::string(R"({"scenes":{},"activeSceneID":")") + sceneA + R"("})",
             collection(R"({"id":"x","sources":[]})", sceneA),
             std::string("[]"),
             std::string("not json"),
         }) {
        storeText("olvo.live.scenes", text);
        const SceneCollection loaded = SceneCollection::load();
        ASSERT_EQ(loaded.scenes.size(), 1) << text;
        EXPECT_EQ(loaded.scenes.first().name, QStringLiteral("Camera")) << text;
        EXPECT_EQ(loaded.activeSceneID, loaded.scenes.first().id) << text;
        EXPECT_EQ(stored("olvo.live.scenes").toString().toStdString(), text) << "replaced only by the next save";
    }
}

// A scene without a name, or a source that is no record, is left out with
// one line each; everything else loads.
TEST_F(SceneCollectionTest, AMalformedSceneOrSourceDropsOnlyItself)
{
    migrationDone();
    const std::string good = R"({"id":"C3D1F9A8-77E2-4F36-A1B5-6E0D2C7B9E33","kind":"text","text":"Hi"})";
    // The first scene holds a good record, the number 7 and a colour without id or name; only the
    // 7 goes, so missing ids and names do not make a source unreadable. The nameless second scene
    // carries the same id as the third, and the active id must still find the third once the
    // second is gone.
    storeText("olvo.live.scenes",
              collection(scene(sceneA, "Main", good + R"(,7,{"kind":"color"})") + "," +
                             R"({"id":")" + sceneB + R"(","sources":[]})" + "," +
                             scene(sceneB, "Second", ""),
                         sceneB));
    // The lines are printed during load(), so the capture has to start before it and end right
    // after.
    testing::internal::CaptureStdout();
    const SceneCollection loaded = SceneCollection::load();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(loaded.scenes.size(), 2);
    EXPECT_EQ(loaded.scenes[0].name, QStringLiteral("Main"));
    ASSERT_EQ(loaded.scenes[0].sources.size(), 2);
    EXPECT_EQ(loaded.scenes[0].sources[0].text, QStringLiteral("Hi"));
    EXPECT_EQ(loaded.scenes[0].sources[1].kind, Kind::color);
    EXPECT_EQ(loaded.scenes[1].name, QStringLiteral("Second"));
    EXPECT_EQ(loaded.activeSceneID, QUuid::fromString(QLatin1String(sceneB)));
    // Positions count from 1 in the stored lists: the 7 is source 2 and the nameless scene is
    // scene 2. The lines come in the order of the stored scenes.
    EXPECT_EQ(out, "Olvo: source 2 of scene “Main” is not a record; left out\n"
                   "Olvo: stored scene 2 is unreadable; left out\n");
}

TEST_F(SceneCollectionTest, ScenesAndSourcesBeyondTheLimitsAreNotLoadedAndTheStoredTextIsKept)
{
    migrationDone();
    // All the sources made from this text share one id. The counts below still reach the limits,
    // so repeated ids are not merged on loading.
    const std::string source = R"({"id":"C3D1F9A8-77E2-4F36-A1B5-6E0D2C7B9E33","kind":"color"})";
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += (i ? "," : "") + source;
    std::string scenes = scene(sceneA, "Crowded", many);
    // The loop starts at 1 because "Crowded" is already the first scene: with a limit of 100 it
    // adds 104 more, 105 in all. The temporary behind c_str() lives until the statement ends, and
    // scene() has copied it by then.
    for (qsizetype i = 1; i < SceneCollection::maxScenes + 5; ++i)
        scenes += "," + scene(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString().c_str(), "More", source);
    const std::string text = collection(scenes, sceneA);
    storeText("olvo.live.scenes", text);

    testing::internal::CaptureStdout();
    SceneCollection loaded = SceneCollection::load();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(loaded.scenes.size(), SceneCollection::maxScenes);
    // The limit on sources holds for each scene by itself: the crowded one is cut from 10000 to
    // 200, the next keeps its single source.
    EXPECT_EQ(loaded.scenes[0].sources.size(), SceneCollection::maxSources);
    EXPECT_EQ(loaded.scenes[1].sources.size(), 1);
    EXPECT_EQ(out, "Olvo: 105 scenes are stored; only the first 100 are loaded\n"
                   "Olvo: scene “Crowded” has 10000 stored sources; only the first 200 are loaded\n");

    // The next save stores what was loaded; the whole text stays, once.
    loaded.save();
    EXPECT_EQ(stored(SceneCollection::uncutKey).toString().toStdString(), text);
    // This load reads the cut collection that save() has just written. It is within the limits, so
    // it must come back equal and must not replace the uncut text with the shorter one.
    EXPECT_EQ(SceneCollection::load(), loaded);
    EXPECT_EQ(stored(SceneCollection::uncutKey).toString().toStdString(), text);
}

TEST_F(SceneCollectionTest, AnActiveIdThatNamesNoSceneBecomesTheFirst)
{
    migrationDone();
    // The first is a valid UUID that no scene has, the second cannot be read as a UUID at all.
    // Both end at scene A and cost no scene.
    for (const char* active : {"11111111-2222-3333-4444-555555555555", "not an id"}) {
        storeText("olvo.live.scenes", collection(scene(sceneA, "A", "") + "," + scene(sceneB, "B", ""), active));
        const SceneCollection loaded = SceneCollection::load();
        ASSERT_EQ(loaded.scenes.size(), 2) << active;
        EXPECT_EQ(loaded.activeSceneID, QUuid::fromString(QLatin1String(sceneA))) << active;
    }
}

TEST_F(SceneCollectionTest, TheMigrationTurnsTheChatOverlayAndFaceEffectsIntoSources)
{
    LiveOverlaySettings overlays;
    overlays.enabled = {LiveOverlayKind::chat};
    // The chat sits at 0.1, 0.5 with a factor of 0.8. The box expected below is 0.512 by 0.24,
    // which is 0.64 by 0.3 times that factor.
    overlays.layouts.layouts[LiveOverlayKind::chat] = {{0.1, 0.5}, 0.8};
    overlays.save();
    // One strength is enough to bring a face effects source: 0.02 counts as on, while the next
    // test shows that 0.01 does not.
    store("olvo.live.beauty", QStringLiteral(R"({"smoothing":0.02,"teethWhitening":0})"));
    // The name sets this source apart from one the migration would add, so the check on scene B
    // can tell that the stored one was kept.
    const std::string chat = R"({"id":"C3D1F9A8-77E2-4F36-A1B5-6E0D2C7B9E33","kind":"chat","name":"My chat"})";
    storeText("olvo.live.scenes", collection(scene(sceneA, "A", R"({"kind":"camera"})") + "," +
                                                 scene(sceneB, "B", chat),
                                             sceneA));

    const SceneCollection loaded = SceneCollection::load();
    ASSERT_EQ(loaded.scenes.size(), 2);
    // The list runs from the top of the picture down: face effects first, then the chat, and the
    // camera that was there before stays beneath both.
    const QList<LiveSource>& a = loaded.scenes[0].sources;
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0].kind, Kind::faceEffects);
    EXPECT_EQ(a[0].name, QStringLiteral("Face effects"));
    EXPECT_EQ(a[0].frame, LiveBox::fullCanvas());
    EXPECT_EQ(a[1].kind, Kind::chat);
    EXPECT_NEAR(a[1].frame.x, 0.1, 1e-12);
    EXPECT_NEAR(a[1].frame.y, 0.5, 1e-12);
    EXPECT_NEAR(a[1].frame.width, 0.512, 1e-12);
    EXPECT_NEAR(a[1].frame.height, 0.24, 1e-12);
    EXPECT_EQ(a[2].kind, Kind::camera);
    const QList<LiveSource>& b = loaded.scenes[1].sources;
    ASSERT_EQ(b.size(), 2) << "a scene with a chat source gets no second one";
    EXPECT_EQ(b[0].kind, Kind::faceEffects);
    EXPECT_EQ(b[1].name, QStringLiteral("My chat"));

    // The added sources are stored at once: the flag is set, so no later
    // start would add them again.
    EXPECT_TRUE(stored("olvo.live.scenes.effectSources").toBool());
    // Ids take part in the comparison, so the added sources must have been stored with their ids
    // and not made anew by the second load.
    EXPECT_EQ(SceneCollection::load(), loaded);

    // Deleting the Chat source and starting again does not bring it back.
    SceneCollection edited = loaded;
    // Index 1 of scene A is the added chat, between the face effects and the camera.
    edited.scenes[0].sources.removeAt(1);
    edited.save();
    EXPECT_EQ(SceneCollection::load(), edited);
}

TEST_F(SceneCollectionTest, WhatTheMigrationAdds)
{
    // `chat` and `faceEffects` say which sources the migration is expected to add to the default
    // scene.
    struct Case {
        const char* name;
        const char* overlays; // nullptr: none stored
        const char* beauty;   // nullptr: none stored
        bool chat;
        bool faceEffects;
    };
    const char* chatOn = R"({"enabled":["chat"],"layouts":{"layouts":[]}})";
    // A record that lacks a part counts as not stored at all: overlays without "layouts" add no
    // chat although it is enabled, and a smoothing of 0.5 without "teethWhitening" adds no face
    // effects.
    for (const Case& c : {
             Case{"nothing stored", nullptr, nullptr, false, false},
             Case{"chat on, default layout", chatOn, nullptr, true, false},
             Case{"only the meter on", R"({"enabled":["micMeter"],"layouts":{"layouts":[]}})", nullptr, false, false},
             Case{"unreadable overlays", R"({"enabled":["chat"]})", nullptr, false, false},
             Case{"smoothing 0.01 is not on", nullptr, R"({"smoothing":0.01,"teethWhitening":0})", false, false},
             Case{"whitening 0.5", nullptr, R"({"smoothing":0,"teethWhitening":0.5})", false, true},
             Case{"beauty lacking a strength", nullptr, R"({"smoothing":0.5})", false, false},
             Case{"both", chatOn, R"({"smoothing":0.3,"teethWhitening":0.3})", true, true},
         }) {
        // Without this, the flag set by the case before would keep the migration from running.
        test::clearSettingsOf(QStringLiteral("Olvo Scene Tests"));
        if (c.overlays)
            store("olvo.live.overlays", QString::fromUtf8(c.overlays));
        if (c.beauty)
            store("olvo.live.beauty", QString::fromUtf8(c.beauty));
        const SceneCollection loaded = SceneCollection::load();
        ASSERT_EQ(loaded.scenes.size(), 1) << c.name;
        const QList<LiveSource>& sources = loaded.scenes.first().sources;
        // The camera is always there and each addition counts one, so "both" expects 1 + 1 + 1 =
        // 3.
        ASSERT_EQ(sources.size(), 1 + int(c.chat) + int(c.faceEffects)) << c.name;
        if (c.faceEffects) {
            EXPECT_EQ(sources.first().kind, Kind::faceEffects) << c.name;
        }
        if (c.chat) {
            // Face effects go above the chat, so the chat is at index 1 when both are added and at
            // 0 when it comes alone.
            const LiveSource& chat = sources[c.faceEffects ? 1 : 0];
            EXPECT_EQ(chat.kind, Kind::chat) << c.name;
            EXPECT_EQ(chat.frame, LiveSource::chatSource(0.06, 0.58, 1).frame) << c.name;
        }
        EXPECT_EQ(sources.last().kind, Kind::camera) << c.name;
        EXPECT_TRUE(stored("olvo.live.scenes.effectSources").toBool()) << c.name;
        // It runs once: a second load adds nothing.
        const SceneCollection again = SceneCollection::load();
        // With additions this load reads the collection the migration stored. Without them nothing
        // was stored and the default with its one camera is made again, hence the 1.
        EXPECT_EQ(again.scenes.first().sources.size(), c.chat || c.faceEffects ? sources.size() : 1) << c.name;
    }
}

} // namespace
} // namespace olvo
