// The source properties sheet's edits reaching the program output: the
// sheet writes through a scene engine whose stages sit on two real mixers
// (OpenGL ES through Mesa), and the mixers' output is read back at the
// pixels each edit must change. Capture feeds are driven by the test.
#include "live/sheets/SourcePropertiesSheet.h"
#include "live/sheets/SceneCanvasInteraction.h"

#include "streaming/scenes/SceneEngineTestSupport.h"
#include "live/sheets/SourceSheetFixture.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/ScreenActor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;

// The channels are in the order blue, green, red, alpha, so red has its 255 in the third place.
constexpr Bgra black {0, 0, 0, 255};
constexpr Bgra green {0, 255, 0, 255};
constexpr Bgra magenta {255, 0, 255, 255};
constexpr Bgra red {0, 0, 255, 255};
constexpr Bgra slate {0x40, 0x30, 0x20, 255}; // "#203040"

// Allows 3 steps per channel for rounding while drawing and blending, and ignores alpha. The
// colours used in these tests lie much further apart than that.
bool near(Bgra a, Bgra b)
{
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// A frame whose left half is `left` and right half `right`.
std::shared_ptr<const BgraImage> halvesFrame(Bgra left, Bgra right)
{
    // 64 × 36 has the same 16:9 shape as the 320 × 180 stage, so stretching does not distort it
    // and the halves meet at x = 160 on the program.
    auto frame = std::make_shared<BgraImage>(64, 36);
    for (int y = 0; y < frame->height(); ++y)
        for (int x = 0; x < frame->width(); ++x)
            frame->setPixel(x, y, x < frame->width() / 2 ? left : right);
    return frame;
}

// Joins the sheet fixture to an engine with two running mixers. Edits made through the sheet's
// controls go to the engine, which rebuilds its stage, and the tests look at the pixels the
// primary mixer delivers to `output`.
class SourcePropertiesOutputTest : public ::testing::Test, protected test::SourceSheetFixture {
protected:
    void SetUp() override
    {
        test::freshSheetSettings();
        test::studioLook();
        actor = std::make_shared<ScreenActor>();
        // Both mixers get the same offscreen settings and share one screen actor. They are started
        // here so that they already run when the engine receives them.
        for (std::shared_ptr<MediaMixer>* made : {&primary, &secondary}) {
            MediaMixer::Options options;
            options.screenActor = actor;
            *made = std::make_shared<MediaMixer>(options);
            (*made)->setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
            (*made)->start();
        }
        primary->addOutput(output);
        // makeServices() creates the engine, with the test's feeds in place of real captures, so
        // setMixers() can only come after it.
        makeServices(SceneEngine::Options {feeds.maker(), {}});
        engine->setMixers(primary, secondary);
    }

    // The order matters. The sheet goes first because it writes to the engine, then the engine is
    // stopped and destroyed while the mixers its stages sit on are still running, and only then do
    // the mixers stop.
    void TearDown() override
    {
        sheet.reset();
        QCoro::waitFor(engine->stop());
        engine.reset();
        primary->stop();
        secondary->stop();
    }

    // Shows `sources` on a 320 × 180 horizontal stage and opens the sheet of
    // the first.
    void showAndOpen(const QList<LiveSource>& sources)
    {
        showScene(sources);
        // Waiting for the layout means the stage exists before the sheet opens and before a test
        // looks for pixels.
        QCoro::waitFor(engine->applyLayout({LiveFormat::horizontal, false, {320, 180}, {180, 320}}));
        sheet = openSheet(sources.first().id);
    }

    // Whether the program output shows `expected` at (x, y) within 5 s,
    // running the event loop (the engine rebuilds in tasks) meanwhile;
    // `feed` is sent to the capture of `key` while waiting.
    ::testing::AssertionResult shows(int x, int y, Bgra expected, const QString& key = {},
                                     std::shared_ptr<const BgraImage> feed = {})
    {
        std::optional<Bgra> seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            // The frame is sent again on each pass because the capture may not be open yet:
            // choosing a device opens it in a later engine task, and a single early frame could be
            // lost.
            if (feed)
                feeds.send(key, feed);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            seen = output->lastFramePixel(x, y);
            // The first matching frame is enough. A check therefore proves an edit only if the
            // pixel had another colour before, which is why the tests often look at the old colour
            // first.
            if (seen && near(*seen, expected))
                return ::testing::AssertionSuccess();
            QThread::msleep(5);
        }
        ::testing::AssertionResult failure = ::testing::AssertionFailure() << "at " << x << "," << y << " ";
        // The casts print the channels as numbers; bytes would come out as characters. "No frame"
        // is kept apart from a wrong colour, since it points to the mixer or stage and not to the
        // edit.
        if (seen)
            failure << "(r " << int(seen->r) << ", g " << int(seen->g) << ", b " << int(seen->b) << ")";
        else
            failure << "no frame";
        return failure;
    }

    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. A
    // missing control therefore returns null after recording its name.
    template <typename T>
    T* child(const char* name)
    {
        T* found = sheet->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // Changing the index in code does not emit activated(), which Qt sends only for a user's
    // choice, so it is emitted by hand to take the same path as a click.
    void pick(const char* picker, int index)
    {
        auto* combo = child<QComboBox>(picker);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // A full-canvas magenta source, placed last and so behind the others. Magenta on the program
    // means that the source in front draws nothing at that pixel.
    static LiveSource backdrop()
    {
        LiveSource background = test::sheetSource(QStringLiteral("Backdrop"), LiveBox::fullCanvas(), Kind::color);
        background.colorHex = QStringLiteral("#FF00FF");
        return background;
    }

    test::TestFeeds feeds; // outlives the engine, whose feeds refer to it
    std::shared_ptr<ScreenActor> actor;
    std::shared_ptr<MediaMixer> primary;
    std::shared_ptr<MediaMixer> secondary;
    std::shared_ptr<test::RecordingOutput> output = std::make_shared<test::RecordingOutput>();
    std::unique_ptr<SourcePropertiesSheet> sheet;
};

// A camera that cannot start draws nothing: a click on the canvas where it
// lies reaches the source under it, and its card says why.
TEST_F(SourcePropertiesOutputTest, ACameraThatDrawsNothingDoesNotTakeTheClicksOfTheSourcesUnderIt)
{
    const QString unplugged = QStringLiteral("The camera was disconnected.");
    // The failure has to be set before the layout is applied, because that is when the engine
    // opens the camera's feed.
    feeds.failWith(QStringLiteral("camera:usb-gone"), unplugged);
    LiveSource camera = test::sheetSource(QStringLiteral("Camera"), LiveBox::fullCanvas(), Kind::camera);
    camera.deviceID = QStringLiteral("usb-gone");
    const LiveSource colour = test::sheetSource(QStringLiteral("Colour"), {0.25, 0.25, 0.5, 0.5}, Kind::color);
    showScene({camera, colour}); // the camera in front
    QCoro::waitFor(engine->applyLayout({LiveFormat::horizontal, false, {320, 180}, {180, 320}}));
    // Makes sure the camera has really failed before the hit tests. With a working camera in
    // front, the clicks below would rightly go to it.
    ASSERT_EQ(engine->problems().value(camera.id), unplugged);

    SceneCanvasInteraction canvas(*engine, LiveFormat::horizontal, [](const QUuid&) {});
    // The canvas has the stage's size, so editor points and program pixels agree: the colour
    // source covers 80–240 by 45–135, which contains (160, 90) but not (10, 10).
    canvas.setSize({320, 180});
    const std::optional<LiveSource> middle = canvas.sourceAt({160, 90});
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->id, colour.id);
    EXPECT_FALSE(canvas.sourceAt({10, 10})) << "where only the silent camera lies, nothing is hit";

    // Once it starts, it is hit again.
    feeds.clearFailure(QStringLiteral("camera:usb-gone"));
    // Clearing the failure alone changes nothing in the engine; the rebuild makes it open the feed
    // again and drop the problem.
    QCoro::waitFor(engine->rebuild());
    ASSERT_FALSE(engine->problems().contains(camera.id));
    EXPECT_EQ(canvas.sourceAt({160, 90})->id, camera.id);
}

TEST_F(SourcePropertiesOutputTest, ColourVisibilityCornersAndBoxShowOnTheProgram)
{
    LiveSource panel = test::sheetSource(QStringLiteral("Panel"), {0.25, 0.25, 0.5, 0.5}, Kind::color);
    panel.colorHex = QStringLiteral("#203040");
    showAndOpen({panel, backdrop()});
    EXPECT_TRUE(shows(160, 90, slate));
    EXPECT_TRUE(shows(20, 20, magenta));

    // The fixture answers the colour button with `colour`, so it has to be set before the click.
    colour = QColor(0, 255, 0);
    child<QPushButton>("colourWell")->click();
    EXPECT_TRUE(shows(160, 90, green));

    sheet->positionButtons()[1]->click(); // Fill canvas
    EXPECT_TRUE(shows(20, 20, green));
    // Seen green before the corners are rounded, so the magenta that follows at the same pixel can
    // only come from the cut corner.
    EXPECT_TRUE(shows(1, 1, green));
    sheet->cornerSlider()->setValue(sheet->cornerSlider()->maximum()); // 20 px on this canvas
    // With a radius of 20 px the arc's centre is at (20, 20). The pixel (1, 1) is about 26.9 px
    // from it, so it lies outside the curve and shows the backdrop.
    EXPECT_TRUE(shows(1, 1, magenta));
    EXPECT_TRUE(shows(160, 90, green));

    sheet->visibilityToggles()[0]->click();
    EXPECT_TRUE(shows(160, 90, magenta));
}

TEST_F(SourcePropertiesOutputTest, TheTextsBoxColourShowsOnTheProgram)
{
    LiveSource text = test::sheetSource(QStringLiteral("Caption"), {0.25, 0.25, 0.5, 0.5}, Kind::text);
    // A single space draws no glyphs, so the colour at the middle is that of the text's box alone.
    text.text = QStringLiteral(" ");
    text.textBackgroundHex = QStringLiteral("#000000");
    showAndOpen({text, backdrop()});
    EXPECT_TRUE(shows(160, 90, black));

    colour = QColor(0, 255, 0);
    child<QPushButton>("boxColour")->click();
    EXPECT_TRUE(shows(160, 90, green));
    child<QCheckBox>("boxToggle")->click();
    EXPECT_TRUE(shows(160, 90, magenta)) << "without its box a blank text shows nothing";
}

TEST_F(SourcePropertiesOutputTest, AChosenImageShowsOnTheProgram)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("halves.png"));
    ASSERT_TRUE(test::saveHalvesPicture(path));
    LiveSource image = test::sheetSource(QStringLiteral("Poster"), LiveBox::fullCanvas(), Kind::image);
    image.fit = LiveSource::Fit::stretch;
    showAndOpen({image, backdrop()});
    EXPECT_TRUE(shows(80, 90, magenta)) << "no image yet";

    imageFile = path;
    child<QPushButton>("chooseImage")->click();
    // The picture is stretched over the canvas, so x = 80 falls in its left half and x = 240 in
    // its right one.
    EXPECT_TRUE(shows(80, 90, red));
    EXPECT_TRUE(shows(240, 90, green));

    // A 2:1 picture 320 px wide is 160 px high, which leaves bars of 10 px above and below. Row 4
    // is in the upper bar, and (100, 90) is still in the picture's left half.
    sheet->fitButtons()[1]->click(); // Fit: the 2:1 picture letterboxed in 16:9
    EXPECT_TRUE(shows(160, 4, magenta));
    EXPECT_TRUE(shows(100, 90, red));
}

