// The scene and source operations and the adders of the scene engine, on
// the stored collection (no stage: rebuilds do nothing here).
#include "streaming/scenes/SceneEngine.h"

#include "streaming/scenes/SceneEngineTestSupport.h"
#include "streaming/scenes/ScreenCatalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;

// Compares with a tolerance because these boxes come out of arithmetic on doubles. Where a box is
// only copied, the tests compare exactly. `what` names the case in the failure message.
void expectBox(const LiveBox& actual, const LiveBox& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

// Sets no id and leaves that to LiveSource. The tests look sources up by id, so they depend on two
// sources made here having different ones.
LiveSource source(Kind kind, const QString& name, LiveBox frame = LiveBox::fullCanvas())
{
    LiveSource made;
    made.kind = kind;
    made.name = name;
    made.frame = frame;
    return made;
}

// The engine under test works on the settings, and the tests check both its collection in memory
// and, through stored(), what it has written.
class SceneEngineOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings have to be fresh before the engine is made, because it takes the stored
        // collection when constructed.
        test::freshSceneSettings();
        // The chooser reads `imageChoice` each time it is called, so a test can change the answer
        // after the engine exists.
        engine = std::make_unique<SceneEngine>(SceneEngine::Options{{}, [this] { return imageChoice; }});
    }

    // Replaces the collection with scenes of these names (the first active),
    // the first holding `sources`.
    void scenes(const QStringList& names, const QList<LiveSource>& sources = {})
    {
        SceneCollection collection;
        for (const QString& name : names)
            collection.scenes.append(LiveScene{QUuid::createUuid(), name, {}});
        // first() needs a scene, so `names` must not be empty. Scenes after the first start
        // without sources.
        collection.scenes.first().sources = sources;
        collection.activeSceneID = collection.scenes.first().id;
        engine->setCollection(collection);
    }
    QStringList names() const
    {
        QStringList list;
        for (const LiveScene& scene : engine->collection().scenes)
            list.append(scene.name);
        return list;
    }
    // Looks the id up by position at each call: sceneID(0) names another scene once scenes have
    // been moved or removed.
    QUuid sceneID(int index) const { return engine->collection().scenes[index].id; }
    // Refers into the engine's active scene. Call it again after an operation, and copy an id or a
    // source that is needed later.
    const QList<LiveSource>& sources() const { return engine->activeScene().sources; }
    // The collection as stored now.
    static SceneCollection stored()
    {
        // Reads the text directly and not through load(), so no repair can hide what was written.
        // Nothing stored or unreadable text gives an empty collection, which fails the comparison
        // with the engine's instead of stopping the test.
        return SceneCollection::fromJson(QSettings().value(QString::fromLatin1(SceneCollection::storageKey)).toByteArray())
            .value_or(SceneCollection());
    }

    // What the image chooser answers; nullopt stands for a dismissed one. Declared before the
    // engine, so it outlives the engine whose chooser reads it.
    std::optional<QString> imageChoice;
    std::unique_ptr<SceneEngine> engine;
};

TEST_F(SceneEngineOperationsTest, StartsWithTheStoredCollectionAndRepairsAnActiveIDOfNoScene)
{
    EXPECT_EQ(engine->collection().scenes.size(), 1) << "the default scene";
    EXPECT_EQ(engine->layout(), StageLayout());
    EXPECT_EQ(engine->focusFormat(), LiveFormat::horizontal);

    scenes({"A", "B"});
    SceneCollection broken = engine->collection();
    broken.activeSceneID = QUuid::createUuid();
    // Saved past the engine, so that the broken id reaches the settings as it is. The second
    // engine below then has to repair it while starting, and picks the first scene.
    broken.save();
    const SceneEngine reloaded;
    EXPECT_EQ(reloaded.collection().activeSceneID, broken.scenes[0].id);
    EXPECT_EQ(reloaded.activeScene().name, QStringLiteral("A"));
}

