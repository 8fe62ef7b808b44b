// The scene engine on two real mixers (OpenGL ES through Mesa): scenes of
// colour, image, text and a camera drawn into both stages and read back from
// the mixers' output, the stages brought to each layout, feeds shared by
// key and stopped, per-source problems, and the order of rebuilds.
#include "streaming/scenes/SceneEngine.h"

#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/ChatWidgetStyle.h"
#include "streaming/chat/ChatWidgetScreenObject.h"
#include "streaming/scenes/SceneEngineTestSupport.h"
#include "streaming/scenes/ScreenCatalog.h"
#include "streaming/scenes/VideoEffect.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObjectContainer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;
using test::RecordingOutput;

// Bgra lists its fields as blue, green, red, alpha, so red is the third value: {0, 0, 255, 255} is
// pure red, and slate is "#203040" written backwards.
constexpr Bgra green {0, 255, 0, 255};
constexpr Bgra magenta {255, 0, 255, 255};
constexpr Bgra red {0, 0, 255, 255};
constexpr Bgra yellow {0, 255, 255, 255};
constexpr Bgra slate {0x40, 0x30, 0x20, 255}; // "#203040"

using test::pumpUntil;

// Allows 3 steps of difference per channel, so 0x20 matches 0x23 but not 0x24. Alpha is not
// compared, so a pixel with the right colour and another opacity still passes.
bool close(Bgra a, Bgra b)
{
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// Used in failure messages. An empty optional means the output has not kept a frame yet, which is
// a different failure from a wrong colour.
std::string describe(std::optional<Bgra> pixel)
{
    if (!pixel)
        return "no frame";
    return "(r " + std::to_string(pixel->r) + ", g " + std::to_string(pixel->g) + ", b " + std::to_string(pixel->b) + ")";
}

// One of the two mixers with an output that keeps its last frame.
struct TestMixer {
    // Null until SetUp fills it in; the output beside it exists as soon as the struct does, so
    // SetUp can attach it before the mixer starts.
    std::shared_ptr<MediaMixer> mixer;
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

// Gives each test one engine, two running mixers and a set of fake feeds. Tests change the scene
// through the engine on the main thread, wait with waitFor or pumpUntil while the event loop
// turns, then look at the result either as pixels in a mixer's output or as screen objects read on
// the actor.
class SceneEngineStageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::freshSceneSettings();
        // Both mixers share this one actor, so the helpers below can read either screen, and the
        // layers on it, by running on the same actor.
        actor = std::make_shared<ScreenActor>();
        for (TestMixer* made : {&primary, &secondary}) {
            MediaMixer::Options options;
            options.screenActor = actor;
            made->mixer = std::make_shared<MediaMixer>(options);
            // Offscreen mode has the mixer compose its screen into frames, which is what the
            // recording output receives and the pixel checks read.
            made->mixer->setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
            made->mixer->addOutput(made->output);
            made->mixer->start();
        }
        // Captures are made by the test's feeds, so a test decides when a source starts, fails,
        // stalls or gives a frame, without a real device.
        engine = std::make_unique<SceneEngine>(SceneEngine::Options{feeds.maker(), {}});
        engine->setMixers(primary.mixer, secondary.mixer);
    }

    // The order matters: the engine stops while the mixers still run, the open captures are
    // counted while the feeds are still there, and the mixers stop last. It runs after every test,
    // also after those that stopped the engine themselves, so stop() has to cope with being called
    // twice and a test must leave a non-null engine behind.
    void TearDown() override
    {
        QCoro::waitFor(engine->stop());
        EXPECT_EQ(feeds.openCount(), 0) << "a stopped engine leaves no capture open";
        engine.reset();
        primary.mixer->stop();
        secondary.mixer->stop();
    }

    // Both formats staged at once: horizontal at 320 × 180 on the primary mixer and vertical at
    // 180 × 320 on the secondary. The small sizes keep the pixel arithmetic in the tests easy to
    // follow.
    static StageLayout dual()
    {
        return {LiveFormat::horizontal, true, {320, 180}, {180, 320}};
    }
    // Only `format` is staged, on the primary mixer. Both sizes are still given, as the layout
    // carries them whether or not a format is in use.
    static StageLayout single(LiveFormat format)
    {
        return {format, false, {320, 180}, {180, 320}};
    }

    // waitFor turns the event loop until the task ends, so the calling test continues only once
    // the whole pass is over.
    void apply(const StageLayout& layout) { QCoro::waitFor(engine->applyLayout(layout)); }
    // Passes run one after the other, so waiting for this one also waits for those already asked
    // for, such as the pass started by moveSource or removeSource.
    void rebuilt() { QCoro::waitFor(engine->rebuild()); }

    // Makes `sources` the one scene and applies `layout`.
    void show(const QList<LiveSource>& sources, const StageLayout& layout)
    {
        // A fresh collection with a new scene id replaces whatever the engine held. It is set
        // before the layout is applied, so the pass that builds the stages already finds these
        // sources.
        SceneCollection collection;
        collection.scenes.append(LiveScene{QUuid::createUuid(), QStringLiteral("Test"), sources});
        collection.activeSceneID = collection.scenes[0].id;
        engine->setCollection(collection);
        apply(layout);
    }

    // Whether the mixer's output shows `expected` at (x, y) within 5 s.
    ::testing::AssertionResult shows(TestMixer& mixer, int x, int y, Bgra expected)
    {
        // Kept outside the lambda so that the last pixel read is still there for the failure
        // message when the time runs out.
        std::optional<Bgra> seen;
        const bool ok = pumpUntil([&] {
            seen = mixer.output->lastFramePixel(x, y);
            return seen && close(*seen, expected);
        });
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at " << x << "," << y << " " << describe(seen);
    }

    // The container is looked up on the calling thread, but its children are read on the actor,
    // which owns the screen tree. The result runs from back to front, the reverse of a scene's
    // source list, and is empty when the format is not staged.
    std::vector<std::shared_ptr<ScreenObject>> children(LiveFormat format)
    {
        const auto container = engine->stageContainer(format);
        if (!container)
            return {};
        return actor->run([container] { return container->children(); }).result();
    }
    QSize screenSize(TestMixer& mixer)
    {
        // Capturing by reference works here and in the helpers below because result() blocks until
        // the lambda has run, so the captured names outlive it.
        return actor->run([&] { return mixer.mixer->screen().size(); }).result();
    }
    // Compares pointers, not contents: a new container with the same layers does not count as the
    // old one. Only direct children of the screen's root are looked at.
    bool rootHolds(TestMixer& mixer, const std::shared_ptr<ScreenObjectContainer>& container)
    {
        return actor->run([&] {
            for (const auto& child : mixer.mixer->screen().root().children())
                if (child == container)
                    return true;
            return false;
        }).result();
    }

    test::TestFeeds feeds; // outlives the engine, whose feeds refer to it
    std::shared_ptr<ScreenActor> actor;
    TestMixer primary;
    TestMixer secondary;
    // Declared last, so it is destroyed first if a test ends without reaching TearDown's reset.
    std::unique_ptr<SceneEngine> engine;
};