TEST_F(SourcePropertiesOutputTest, AChosenCameraAndItsMirrorShowOnTheProgram)
{
    cameras->devices = {{QStringLiteral("usb-a"), QStringLiteral("Desk camera"), QStringLiteral("/dev/video0")},
                        {QStringLiteral("usb-b"), QStringLiteral("Room camera"), QStringLiteral("/dev/video2")}};
    LiveSource camera = test::sheetSource(QStringLiteral("Camera"), LiveBox::fullCanvas(), Kind::camera);
    camera.deviceID = QStringLiteral("usb-a");
    camera.fit = LiveSource::Fit::stretch;
    showAndOpen({camera});
    const auto frame = halvesFrame(red, green);
    EXPECT_TRUE(shows(80, 90, red, QStringLiteral("camera:usb-a"), frame));

    pick("cameraPicker", 1);
    // The second camera's halves are swapped, so the pixel at x = 80 tells which camera is on the
    // program.
    const auto other = halvesFrame(green, red);
    EXPECT_TRUE(shows(80, 90, green, QStringLiteral("camera:usb-b"), other));
    EXPECT_EQ(feeds.openCount(QStringLiteral("camera:usb-a")), 0) << "the first camera's feed stopped";
    EXPECT_EQ(stored(camera.id).name, "Room camera");

    child<QCheckBox>("mirrorToggle")->click();
    // Mirroring the same green and red frame puts red at x = 80. Checking x = 240 as well shows
    // that the halves changed places and that the picture was not just replaced by one colour.
    EXPECT_TRUE(shows(80, 90, red, QStringLiteral("camera:usb-b"), other));
    EXPECT_TRUE(shows(240, 90, green, QStringLiteral("camera:usb-b"), other));
}

