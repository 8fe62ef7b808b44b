// Display and window sources of a Wayland session through the scene engine
// and two real mixers: the desktop's portal (the tests' own, on the test
// services' session bus) shares a PipeWire screen with known pixels, which
// must reach the mixer's output; the restore token the portal gives is kept
// with the source and handed back when the program opens the scene again;
// a refused or cancelled picker, a missing portal and a share that ends
// each leave the source a sentence; a screen whose pictures can't be read
// leaves one until they can again; a token that is no plain one is never
// stored.
#include "streaming/scenes/SceneEngine.h"

#include "streaming/scenes/SceneEngineTestSupport.h"
#include "streaming/scenes/ScreenCatalog.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/ScreenActor.h"
#include "support/screencast/FakeScreenCastPortal.h"
#include "support/screencast/HostileScreenCastPortal.h"
#include "support/screencast/TestScreenProducer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace olvo {
namespace {

using test::FakeScreenCastPortal;
using test::RecordingOutput;
using test::TestScreenProducer;
using Step = FakeScreenCastPortal::Step;

constexpr Bgra teal {160, 128, 0, 255};

using test::pumpUntil;

bool near(std::optional<Bgra> a, Bgra b)
{
    return a && std::abs(a->r - b.r) <= 3 && std::abs(a->g - b.g) <= 3 && std::abs(a->b - b.b) <= 3;
}

class SharedScreenSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::freshSceneSettings();
        // A Wayland session: screens are shared by the desktop.
        qputenv("XDG_SESSION_TYPE", "wayland");
        actor = std::make_shared<ScreenActor>();
        for (auto* made : {&primary, &secondary}) {
            MediaMixer::Options options;
            options.screenActor = actor;
            *made = std::make_shared<MediaMixer>(options);
            (*made)->setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
            (*made)->start();
        }
        primary->addOutput(output);
        picture.fill(teal);
        screen.show(picture);
    }

    void TearDown() override
    {
        if (engine)
            QCoro::waitFor(engine->stop());
        engine.reset();
        primary->stop();
        secondary->stop();
        qunsetenv("XDG_SESSION_TYPE");
    }

    // Opens the stored scenes in a new engine (as the program does when it
    // starts) and shows them on the mixers.
    void open()
    {
        if (engine)
            QCoro::waitFor(engine->stop());
        engine = std::make_unique<SceneEngine>();
        engine->setMixers(primary, secondary);
        QCoro::waitFor(engine->applyLayout({LiveFormat::horizontal, false, {320, 180}, {180, 320}}));
    }

    const LiveSource& onlySource() const { return engine->activeScene().sources.front(); }

    // Opens the scenes with one display source: true once the shared
    // picture is on air.
    bool showDisplay();

    // The sentence of the only source, within 5 s.
    QString problem()
    {
        pumpUntil([&] { return engine->problems().contains(onlySource().id); });
        return engine->problems().value(onlySource().id);
    }

    std::shared_ptr<ScreenActor> actor;
    std::shared_ptr<MediaMixer> primary;
    std::shared_ptr<MediaMixer> secondary;
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    std::unique_ptr<SceneEngine> engine;
    TestScreenProducer screen {{SharedPixelFormat::bgrx, 64, 36, 0, std::nullopt}};
    BgraImage picture {64, 36};
};

// The engine adds its first source to the default scene's camera; only the
// display is kept.
void keepOnly(SceneEngine& engine, const LiveSource& source)
{
    SceneCollection collection = engine.collection();
    collection.scenes[0].sources = {source};
    engine.setCollection(collection);
}

LiveSource displaySource()
{
    LiveSource source;
    source.kind = LiveSource::Kind::display;
    source.name = QStringLiteral("Display");
    return source;
}

bool SharedScreenSourceTest::showDisplay()
{
    open();
    keepOnly(*engine, displaySource());
    QCoro::waitFor(engine->rebuild());
    return pumpUntil([&] { return near(output->lastFramePixel(160, 90), teal); });
}

TEST_F(SharedScreenSourceTest, DisplayShowsTheSharedScreenAndNeedNotBeChosenAgain)
{
    FakeScreenCastPortal portal;
    portal.shareNode(screen.nodeId());
    open();
    keepOnly(*engine, displaySource());
    QCoro::waitFor(engine->rebuild());
    EXPECT_TRUE(pumpUntil([&] { return near(output->lastFramePixel(160, 90), teal); })) << "the shared picture is not on air";
    EXPECT_FALSE(engine->problems().contains(onlySource().id));
    EXPECT_EQ(portal.lastSelection().value(QStringLiteral("types")).toUInt(), 1u);
    EXPECT_EQ(onlySource().restoreToken, QStringLiteral("restore-1"));

    // The program opens again: the stored token goes back to the desktop.
    open();
    EXPECT_EQ(portal.lastSelection().value(QStringLiteral("restore_token")).toString(), QStringLiteral("restore-1"));
    EXPECT_EQ(onlySource().restoreToken, QStringLiteral("restore-2"));
    EXPECT_TRUE(pumpUntil([&] { return near(output->lastFramePixel(160, 90), teal); }));
}