// Runs `task` and sets `done` when it ends. (A coroutine lambda must not
// capture: its captures die with the lambda at the first suspension.)
QCoro::Task<> markWhenDone(QCoro::Task<> task, bool* done)
{
    // The task is a by-value parameter and so lives in the coroutine's frame across suspensions.
    // `done` is only a pointer: the flag must stay alive until the task has ended, which is why
    // callers pump until it is set.
    co_await std::move(task);
    *done = true;
}

// Boxes are x, y, width and height as fractions of the canvas, so {0.5, 0, 0.5, 1} is the right
// half. Without a vertical box the source has none of its own, and the vertical format derives one
// from the horizontal box.
LiveSource made(Kind kind, const QString& name, LiveBox frame, std::optional<LiveBox> vertical = {})
{
    LiveSource source;
    source.kind = kind;
    source.name = name;
    source.frame = frame;
    source.verticalFrame = vertical;
    return source;
}

// Checks the whole path from scene to pixels. The sample points are chosen from the boxes: the
// image at {0.05, 0.05, 0.3, 0.3} covers x 16 to 112 and y 9 to 63 of the 320 × 180 canvas, so its
// halves meet at x 64, with x 30 on the left and x 100 on the right.
TEST_F(SceneEngineStageTest, ColourImageTextAndCameraAreDrawnIntoBothStages)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("halves.png"));
    ASSERT_TRUE(test::saveHalvesPicture(path));

    LiveSource background = made(Kind::color, "Background", LiveBox::fullCanvas());
    background.colorHex = QStringLiteral("#203040");
    LiveSource image = made(Kind::image, "Image", {0.05, 0.05, 0.3, 0.3}, LiveBox{0.1, 0.1, 0.8, 0.2});
    image.imageBookmark = LiveSource::bookmarkFor(path);
    // Stretching makes the picture fill its box in both formats, whatever the box's shape, so each
    // half of the picture covers exactly half the box.
    image.fit = LiveSource::Fit::stretch;
    LiveSource text = made(Kind::text, "Text", {0.6, 0.05, 0.35, 0.2}, LiveBox{0.1, 0.4, 0.8, 0.1});
    // A single space draws no glyphs, so the box shows its background colour alone and the sampled
    // pixel does not depend on a font.
    text.text = QStringLiteral(" ");
    text.textBackgroundHex = QStringLiteral("#FFFF00");
    // Past the right edge of the horizontal canvas: only its left two thirds show.
    LiveSource camera = made(Kind::camera, "Camera", {0.6, 0.5, 0.6, 0.45}, LiveBox{0, 0.6, 1, 0.3});
    camera.deviceID = QStringLiteral("usb-test");
    // Mirroring swaps the halves of the frame sent below, which tells a mirrored picture from an
    // unmirrored one.
    camera.mirrored = true;
    // Shown in the horizontal format only.
    LiveSource marker = made(Kind::color, "Marker", {0, 0.8, 0.1, 0.2});
    marker.colorHex = QStringLiteral("#FF00FF");
    marker.verticalVisible = false;

    // Sources are listed front to back. The background has to come last, or its full-canvas box
    // would cover everything else.
    show({marker, camera, text, image, background}, dual());
    ASSERT_EQ(engine->stagedFormats(), (QList<LiveFormat>{LiveFormat::horizontal, LiveFormat::vertical}));
    EXPECT_EQ(screenSize(primary), QSize(320, 180));
    EXPECT_EQ(screenSize(secondary), QSize(180, 320));

    // A 16:9 frame, green on the left and magenta on the right.
    auto frame = std::make_shared<BgraImage>(160, 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            frame->setPixel(x, y, x < 80 ? green : magenta);
    // The key joins the kind and the device id. The feed is already running here, since show()
    // returned only after the pass that started it.
    ASSERT_TRUE(feeds.send(QStringLiteral("camera:usb-test"), frame));

    // Horizontal, 320 × 180.
    EXPECT_TRUE(shows(primary, 160, 5, slate));
    EXPECT_TRUE(shows(primary, 30, 36, red));
    EXPECT_TRUE(shows(primary, 100, 36, green));
    EXPECT_TRUE(shows(primary, 248, 27, yellow));
    // The camera's box runs from x 192 to 384 on a canvas 320 wide, with its middle at 288.
    // Mirrored, magenta fills the box up to 288 and green the rest, of which only x 288 to 320 is
    // on the canvas.
    EXPECT_TRUE(shows(primary, 240, 130, magenta)) << "mirrored: the right of the frame on the left";
    EXPECT_TRUE(shows(primary, 310, 130, green)) << "the part of the box on the canvas";
    EXPECT_TRUE(shows(primary, 10, 160, magenta)) << "the marker";

    // Vertical, 180 × 320.
    EXPECT_TRUE(shows(secondary, 90, 310, slate));
    EXPECT_TRUE(shows(secondary, 40, 64, red));
    EXPECT_TRUE(shows(secondary, 140, 64, green));
    EXPECT_TRUE(shows(secondary, 90, 144, yellow));
    // Here the camera's box spans the full width, y 192 to 288, so the halves meet at x 90 and the
    // samples at 40 and 140 fall on either side.
    EXPECT_TRUE(shows(secondary, 40, 240, magenta));
    EXPECT_TRUE(shows(secondary, 140, 240, green));
    // The marker was given no vertical box, so this works out where it would be drawn if it were
    // shown; the centre of that area must show the background instead.
    const LiveBox markerBox = LiveSource::derivedVerticalFrame(marker.frame);
    EXPECT_TRUE(shows(secondary, int(markerBox.midX() * 180), int(markerBox.midY() * 320), slate))
        << "the marker is hidden in the vertical format";

    // A new frame reaches the screen through the poke alone.
    ASSERT_TRUE(feeds.send(QStringLiteral("camera:usb-test"), test::solidFrame(160, 90, red)));
    EXPECT_TRUE(shows(primary, 240, 130, red));
    EXPECT_TRUE(shows(secondary, 140, 240, red));

    // Moving a source re-places its layers without a rebuild.
    LiveSource moved = engine->activeScene().sources[3];
    moved.frame = {0.5, 0.5, 0.3, 0.3};
    engine->updateSource(moved, false);
    EXPECT_TRUE(shows(primary, 30, 36, slate));
    // The new box covers x 160 to 256 and y 90 to 144, with red up to x 208. The camera is red by
    // now too and lies in front, but its box starts at x 192, so red at x 170 can only come from
    // the image.
    EXPECT_TRUE(shows(primary, 170, 120, red));
    // One camera feed served both stages, a second frame and the move, without being made again.
    EXPECT_EQ(feeds.made(QStringLiteral("camera:usb-test")), 1);
}