TEST_F(SourcePropertiesOutputTest, AChosenDisplayOrWindowShowsOnTheProgram)
{
    displays = {{1, QStringLiteral("Main display (1920×1080)")}, {2, QStringLiteral("Display 2 (1280×1024)")}};
    windows = {{42, QStringLiteral("Notes"), QStringLiteral("Editor")}};
    LiveSource display = test::sheetSource(QStringLiteral("Screen"), LiveBox::fullCanvas(), Kind::display);
    display.displayID = 1;
    display.fit = LiveSource::Fit::stretch;
    showAndOpen({display, backdrop()});
    EXPECT_TRUE(shows(160, 90, red, QStringLiteral("display:1"), test::solidFrame(32, 18, red)));
    pick("displayPicker", 1);
    EXPECT_TRUE(shows(160, 90, green, QStringLiteral("display:2"), test::solidFrame(32, 18, green)));

    LiveSource window = test::sheetSource(QStringLiteral("Window"), LiveBox::fullCanvas(), Kind::window);
    window.fit = LiveSource::Fit::stretch;
    // The sheet of the display source is closed before the scene it edits is replaced.
    sheet.reset();
    showAndOpen({window, backdrop()});
    EXPECT_TRUE(shows(160, 90, magenta)) << "a window source without a window shows nothing";
    // A source that never had a window gets no extra entry in the list, so index 0 is the window
    // Notes.
    pick("windowPicker", 0);
    EXPECT_EQ(stored(window.id).name, "Editor — Notes");
    EXPECT_TRUE(shows(160, 90, slate, QStringLiteral("window:42"), test::solidFrame(32, 18, slate)));
}