TEST_F(SceneEngineOperationsTest, AddingScenesNumbersThemAndCarriesTheFirstCamera)
{
    const LiveSource text = source(Kind::text, "Title");
    LiveSource camera = source(Kind::camera, "Webcam", {0.1, 0.1, 0.3, 0.3});
    camera.mirrored = true;
    // The camera is neither the first source nor the only camera: the new scene must take the
    // first one of its kind, "Webcam", and leave out the text and "Second".
    scenes({"Camera", "Scene 2"}, {text, camera, source(Kind::camera, "Second")});
    engine->setSelectedSourceID(camera.id);
    QSignalSpy saved(engine.get(), &SceneEngine::collectionChanged);

    engine->addScene();
    EXPECT_EQ(names(), (QStringList{"Camera", "Scene 2", "Scene 3"}));
    EXPECT_EQ(engine->collection().activeSceneID, sceneID(2));
    EXPECT_EQ(engine->selectedSourceID(), std::nullopt);
    ASSERT_EQ(sources().size(), 1);
    EXPECT_EQ(sources()[0].name, QStringLiteral("Webcam"));
    EXPECT_NE(sources()[0].id, camera.id);
    // Ids take part in the comparison, so the copy is given the original's id first; then any
    // other field that differs shows up.
    LiveSource same = sources()[0];
    same.id = camera.id;
    EXPECT_EQ(same, camera) << "every other field copied";
    EXPECT_EQ(stored(), engine->collection());
    EXPECT_GE(saved.count(), 2);

    // Leaves "Camera" and "Scene 3". The new name comes from the number of scenes, not from the
    // names in use: two scenes give "Scene 3" a second time.
    engine->removeScene(sceneID(1));
    engine->activateScene(sceneID(0));
    // The sources are the text, "Webcam" and "Second". Removing index 1 moves "Second" up to index
    // 1, so the same line again takes the other camera.
    engine->removeSource(sources()[1].id);
    engine->removeSource(sources()[1].id); // no camera is left in the active scene
    engine->addScene();
    EXPECT_EQ(names(), (QStringList{"Camera", "Scene 3", "Scene 3"})) << "names may repeat";
    EXPECT_TRUE(sources().isEmpty());
}

TEST_F(SceneEngineOperationsTest, RemovingScenesKeepsOneAndActivatesTheOneBefore)
{
    scenes({"Only"});
    // The last scene cannot be removed; the request is ignored.
    engine->removeScene(sceneID(0));
    EXPECT_EQ(names(), QStringList{"Only"});

    // `active` and `removed` are positions in A, B, C. Removing the active scene activates the one
    // before it: C gives B, and B gives A. A has none before it, so B, the new first scene, takes
    // over. Removing an inactive scene leaves the active one as it was.
    struct Case {
        const char* name;
        int active;
        int removed;
        QStringList left;
        QString activeAfter;
    } cases[] = {
        {"the last, active", 2, 2, {"A", "B"}, "B"},
        {"the first, active", 0, 0, {"B", "C"}, "B"},
        {"the middle, active", 1, 1, {"A", "C"}, "A"},
        {"an inactive one", 0, 2, {"A", "B"}, "A"},
    };
    for (const Case& c : cases) {
        scenes({"A", "B", "C"}, {source(Kind::color, "Fill")});
        engine->activateScene(sceneID(c.active));
        // An id of no source is enough here, since only keeping or clearing the selection is
        // checked. It is set after activateScene(), so that just the removal can affect it.
        engine->setSelectedSourceID(QUuid::createUuid());
        engine->removeScene(sceneID(c.removed));
        EXPECT_EQ(names(), c.left) << c.name;
        EXPECT_EQ(engine->activeScene().name, c.activeAfter) << c.name;
        // The selection belongs to the active scene: it goes when that scene is removed and stays
        // when another one is.
        EXPECT_EQ(engine->selectedSourceID().has_value(), c.active != c.removed) << c.name;
        EXPECT_EQ(stored(), engine->collection()) << c.name;
    }

    // An active id of no scene shows the first scene: removing that one
    // activates the scene that is first afterwards.
    scenes({"A", "B", "C"});
    engine->activateScene(QUuid::createUuid());
    engine->removeScene(sceneID(0));
    // After the removal sceneID(0) is B's id, so the unknown active id has been replaced by a real
    // one.
    EXPECT_EQ(engine->collection().activeSceneID, sceneID(0));
    EXPECT_EQ(engine->activeScene().name, QStringLiteral("B"));
}