// Keeps the layer pointers from the first pass and compares them after each change, so the checks
// cover both the stacking order and that a rebuild moves existing layers rather than making new
// ones.
TEST_F(SceneEngineStageTest, LayersStackFrontToBackAndAreReusedAcrossRebuilds)
{
    const LiveSource a = made(Kind::color, "A", LiveBox::fullCanvas());
    const LiveSource b = made(Kind::color, "B", LiveBox::fullCanvas());
    LiveSource c = made(Kind::color, "C", LiveBox::fullCanvas());
    c.colorHex = QStringLiteral("#00FF00");
    show({a, b, c}, single(LiveFormat::horizontal));
    const auto layerA = engine->stageLayer(LiveFormat::horizontal, a.id);
    const auto layerB = engine->stageLayer(LiveFormat::horizontal, b.id);
    const auto layerC = engine->stageLayer(LiveFormat::horizontal, c.id);
    EXPECT_EQ(children(LiveFormat::horizontal),
              (std::vector<std::shared_ptr<ScreenObject>>{layerC, layerB, layerA}));
    // A has no colour of its own set and shows the default, red 0xFD, green 0x29, blue 0x59,
    // written here in blue, green, red order.
    EXPECT_TRUE(shows(primary, 100, 100, {0x59, 0x29, 0xFD, 255})) << "A, in front";

    // Each call moves C one place towards the front: a, b, c becomes a, c, b and then c, a, b. The
    // children run back to front, so they end as B, A, C.
    engine->moveSource(c.id, -1);
    engine->moveSource(c.id, -1);
    rebuilt();
    EXPECT_EQ(children(LiveFormat::horizontal),
              (std::vector<std::shared_ptr<ScreenObject>>{layerB, layerA, layerC}));
    EXPECT_TRUE(shows(primary, 100, 100, green)) << "C, now in front";

    engine->removeSource(a.id);
    rebuilt();
    EXPECT_EQ(children(LiveFormat::horizontal), (std::vector<std::shared_ptr<ScreenObject>>{layerB, layerC}));
    EXPECT_EQ(engine->stageLayer(LiveFormat::horizontal, a.id), nullptr);
}