TEST_F(SourcePropertiesOutputTest, MessagesStayChipsReachTheChatOnTheProgram)
{
    // The chat style reaches the engine as the live controller passes it on.
    onStyle = [this](const ChatWidgetStyle& style) { engine->setChat(engine->chatMessages(), style); };
    chatStyle.disappearEffect = false;
    ChatMessage old = ChatMessage::received(StreamDestination::Platform::twitch, QStringLiteral("kim"),
                                            QStringLiteral("hello from twenty seconds ago"));
    // Dating the message back 20 seconds lets the test check a 10-second stay without waiting for
    // it.
    old.receivedAt = QDateTime::currentDateTimeUtc().addSecs(-20);
    engine->setChat({old}, chatStyle);
    const LiveSource chat = LiveSource::chatSource(0.05, 0.05, 1.5);
    showAndOpen({chat, backdrop()});

    // Whether anything but the backdrop is drawn in the chat's box.
    const auto chatDrawn = [&] {
        // Looks at each fourth pixel across and each third row down, which is close enough to meet
        // some part of a message without reading the whole area. The scan begins at (20, 12), just
        // inside the chat's corner at (16, 9).
        for (int y = 12; y < 90; y += 3)
            for (int x = 20; x < 300; x += 4)
                if (const std::optional<Bgra> pixel = output->lastFramePixel(x, y); pixel && !near(*pixel, magenta))
                    return true;
        return false;
    };
    const auto becomes = [&](bool drawn) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Requires a frame first. Without one nothing counts as drawn, and waiting for an
            // empty chat would succeed before the program had shown anything.
            if (output->frameCount() > 0 && chatDrawn() == drawn)
                return true;
            QThread::msleep(5);
        }
        return false;
    };
    EXPECT_TRUE(becomes(true)) << "messages stay always: the old message is shown";

    // The chips share one object name, so the wanted one is found by its text.
    QPushButton* tenSeconds = nullptr;
    for (QPushButton* chip : sheet->findChildren<QPushButton*>(QStringLiteral("messagesStayChip")))
        if (chip->text() == "10s")
            tenSeconds = chip;
    ASSERT_TRUE(tenSeconds);
    tenSeconds->click();
    EXPECT_TRUE(engine->chatStyle().disappearEffect);
    EXPECT_EQ(engine->chatStyle().messageLifetime, 10);
    // No new message arrives here, so the change comes from the new style alone: the engine must
    // apply it to messages it already holds.
    EXPECT_TRUE(becomes(false)) << "a 20-second-old message is past a 10-second stay";
}

} // namespace
} // namespace olvo