TEST_F(SharedScreenSourceTest, WindowSourceOfTheDesktopsPickerAsksForAWindow)
{
    FakeScreenCastPortal portal;
    portal.shareNode(screen.nodeId());
    open();
    keepOnly(*engine, displaySource());
    engine->removeSource(onlySource().id);
    engine->addWindowSource(ScreenCatalog::desktopPickedWindow());
    QCoro::waitFor(engine->rebuild());
    EXPECT_EQ(onlySource().name, QStringLiteral("Shared window"));
    EXPECT_EQ(portal.lastSelection().value(QStringLiteral("types")).toUInt(), 2u);
    EXPECT_TRUE(pumpUntil([&] { return near(output->lastFramePixel(160, 90), teal); }));
}

TEST_F(SharedScreenSourceTest, RefusedCancelledOrMissingSharingLeavesASentence)
{
    struct Case {
        std::optional<Step> step; // none: no portal at all
        unsigned code;
        QString expected;
    };
    const Case cases[] = {
        {Step::start, 2,
         QStringLiteral("Screen recording is off for Olvo Studio — allow it in your desktop's Settings › Privacy › Screen Sharing.")},
        {Step::selectSources, 1,
         QStringLiteral("Sharing was cancelled in the desktop's picker — show the source again to pick what to share")},
        {std::nullopt, 0, QStringLiteral("The screen can't be read: this desktop offers no screen-sharing portal")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        std::optional<FakeScreenCastPortal> portal;
        if (c.step) {
            portal.emplace();
            portal->shareNode(screen.nodeId());
            portal->answer(*c.step, c.code);
        }
        open();
        keepOnly(*engine, displaySource());
        QCoro::waitFor(engine->rebuild());
        EXPECT_TRUE(problem().startsWith(c.expected)) << problem().toStdString();
        QCoro::waitFor(engine->stop());
        engine.reset();
    }
}

TEST_F(SharedScreenSourceTest, SharingThatEndsLeavesASentenceAndDoesNotAskAgain)
{
    FakeScreenCastPortal portal;
    portal.shareNode(screen.nodeId());
    ASSERT_TRUE(showDisplay());
    screen.end();
    EXPECT_EQ(problem(), QStringLiteral("The desktop stopped sharing this display or window — show the source again to share it anew"));
    // Another rebuild neither clears the sentence nor opens the picker again.
    QCoro::waitFor(engine->rebuild());
    EXPECT_TRUE(engine->problems().contains(onlySource().id));
    EXPECT_EQ(portal.sessionsStarted(), 1);
    // Hidden and shown again, the source asks anew.
    engine->setVisible(false, onlySource().id, LiveFormat::horizontal);
    QCoro::waitFor(engine->rebuild());
    engine->setVisible(true, onlySource().id, LiveFormat::horizontal);
    QCoro::waitFor(engine->rebuild());
    EXPECT_GE(portal.sessionsStarted(), 2);
}

TEST_F(SharedScreenSourceTest, PicturesThatCannotBeReadLeaveASentenceUntilTheyCanAgain)
{
    FakeScreenCastPortal portal;
    portal.shareNode(screen.nodeId());
    ASSERT_TRUE(showDisplay());
    screen.misbehave(TestScreenProducer::Fault::shortStride);
    EXPECT_TRUE(pumpUntil([&] { return engine->problems().contains(onlySource().id); }, 10000)) << "nothing was said";
    EXPECT_TRUE(engine->problems().value(onlySource().id).contains(QLatin1String("rows are shorter")))
        << engine->problems().value(onlySource().id).toStdString();
    screen.misbehave(TestScreenProducer::Fault::none);
    EXPECT_TRUE(pumpUntil([&] { return !engine->problems().contains(onlySource().id); })) << "the sentence stayed";
}

TEST_F(SharedScreenSourceTest, ARestoreTokenThatIsNoPlainOneIsNeitherStoredNorSentBack)
{
    test::HostileScreenCastPortal portal;
    portal.shareNode(screen.nodeId());
    for (const QString& token : {test::HostileScreenCastPortal::longUglyText(), QStringLiteral("abc\x1b[2J\r\n")}) {
        SCOPED_TRACE(token.left(20).toStdString());
        portal.misbehave(QString(), test::HostileScreenCastPortal::Misdeed::tokenOfText, token);
        ASSERT_TRUE(showDisplay());
        EXPECT_FALSE(onlySource().restoreToken.has_value());
    }
    // One stored by an earlier version is dropped when the scenes are read.
    LiveSource stored = displaySource();
    stored.restoreToken = test::HostileScreenCastPortal::longUglyText();
    const std::optional<LiveSource> read = LiveSource::fromJson(stored.toJson());
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->restoreToken.has_value());
}

} // namespace
} // namespace olvo