// Walks one engine through single vertical, the same again, dual, dual with a new size, single
// horizontal and stop, checking at each step which mixer holds which container and what is reused.
TEST_F(SceneEngineStageTest, StagesFollowTheLayout)
{
    // Without mixers only the layout is kept.
    SceneEngine bare(SceneEngine::Options{feeds.maker(), {}});
    // The focus is set to a format the layout then leaves out, so applying single horizontal has
    // to pull it back to horizontal.
    bare.setFocusFormat(LiveFormat::vertical);
    QCoro::waitFor(bare.applyLayout(single(LiveFormat::horizontal)));
    EXPECT_EQ(bare.layout(), single(LiveFormat::horizontal));
    EXPECT_EQ(bare.focusFormat(), LiveFormat::horizontal);
    EXPECT_TRUE(bare.stagedFormats().isEmpty());

    const LiveSource colour = made(Kind::color, "Colour", LiveBox::fullCanvas());
    engine->setFocusFormat(LiveFormat::vertical);
    show({colour}, single(LiveFormat::vertical));
    const auto vertical = engine->stageContainer(LiveFormat::vertical);
    EXPECT_TRUE(rootHolds(primary, vertical)) << "a single vertical stage lives on the primary mixer";
    EXPECT_EQ(screenSize(primary), QSize(180, 320));

    apply(single(LiveFormat::vertical));
    EXPECT_EQ(engine->stageContainer(LiveFormat::vertical), vertical) << "the same layout makes nothing new";

    // Going dual moves vertical from the primary to the secondary mixer. The stage is made anew
    // there rather than carried over, and the old container must leave the primary screen to make
    // room for the horizontal one. The focus stays, as vertical is still staged.
    apply(dual());
    EXPECT_EQ(engine->focusFormat(), LiveFormat::vertical);
    EXPECT_FALSE(rootHolds(primary, vertical));
    EXPECT_NE(engine->stageContainer(LiveFormat::vertical), vertical);
    EXPECT_TRUE(rootHolds(secondary, engine->stageContainer(LiveFormat::vertical)));
    const auto horizontal = engine->stageContainer(LiveFormat::horizontal);
    EXPECT_TRUE(rootHolds(primary, horizontal));

    // Sizes alone: same stages and layers, new screen sizes.
    const auto layer = engine->stageLayer(LiveFormat::horizontal, colour.id);
    StageLayout bigger = dual();
    bigger.horizontalSize = {640, 360};
    apply(bigger);
    EXPECT_EQ(engine->stageContainer(LiveFormat::horizontal), horizontal);
    EXPECT_EQ(engine->stageLayer(LiveFormat::horizontal, colour.id), layer);
    EXPECT_EQ(screenSize(primary), QSize(640, 360));

    apply(single(LiveFormat::horizontal));
    // The focus was on vertical, which this layout no longer stages, so it falls back to the
    // format that is left.
    EXPECT_EQ(engine->focusFormat(), LiveFormat::horizontal);
    EXPECT_EQ(engine->stagedFormats(), QList<LiveFormat>{LiveFormat::horizontal});
    EXPECT_FALSE(rootHolds(secondary, engine->stageContainer(LiveFormat::vertical)));

    QCoro::waitFor(engine->stop());
    EXPECT_TRUE(engine->stagedFormats().isEmpty());
    EXPECT_FALSE(rootHolds(primary, horizontal));
}

// Two layout passes asked for together (the format changed while the
// preview starts) leave one stage per format on the screens, and a stop
// right after them leaves none.
TEST_F(SceneEngineStageTest, LayoutPassesAskedForTogetherRunOneAfterTheOther)
{
    // Counts the stages on a screen. Looking for a known container would miss a second one left
    // behind by an overlapping pass, while a count of 2 shows it.
    const auto containersOn = [&](TestMixer& mixer) {
        return actor->run([&] { return mixer.mixer->screen().root().children().size(); }).result();
    };
    show({made(Kind::color, "Colour", LiveBox::fullCanvas())}, single(LiveFormat::vertical));
    // Starts the cases from empty screens, with the scene still set, so each stage counted below
    // was added by the case itself.
    QCoro::waitFor(engine->stop());
    ASSERT_EQ(containersOn(primary), 0u);

    struct Case {
        const char* what;
        StageLayout first;
        StageLayout second;
    };
    for (const Case& c : {Case{"the same layout twice", single(LiveFormat::horizontal), single(LiveFormat::horizontal)},
                          Case{"single, then dual", single(LiveFormat::horizontal), dual()},
                          Case{"dual, then single vertical", dual(), single(LiveFormat::vertical)}}) {
        SCOPED_TRACE(c.what);
        bool firstDone = false, secondDone = false;
        auto first = markWhenDone(engine->applyLayout(c.first), &firstDone);
        // Asked for before the event loop has turned, so the second request comes while the first
        // may still be suspended.
        auto second = markWhenDone(engine->applyLayout(c.second), &secondDone);
        ASSERT_TRUE(pumpUntil([&] { return firstDone && secondDone; }));
        // The later request wins, whichever layout came first.
        EXPECT_EQ(engine->layout(), c.second);
        const QList<LiveFormat> staged = engine->stagedFormats();
        EXPECT_EQ(staged.size(), c.second.isDual ? 2 : 1);
        // If the passes overlapped, each could find no stage and add its own, giving 2 here.
        EXPECT_EQ(containersOn(primary), 1u) << "no second stage on the main screen";
        EXPECT_EQ(containersOn(secondary), c.second.isDual ? 1u : 0u);
        // Vertical belongs on the secondary mixer only when both formats are staged; a single
        // format, vertical included, is on the primary.
        for (LiveFormat format : staged)
            EXPECT_TRUE(rootHolds(format == LiveFormat::vertical && c.second.isDual ? secondary : primary,
                                  engine->stageContainer(format)));
        // Empties both screens again, so a container left by one case cannot hide a failure in the
        // next.
        QCoro::waitFor(engine->stop());
    }

    // A stop asked for while both passes run: nothing stays on the screens.
    bool firstDone = false, secondDone = false, stopped = false;
    auto first = markWhenDone(engine->applyLayout(single(LiveFormat::horizontal)), &firstDone);
    auto second = markWhenDone(engine->applyLayout(dual()), &secondDone);
    auto stopping = markWhenDone(engine->stop(), &stopped);
    // Waits for all three, since the passes cut short by the stop must still end; a pass left
    // suspended would fail here.
    ASSERT_TRUE(pumpUntil([&] { return firstDone && secondDone && stopped; }));
    EXPECT_TRUE(engine->stagedFormats().isEmpty());
    EXPECT_EQ(containersOn(primary), 0u);
    EXPECT_EQ(containersOn(secondary), 0u);
}