TEST_F(SceneEngineOperationsTest, RenamingMovingAndDuplicatingScenes)
{
    scenes({"A", "B"}, {source(Kind::text, "T"), source(Kind::color, "C")});
    // Names are trimmed at both ends, line breaks included. A name that is blank after trimming,
    // or an id of no scene, changes nothing.
    engine->renameScene(sceneID(0), QStringLiteral("  Intro \n"));
    EXPECT_EQ(names()[0], QStringLiteral("Intro"));
    engine->renameScene(sceneID(0), QStringLiteral("   "));
    EXPECT_EQ(names()[0], QStringLiteral("Intro"));
    engine->renameScene(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_EQ(names(), (QStringList{"Intro", "B"}));

    // -1 moves a scene towards the start of the list and +1 towards its end.
    engine->moveScene(sceneID(0), -1);
    engine->moveScene(sceneID(1), +1);
    EXPECT_EQ(names(), (QStringList{"Intro", "B"})) << "past either end nothing moves";
    engine->moveScene(sceneID(0), +1);
    EXPECT_EQ(names(), (QStringList{"B", "Intro"}));

    // A copy, not a reference: duplicating adds to the engine's list, and the comparison below
    // needs the scene as it was.
    const LiveScene original = engine->collection().scenes[1];
    engine->duplicateScene(original.id);
    ASSERT_EQ(names(), (QStringList{"B", "Intro", "Intro copy"}));
    const LiveScene& copy = engine->activeScene();
    EXPECT_EQ(copy.id, sceneID(2));
    ASSERT_EQ(copy.sources.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The sources get new ids as well, so an operation by id in the copy cannot hit the
        // original scene's source.
        EXPECT_NE(copy.sources[i].id, original.sources[i].id);
        EXPECT_EQ(copy.sources[i].name, original.sources[i].name);
    }
}

TEST_F(SceneEngineOperationsTest, CopyPasteRemoveAndDuplicateSources)
{
    const LiveSource webcam = source(Kind::camera, "Webcam", {0.1, 0.1, 0.3, 0.3});
    // Close to the right edge and with a vertical box of its own, so that duplicating shows what
    // happens to a box pushed off the canvas and to the second box.
    LiveSource edge = source(Kind::color, "Edge", {0.98, 0.5, 0.1, 0.1});
    edge.verticalFrame = LiveBox{0.2, 0.2, 0.1, 0.1};
    scenes({"A", "B"}, {webcam, edge});

    // An id of no source copies nothing.
    engine->copySource(QUuid::createUuid());
    EXPECT_TRUE(engine->copiedSources().isEmpty());
    engine->copySource(webcam.id);
    ASSERT_EQ(engine->copiedSources().size(), 1);
    // The copied source outlives the change of scene. It can be pasted more than once, and each
    // paste gets its own id.
    engine->activateScene(sceneID(1));
    engine->pasteSources();
    engine->pasteSources();
    ASSERT_EQ(sources().size(), 2);
    EXPECT_NE(sources()[0].id, sources()[1].id);
    for (const LiveSource& pasted : sources()) {
        EXPECT_NE(pasted.id, webcam.id);
        EXPECT_EQ(pasted.name, QStringLiteral("Webcam"));
        EXPECT_EQ(pasted.frame, webcam.frame);
    }
    EXPECT_EQ(engine->selectedSourceID(), sources()[0].id) << "the newest copy, at the top";

    engine->activateScene(sceneID(0));
    // Each duplicate goes to the top of the list, not next to its original: the order becomes Edge
    // copy, Webcam copy, Webcam, Edge.
    engine->duplicateSource(webcam.id);
    engine->duplicateSource(edge.id);
    ASSERT_EQ(sources().size(), 4);
    EXPECT_EQ(sources()[1].name, QStringLiteral("Webcam copy"));
    // Both coordinates move by 0.03 and the size stays: 0.1 becomes 0.13. A source without a
    // vertical box does not gain one.
    expectBox(sources()[1].frame, {0.13, 0.13, 0.3, 0.3}, "moved right and down");
    EXPECT_EQ(sources()[1].verticalFrame, std::nullopt);
    EXPECT_EQ(sources()[0].name, QStringLiteral("Edge copy"));
    // 0.98 + 0.03 = 1.01, so the copy starts beyond the right edge of the canvas and is left
    // there.
    expectBox(sources()[0].frame, {1.01, 0.53, 0.1, 0.1}, "not clamped");
    expectBox(*sources()[0].verticalFrame, {0.23, 0.23, 0.1, 0.1}, "the vertical box too");
    EXPECT_EQ(engine->selectedSourceID(), sources()[0].id);

    // Copied out, because index 0 names another source after the removal. Index 2 is the original
    // "Webcam".
    const QUuid selected = sources()[0].id;
    engine->removeSource(sources()[2].id);
    EXPECT_EQ(engine->selectedSourceID(), selected) << "another source was removed";
    engine->removeSource(selected);
    EXPECT_EQ(engine->selectedSourceID(), std::nullopt);
    EXPECT_EQ(sources().size(), 2);
    EXPECT_EQ(stored(), engine->collection());
}

TEST_F(SceneEngineOperationsTest, OrderLockVisibilityAndUpdates)
{
    const LiveSource a = source(Kind::text, "A");
    const LiveSource b = source(Kind::color, "B");
    const LiveSource c = source(Kind::color, "C");
    scenes({"S"}, {a, b, c});
    // -1 moves a source one place towards the top: A, B, C becomes A, C, B. A is already at the
    // top, so the next move leaves the order alone.
    engine->moveSource(c.id, -1);
    EXPECT_EQ(sources()[1].id, c.id) << "brought forward";
    engine->moveSource(a.id, -1);
    EXPECT_EQ(sources()[0].id, a.id);

    engine->setLocked(true, b.id);
    EXPECT_TRUE(sources()[2].isLocked);
    // Hiding for the vertical format writes only the vertical setting. isVisible keeps the
    // horizontal answer, and isShown() picks between the two by format.
    engine->setVisible(false, b.id, LiveFormat::vertical);
    EXPECT_EQ(sources()[2].verticalVisible, false);
    EXPECT_TRUE(sources()[2].isVisible);
    EXPECT_TRUE(sources()[2].isShown(LiveFormat::horizontal));
    EXPECT_FALSE(sources()[2].isShown(LiveFormat::vertical));

    // An update replaces the source that has the same id, so the edited copy must keep its id.
    LiveSource renamed = sources()[0];
    renamed.name = QStringLiteral("Renamed");
    engine->updateSource(renamed, false);
    EXPECT_EQ(sources()[0].name, QStringLiteral("Renamed"));
    const SceneCollection before = engine->collection();
    // An update for an unknown id adds no source, and the other two calls with unknown ids change
    // nothing either.
    engine->updateSource(source(Kind::color, "Stranger"), true);
    engine->setLocked(true, QUuid::createUuid());
    engine->setVisible(false, QUuid::createUuid(), LiveFormat::horizontal);
    EXPECT_EQ(engine->collection(), before);
}

TEST_F(SceneEngineOperationsTest, TransformsOnEitherFormatsBox)
{
    const LiveSource boxed = source(Kind::text, "Boxed", {0.1, 0.1, 0.3, 0.2});
    const LiveSource colour = source(Kind::color, "Colour", {0.1, 0.1, 0.3, 0.2});
    scenes({"S"}, {boxed, colour});
    engine->applyTransform(SceneEngine::SourceTransform::centre, boxed.id);
    // Centring keeps the size and splits the rest evenly: x = (1 - 0.3) / 2 = 0.35 and y = (1 -
    // 0.2) / 2 = 0.4.
    expectBox(sources()[0].frame, {0.35, 0.4, 0.3, 0.2}, "centre");
    EXPECT_EQ(sources()[0].verticalFrame, std::nullopt);
    // A transform for the vertical format gives the source a vertical box if it has none, and
    // leaves the horizontal box as it is.
    engine->applyTransform(SceneEngine::SourceTransform::fillCanvas, boxed.id, LiveFormat::vertical);
    expectBox(*sources()[0].verticalFrame, LiveBox::fullCanvas(), "fill on the vertical canvas");
    expectBox(sources()[0].frame, {0.35, 0.4, 0.3, 0.2}, "the horizontal box untouched");

    engine->applyTransform(SceneEngine::SourceTransform::fitCanvas, colour.id);
    expectBox(sources()[1].frame, LiveBox::fullCanvas(), "no native aspect: the whole canvas");
    // A text is as wide as it renders: the fitted box spans the canvas's width.
    engine->applyTransform(SceneEngine::SourceTransform::fitCanvas, boxed.id);
    EXPECT_NEAR(sources()[0].frame.width, 1, 1e-9);
    EXPECT_LT(sources()[0].frame.height, 1);
    EXPECT_NEAR(sources()[0].frame.midY(), 0.5, 1e-9);
}

TEST_F(SceneEngineOperationsTest, CentredBoxesFollowTheContentAndCanvas)
{
    // Box sides are fractions of the canvas, so equal sides mean the canvas's own shape. The box
    // is centred: (1 - 0.35) / 2 = 0.325.
    expectBox(engine->centredBox(std::nullopt, 0.35), {0.325, 0.325, 0.35, 0.35}, "no aspect");
    // On a 16:9 canvas a width of 0.95 at aspect 0.25 would need a height of 0.95 × (16/9) / 0.25,
    // about 6.76. The height is therefore held at 0.9 and the width follows from it: 0.9 × 0.25 ×
    // 9/16 = 0.1265625.
    expectBox(engine->centredBox(0.25, 0.95), {0.43671875, 0.05, 0.1265625, 0.9}, "tall, capped at 0.9");
    // The height is the width times the canvas aspect over the content's: 0.35 × (16/9) / 4 = 0.35
    // / 2.25, about 0.156.
    expectBox(engine->centredBox(4.0, 0.35), {0.325, 0.5 - 0.35 / 2.25 / 2, 0.35, 0.35 / 2.25}, "wide");
    // The same rule on the 9:16 canvas: 16:9 content at width 0.38 gets the height 0.38 × (9/16) /
    // (16/9), about 0.12.
    engine->setFocusFormat(LiveFormat::vertical);
    const LiveBox onVertical = engine->centredBox(16.0 / 9.0, 0.38);
    EXPECT_NEAR(onVertical.width, 0.38, 1e-9);
    EXPECT_NEAR(onVertical.height, 0.38 * (9.0 / 16) * (9.0 / 16), 1e-9);
}

TEST_F(SceneEngineOperationsTest, AddersNameBoxAndStackTheirSources)
{
    scenes({"S"}, {source(Kind::text, "Existing")});
    // Adders differ in where they stack: the colour, displays and windows go to the bottom of the
    // list, while text, face effects and cameras go to the top. The colour and the text are both
    // added above or below "Existing" accordingly.
    engine->addColorSource();
    EXPECT_EQ(sources().last().name, QStringLiteral("Background"));
    EXPECT_EQ(sources().last().colorHex, QStringLiteral("#FD2959"));
    EXPECT_EQ(engine->selectedSourceID(), sources().last().id);

    engine->addTextSource();
    // A copy, since the adders that follow change the list.
    const LiveSource text = sources().first();
    EXPECT_EQ(text.kind, Kind::text);
    EXPECT_EQ(text.name, QStringLiteral("Text"));
    EXPECT_EQ(text.text, QStringLiteral("Your text"));
    EXPECT_NEAR(text.frame.width, 0.5, 1e-9);
    EXPECT_NEAR(text.frame.midX(), 0.5, 1e-9);
    EXPECT_LT(text.frame.height, 0.5);

    // The size in brackets is cut from the label to make the name; a label without one is taken
    // whole.
    engine->addDisplaySource(7, QStringLiteral("Display 2 (1920×1080)"));
    EXPECT_EQ(sources().last().name, QStringLiteral("Display 2"));
    EXPECT_EQ(sources().last().displayID, 7u);
    EXPECT_EQ(sources().last().fit, LiveSource::Fit::fit);
    engine->addDisplaySource(8, QStringLiteral("Plain"));
    EXPECT_EQ(sources().last().name, QStringLiteral("Plain"));

    // The name puts the third value before the second, joined by a dash. When the third is empty,
    // the second stands alone without a dash.
    engine->addWindowSource({42, QStringLiteral("List"), QStringLiteral("Notes")});
    EXPECT_EQ(sources().last().name, QStringLiteral("Notes — List"));
    EXPECT_EQ(sources().last().windowID, 42u);
    // The height is 0.8 and the width 0.8 × (16/10) / (16/9) = 0.72. Centred, that leaves 0.14 on
    // either side and 0.1 above and below.
    expectBox(sources().last().frame, {0.14, 0.1, 0.72, 0.8}, "16:10 at 0.8 on a 16:9 canvas");
    engine->addWindowSource({43, QStringLiteral("List"), QString()});
    EXPECT_EQ(sources().last().name, QStringLiteral("List"));

    // A scene may hold more than one face effects source; the second call is not ignored.
    engine->addFaceEffectsSource();
    engine->addFaceEffectsSource();
    EXPECT_EQ(sources()[0].kind, Kind::faceEffects);
    EXPECT_EQ(sources()[1].kind, Kind::faceEffects);

    // The scene has other sources but no camera yet, so this one fills the canvas. Once a camera
    // is there, the next gets a smaller centred box, (1 - 0.38) / 2 = 0.31 from each edge.
    engine->addCameraSource(QStringLiteral("Cam"), QStringLiteral("usb-cam"), true);
    EXPECT_EQ(sources()[0].frame, LiveBox::fullCanvas()) << "the scene's first camera";
    EXPECT_TRUE(sources()[0].mirrored);
    engine->addCameraSource(QStringLiteral("Cam 2"), std::nullopt, false);
    expectBox(sources()[0].frame, {0.31, 0.31, 0.38, 0.38}, "a second camera");

    // With the focus on the vertical format, the adder places the vertical box and derives the
    // horizontal one from it, so the source has a place on both canvases.
    engine->setFocusFormat(LiveFormat::vertical);
    engine->addCameraSource(QStringLiteral("Cam 3"), std::nullopt, false);
    ASSERT_TRUE(sources()[0].verticalFrame);
    EXPECT_NEAR(sources()[0].verticalFrame->width, 0.38, 1e-9);
    EXPECT_NEAR(sources()[0].verticalFrame->height, 0.12, 0.005);
    EXPECT_EQ(sources()[0].frame, LiveSource::derivedHorizontalFrame(*sources()[0].verticalFrame));
    EXPECT_EQ(stored(), engine->collection());
}

TEST_F(SceneEngineOperationsTest, AnImageSourceIsBoxedByItsPicture)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Banner.png"));
    // 4000 by 1000 gives an aspect of exactly 4, which the checks on the box and on nativeAspect()
    // rest on.
    QImage wide(4000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::white);
    ASSERT_TRUE(wide.save(path));

    scenes({"S"});
    // `imageChoice` is still nullopt here, so no source may be added.
    engine->addImageSource();
    EXPECT_TRUE(sources().isEmpty()) << "the chooser was dismissed";

    imageChoice = path;
    engine->addImageSource();
    ASSERT_EQ(sources().size(), 1);
    const LiveSource& image = sources()[0];
    // The source's name drops the file's suffix, while `imageName` keeps it.
    EXPECT_EQ(image.name, QStringLiteral("Banner"));
    EXPECT_EQ(image.imageName, QStringLiteral("Banner.png"));
    EXPECT_EQ(image.fit, LiveSource::Fit::fit);
    expectBox(image.frame, {0.325, 0.5 - 0.35 / 2.25 / 2, 0.35, 0.35 / 2.25}, "4:1 on a 16:9 canvas");
    EXPECT_EQ(engine->selectedSourceID(), image.id);
    EXPECT_EQ(engine->nativeAspect(image), 4.0);

    // No file is there, yet the source is added all the same. Without a size to read there is no
    // aspect, and the box gets equal fractions as in the "no aspect" case of centredBox().
    imageChoice = folder.filePath(QStringLiteral("gone.png"));
    engine->addImageSource();
    expectBox(sources()[0].frame, {0.325, 0.325, 0.35, 0.35}, "an unreadable picture takes the canvas's shape");
}