TEST_F(SceneEngineStageTest, FeedsAreSharedByKeyAndStoppedWhenNoShownSourceNeedsThem)
{
    LiveSource first = made(Kind::camera, "Cam", LiveBox::fullCanvas());
    first.deviceID = QStringLiteral("usb-a");
    // The copy carries the id too, and layers and problems are looked up by source id, so the
    // second source needs one of its own. The device id stays the same, which is what makes the
    // two share a feed.
    LiveSource second = first;
    second.id = QUuid::createUuid();
    LiveSource display = made(Kind::display, "Display", LiveBox::fullCanvas());
    show({first, second, display}, dual());
    const QString camera = QStringLiteral("camera:usb-a");
    EXPECT_EQ(engine->feedKeys(), (QStringList{camera, QStringLiteral("display:main")}));
    // Two sources on two stages make four camera layers, all served by one capture.
    EXPECT_EQ(feeds.made(camera), 1);
    EXPECT_EQ(feeds.openCount(camera), 1);

    // Both layers of both stages show the one box.
    const auto box = engine->stageLayer(LiveFormat::horizontal, first.id);
    // Takes one source's layer on one stage and the other source's layer on the other, so equal
    // frames cover sharing across both sources and stages.
    EXPECT_EQ(actor->run([&] { return box->content().frames; }).result(),
              actor->run([&] {
                  return engine->stageLayer(LiveFormat::vertical, second.id)->content().frames;
              }).result());

    // The source must be hidden in both formats before it stops needing its feed, as either stage
    // alone would keep the camera open.
    for (const LiveFormat format : {LiveFormat::horizontal, LiveFormat::vertical})
        engine->setVisible(false, first.id, format);
    rebuilt();
    EXPECT_EQ(feeds.openCount(camera), 1) << "the other source still needs it";
    for (const LiveFormat format : {LiveFormat::horizontal, LiveFormat::vertical})
        engine->setVisible(false, second.id, format);
    rebuilt();
    EXPECT_EQ(feeds.openCount(camera), 0);
    EXPECT_EQ(engine->feedKeys(), QStringList{QStringLiteral("display:main")});
    // Hiding keeps the layer and switches its visibility off, so the pointer taken at the start
    // can still be asked.
    EXPECT_FALSE(actor->run([&] { return box->isVisible(); }).result());
}

// Covers how a failed start is reported per source, and the two ways a problem goes away: the feed
// starts at last, or the source stops needing one.
TEST_F(SceneEngineStageTest, FailedStartsBecomeProblemsUntilTheFeedRuns)
{
    const QString refusal = QStringLiteral("The user declined PERMISSION to capture.");
    LiveSource display = made(Kind::display, "Display", LiveBox::fullCanvas());
    display.displayID = 5;
    LiveSource camera = made(Kind::camera, "Cam", LiveBox::fullCanvas());
    camera.deviceID = QStringLiteral("usb-x");
    LiveSource window = made(Kind::window, "Window", LiveBox::fullCanvas());
    window.windowID = 77;
    feeds.failWith(QStringLiteral("display:5"), refusal);
    feeds.failWith(QStringLiteral("camera:usb-x"), refusal);
    feeds.failWith(QStringLiteral("window:77"), QStringLiteral("That window is gone."));
    show({display, camera, window}, dual());

    // The same refusal is reported differently by kind: for a display it becomes text that begins
    // "Screen recording is off", while the camera keeps the message as it came.
    EXPECT_EQ(engine->problems().value(display.id), SceneEngine::problemText(refusal, Kind::display));
    EXPECT_TRUE(engine->problems().value(display.id).startsWith(QStringLiteral("Screen recording is off")));
    EXPECT_EQ(engine->problems().value(camera.id), refusal);
    EXPECT_EQ(engine->problems().value(window.id), QStringLiteral("That window is gone."));
    // A feed that failed to start is not kept under its key, so a later pass can try it again.
    EXPECT_TRUE(engine->feedKeys().isEmpty());
    EXPECT_EQ(actor->run([&] {
        return engine->stageLayer(LiveFormat::horizontal, camera.id)->content().kind;
    }).result(), SourceLayer::Content::Kind::none);

    // The window's problem stays while it is hidden, and goes once it runs.
    engine->setVisible(false, window.id, LiveFormat::horizontal);
    rebuilt();
    EXPECT_TRUE(engine->problems().contains(window.id));
    // Cleared before the pass below, so that its attempt to start the window succeeds and the
    // problem is dropped.
    feeds.clearFailure(QStringLiteral("window:77"));
    engine->setVisible(true, window.id, LiveFormat::horizontal);
    rebuilt();
    EXPECT_FALSE(engine->problems().contains(window.id));
    EXPECT_EQ(feeds.openCount(QStringLiteral("window:77")), 1);

    // A source that needs no feed has no problem.
    LiveSource plain = engine->activeScene().sources[1];
    plain.kind = Kind::color;
    engine->updateSource(plain, true);
    rebuilt();
    EXPECT_FALSE(engine->problems().contains(camera.id));
}

TEST_F(SceneEngineStageTest, ARebuildWaitsForThePassBeforeIt)
{
    LiveSource first = made(Kind::camera, "First", LiveBox::fullCanvas());
    first.deviceID = QStringLiteral("first");
    LiveSource second = made(Kind::camera, "Second", LiveBox::fullCanvas());
    second.deviceID = QStringLiteral("second");
    SceneCollection collection;
    collection.scenes = {LiveScene{QUuid::createUuid(), QStringLiteral("One"), {first}},
                         LiveScene{QUuid::createUuid(), QStringLiteral("Two"), {second}}};
    collection.activeSceneID = collection.scenes[0].id;
    engine->setCollection(collection);

    // Held feeds do not finish starting, so the first pass stays suspended at its camera until
    // release().
    feeds.hold();
    bool applied = false;
    auto applying = markWhenDone(engine->applyLayout(single(LiveFormat::horizontal)), &applied);
    ASSERT_TRUE(pumpUntil([&] { return feeds.made(QStringLiteral("camera:first")) == 1; }));
    engine->activateScene(collection.scenes[1].id);
    // This wait is expected to run its full 500 ms: the loop keeps turning, so a second pass that
    // did not queue would have time to start its camera.
    const bool overlapped = pumpUntil([&] { return feeds.made(QStringLiteral("camera:second")) > 0; }, 500);
    EXPECT_FALSE(overlapped) << "the second pass began while the first waited for its feed";
    feeds.release();
    ASSERT_TRUE(pumpUntil([&] { return applied; }));
    // The pass for the second scene was asked for by activateScene and may still be waiting; this
    // one queues behind it, so both are over when the keys are checked.
    rebuilt();
    EXPECT_EQ(engine->feedKeys(), QStringList{QStringLiteral("camera:second")});
    EXPECT_EQ(feeds.openCount(QStringLiteral("camera:first")), 0);
    EXPECT_EQ(feeds.openCount(QStringLiteral("camera:second")), 1);
}

TEST_F(SceneEngineStageTest, AStopDuringAPassLeavesNoFeedRunning)
{
    LiveSource first = made(Kind::camera, "First", LiveBox::fullCanvas());
    first.deviceID = QStringLiteral("first");
    LiveSource second = made(Kind::display, "Second", LiveBox::fullCanvas());
    // The stage is built with an empty scene first, so the feeds are started by the rebuilds that
    // addSource asks for and not by the layout pass.
    show({}, single(LiveFormat::horizontal));
    engine->addSource(first, false);
    engine->addSource(second, true);

    // Held before the event loop turns again, so the pass catches on the camera's start. The
    // display is then still to be started when the stop arrives.
    feeds.hold();
    ASSERT_TRUE(pumpUntil([&] { return feeds.made(QStringLiteral("camera:first")) == 1; }));
    bool stopped = false;
    auto stopping = markWhenDone(engine->stop(), &stopped);
    // Lets the stop get under way while the camera is still held, so the release finds a pass that
    // has already been overtaken.
    QCoreApplication::processEvents();
    feeds.release();
    ASSERT_TRUE(pumpUntil([&] { return stopped; }));
    // A rebuild asked for after the stop must not bring feeds or stages back.
    rebuilt();
    EXPECT_EQ(feeds.openCount(), 0);
    EXPECT_EQ(feeds.made(QStringLiteral("display:main")), 0) << "the pass gave up at the stop";
    EXPECT_TRUE(engine->feedKeys().isEmpty());
    EXPECT_TRUE(engine->stagedFormats().isEmpty());
}