TEST_F(SceneEngineOperationsTest, TheChatTickerRunsWhileMessagesAreStillToDisappear)
{
    // Moves the time of receipt into the past, so that messages expire without the test having to
    // wait out their lifetime.
    const auto line = [](int secondsAgo) {
        ChatMessage message = ChatMessage::received(StreamDestination::Platform::youtube, QStringLiteral("a"),
                                                    QStringLiteral("b"));
        message.receivedAt = message.receivedAt.addSecs(-secondsAgo);
        return message;
    };
    ChatWidgetStyle fading;
    fading.disappearEffect = true;
    fading.messageLifetime = 30;

    engine->setChat({}, fading);
    EXPECT_FALSE(engine->isChatTickerRunning()) << "nothing to expire";

    // With the effect off the lifetime does not count: the message of 40 seconds ago stays visible
    // beside the new one, and no ticker is needed.
    ChatWidgetStyle lasting = fading;
    lasting.disappearEffect = false;
    engine->setChat({line(40), line(5)}, lasting);
    EXPECT_FALSE(engine->isChatTickerRunning());
    EXPECT_EQ(engine->visibleChatMessages().size(), 2);

    // Every message past its lifetime: drawn empty, one tick, then the end.
    engine->setChat({line(40), line(31)}, fading);
    EXPECT_TRUE(engine->isChatTickerRunning());
    EXPECT_TRUE(engine->visibleChatMessages().isEmpty());
    QElapsedTimer timer;
    timer.start();
    // The ticker needs a turning event loop, so the test turns it by hand. The 5 seconds keep it
    // from hanging if the ticker never stops.
    while (engine->isChatTickerRunning() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(engine->isChatTickerRunning());
    // The ticker must not stop at once but only after its tick. The clock starts after setChat(),
    // so it can read a little less than the tick took.
    EXPECT_GE(timer.elapsed(), 900);

    // A message still fresh keeps it going; the expired one is left out.
    engine->setChat({line(40), line(1)}, fading);
    EXPECT_EQ(engine->visibleChatMessages().size(), 1);
    timer.restart();
    // Long enough for a tick to pass, while the message of one second ago is only about 2.5
    // seconds old at the end, far from 30, so the ticker has to keep running.
    while (timer.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(engine->isChatTickerRunning());
}

} // namespace
} // namespace olvo