// The source list is front to back, so face effects apply to cameras later in the list and not to
// earlier ones, and only in a format where the face effects source is shown.
TEST_F(SceneEngineStageTest, CamerasBelowAShownFaceEffectsSourceGetTheEffect)
{
    class Invert : public VideoEffect {
    public:
        QImage apply(const QImage& frame) override
        {
            // Works on a converted copy, so the frame shared by the two cameras is left as it was.
            // Inverting an RGB32 image turns red (255, 0, 0) into cyan (0, 255, 255).
            QImage inverted = frame.convertToFormat(QImage::Format_RGB32);
            inverted.invertPixels();
            return inverted;
        }
    };
    auto effect = std::make_shared<Invert>();
    engine->setBeautyEffect(effect);
    LiveSource above = made(Kind::camera, "Above", {0, 0, 0.5, 1});
    LiveSource face = made(Kind::faceEffects, "Face effects", LiveBox::fullCanvas());
    face.verticalVisible = false;
    LiveSource below = made(Kind::camera, "Below", {0.5, 0, 0.5, 1});
    show({above, face, below}, dual());
    const auto effectOf = [&](LiveFormat format, const QUuid& id) {
        return actor->run([&] { return engine->stageLayer(format, id)->effect(); }).result();
    };
    EXPECT_EQ(effectOf(LiveFormat::horizontal, below.id), effect);
    EXPECT_EQ(effectOf(LiveFormat::horizontal, above.id), nullptr);
    EXPECT_EQ(effectOf(LiveFormat::vertical, below.id), nullptr) << "the face effects are hidden there";
    // The face effects source has a layer but draws nothing itself, though it is shown in this
    // format and covers the whole canvas.
    EXPECT_FALSE(actor->run([&] { return engine->stageLayer(LiveFormat::horizontal, face.id)->isVisible(); }).result());

    // Neither camera names a device, so both use the one default feed and this single frame
    // reaches both. The layer with the effect covers x 160 to 320 and the other x 0 to 160, and
    // each is sampled at its centre.
    ASSERT_TRUE(feeds.send(QStringLiteral("camera:default"), test::solidFrame(32, 18, red)));
    EXPECT_TRUE(shows(primary, 240, 90, {255, 255, 0, 255})) << "red inverted is cyan";
    EXPECT_TRUE(shows(primary, 80, 90, red));
}

TEST_F(SceneEngineStageTest, TheSizingWaitReshapesANewWindowOnceItsFramesArrive)
{
    show({}, single(LiveFormat::horizontal));
    engine->addWindowSource({900, QStringLiteral("List"), QStringLiteral("Notes")});
    const QUuid id = engine->activeScene().sources.last().id;
    // The box is sized on the canvas of the format it was added in, the one
    // whose box it writes, though the user moved to the other meanwhile.
    engine->setFocusFormat(LiveFormat::vertical);
    ASSERT_TRUE(pumpUntil([&] { return feeds.openCount(QStringLiteral("window:900")) == 1; }));
    ASSERT_TRUE(feeds.send(QStringLiteral("window:900"), test::solidFrame(1000, 1000, green)));
    // The wait is for the box to shrink: a width below 0.5 shows that the reshaping has been
    // written to the scene.
    ASSERT_TRUE(pumpUntil([&] { return engine->activeScene().sources.last().frame.width < 0.5; }));
    const LiveBox box = engine->activeScene().sources.last().frame;
    EXPECT_EQ(engine->activeScene().sources.last().id, id);
    // The window is square, so the box must be square in pixels: 0.45 × 320 and 0.8 × 180 are both
    // 144. Measured on the vertical canvas the same box would be 81 × 256, which is how a sizing
    // on the wrong format would show.
    EXPECT_NEAR(box.width, 0.45, 1e-9);
    EXPECT_NEAR(box.height, 0.8, 1e-9);
    EXPECT_NEAR(box.midX(), 0.5, 1e-9);
    EXPECT_NEAR(box.midY(), 0.5, 1e-9);
    EXPECT_EQ(engine->activeScene().sources.last().verticalFrame, std::nullopt);

    // Removed before its feed gives a frame: the wait ends without writing.
    engine->addWindowSource({901, QStringLiteral("Gone"), QString()});
    const LiveSource gone = engine->activeScene().sources.last();
    engine->removeSource(gone.id);
    // Taken after the removal, so any later write by the sizing wait, even one that puts the
    // source back, makes the comparison fail.
    const SceneCollection after = engine->collection();
    // Sleeping two pauses makes the wait's next look due, and processEvents then lets it run
    // before the comparison.
    QThread::msleep(2 * SceneEngine::sizingPauseMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->collection(), after);
}

// Builds a received message; a positive `secondsAgo` moves its time of arrival into the past.
ChatMessage chatLine(const QString& text, int secondsAgo = 0)
{
    ChatMessage message = ChatMessage::received(StreamDestination::Platform::twitch, QStringLiteral("viewer"), text);
    message.receivedAt = message.receivedAt.addSecs(-secondsAgo);
    return message;
}

TEST_F(SceneEngineStageTest, ChatSourcesShowTheChatAtTheirBoxSizeOnEachStage)
{
    LiveSource background = made(Kind::color, "Background", LiveBox::fullCanvas());
    background.colorHex = QStringLiteral("#203040");
    const LiveSource chat = LiveSource::chatSource(0.06, 0.58, 1.0);
    LiveSource huge = LiveSource::chatSource(0, 0, 1);
    // Runs from 5 canvases before the origin to 15 past it on each axis, 6400 × 3600 pixels in
    // all. Drawing it whole would be wasteful, so the picture is expected to be cut to the canvas.
    huge.frame = {-5, -5, 20, 20}; // far larger than the canvas, in the horizontal format only
    huge.verticalVisible = false;
    LiveSource sliver = LiveSource::chatSource(0.1, 0.1, 1);
    sliver.frame.height = 1.0 / 360; // half a pixel high
    show({sliver, huge, chat, background}, dual());
    ChatWidgetStyle style;
    // With the effect off nothing fades with time, so no ticker is needed and a picture changes
    // only when the chat, the style or the box does.
    style.disappearEffect = false;
    engine->setChat({chatLine("hello"), chatLine("first time here"), chatLine("hi all")}, style);
    EXPECT_FALSE(engine->isChatTickerRunning());

    const auto pictureOf = [&](LiveFormat format, const QUuid& id) {
        return actor->run([&] { return engine->stageLayer(format, id)->content(); }).result();
    };
    // Chat pictures arrive through the event loop after setChat has returned, so the first one has
    // to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return !pictureOf(LiveFormat::horizontal, chat.id).image.isNull(); }));
    for (const LiveFormat format : {LiveFormat::horizontal, LiveFormat::vertical}) {
        const QSizeF canvas = dual().canvas(format);
        const LiveBox box = chat.box(format);
        // Edges are rounded outwards to whole pixels: on the 320 × 180 canvas the left edge 0.06 ×
        // 320 = 19.2 becomes 19 and the top 0.58 × 180 = 104.4 becomes 104. The picture has to
        // have the rounded size, not the exact one.
        const QRectF pixels = *SourceLayer::roundedOutwards(
            {box.x * canvas.width(), box.y * canvas.height(), box.width * canvas.width(), box.height * canvas.height()});
        ASSERT_TRUE(pumpUntil([&] { return pictureOf(format, chat.id).image.size() == pixels.size().toSize(); }))
            << "one picture per stage at its own size";
    }
    const SourceLayer::Content wide = pictureOf(LiveFormat::horizontal, huge.id);
    EXPECT_EQ(wide.image.size(), QSize(320, 180)) << "only the part on the canvas is drawn";
    // A box 1/360 of the canvas high is 0.5 pixels here, and it still gives a picture rather than
    // a null one.
    EXPECT_EQ(pictureOf(LiveFormat::horizontal, sliver.id).image.size(), QSize(2, 2));

    // The newest message's box sits at the bottom of the chat source's box.
    engine->removeSource(huge.id);
    rebuilt();
    // Scans the chat's area, from the rounded corner at (19, 104), for any pixel that is not the
    // background. Pixels without a frame are passed over, so a missing frame counts as nothing
    // drawn.
    const auto drawnInChat = [&] {
        for (int y = 104; y < 159; ++y)
            for (int x = 19; x < 224; ++x)
                if (const auto pixel = primary.output->lastFramePixel(x, y); pixel && !close(*pixel, slate))
                    return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(drawnInChat));
    engine->setChat({}, style);
    EXPECT_TRUE(pumpUntil([&] { return !drawnInChat(); })) << "an empty chat draws nothing";

    // Moving the chat source draws it again at its new size.
    LiveSource moved = engine->activeScene().sources[1];
    ASSERT_EQ(moved.id, chat.id);
    moved.frame = {0, 0, 0.5, 0.5};
    engine->updateSource(moved, false);
    EXPECT_TRUE(pumpUntil([&] { return pictureOf(LiveFormat::horizontal, chat.id).image.size() == QSize(160, 90); }));
}

TEST_F(SceneEngineStageTest, ChatPicturesAreDrawnOffTheMainThreadAndTheNewestIsShown)
{
    // A chat over the whole of a large canvas, many times over: each draw
    // costs far more than a turn of the event loop.
    const LiveSource chat = LiveSource::chatSource(0, 0, 1);
    LiveSource whole = chat;
    whole.frame = LiveBox::fullCanvas();
    const StageLayout large{LiveFormat::horizontal, false, {1920, 1080}, {1080, 1920}};
    show({whole}, large);
    ChatWidgetStyle style;
    // Keeps the picture independent of time, so the reference drawn later in the test can match it
    // pixel for pixel.
    style.disappearEffect = false;
    style.visibleLines = 40;
    const auto pictureOf = [&] {
        return actor->run([&] { return engine->stageLayer(LiveFormat::horizontal, whole.id)->content(); }).result();
    };
    const auto lines = [](const QString& word, int count) {
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages.append(chatLine(QStringLiteral("%1 %2 ").arg(word).arg(i).repeated(8)));
        return messages;
    };

    const QImage before = pictureOf().image;
    QList<ChatMessage> newest;
    // The event loop does not turn between the three calls, so the draws for "first" and "second"
    // are out of date before any result can be handed over.
    for (const QString& word : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}) {
        newest = lines(word, 40);
        engine->setChat(newest, style);
        // Asking returned before anything was handed over: the picture is
        // drawn elsewhere and arrives through the event loop.
        EXPECT_EQ(pictureOf().image, before) << "the chat was drawn while setChat ran";
    }

    // What arrives is the newest chat, drawn as the chat widget draws it.
    const QImage expected = ChatWidgetScreenObject::renderImage(newest, style, QSizeF(1920, 1080));
    // A null reference would equal an empty layer's picture and let the next check pass without
    // anything drawn.
    ASSERT_FALSE(expected.isNull());
    EXPECT_TRUE(pumpUntil([&] { return pictureOf().image == expected; }))
        << "the newest chat is shown at the box's size";
    // Nothing older replaces it afterwards.
    EXPECT_FALSE(pumpUntil([&] { return pictureOf().image != expected; }, 300));

    // An engine dropped while it draws leaves the draw to end on its own.
    engine->setChat(lines(QStringLiteral("last"), 40), style);
    // The draw may still be running in the thread pool when the engine goes. Waiting for the pool
    // lets it end, and processEvents then delivers whatever it posted, which must not reach into
    // the engine that is gone.
    QCoro::waitFor(engine->stop());
    engine.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // TearDown stops the engine through this pointer, so it needs one to work on; this one has no
    // mixers and no scene shown.
    engine = std::make_unique<SceneEngine>(SceneEngine::Options{feeds.maker(), {}});
}

} // namespace
} // namespace olvo
