#include "streaming/session/LiveController.h"

#include "streaming/session/RecordingFiles.h"
#include "support/FreshSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <thread>

namespace olvo {
namespace {

using Quality = LiveSettings::Quality;
using Orientation = LiveSettings::Orientation;

class LiveControllerState : public testing::Test {
protected:
    void SetUp() override { test::clearSettingsOf(QStringLiteral("LiveControllerStateTest")); }
};

TEST_F(LiveControllerState, StartsIdleWithTheStoredChoicesAndStartsNothing)
{
    int asked = 0;
    LiveController::Options options;
    options.requestAccess = [&] { return ++asked > 0; };
    LiveController live(options);
    EXPECT_EQ(live.phase(), LiveController::Phase::idle);
    EXPECT_FALSE(live.isPreviewing());
    EXPECT_FALSE(live.dualFormat());
    EXPECT_EQ(live.primaryFormat(), LiveFormat::horizontal);
    EXPECT_EQ(live.horizontalFrame(), QSize(1280, 720));
    EXPECT_EQ(live.verticalFrame(), QSize(720, 1280));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(live.mixer());
    EXPECT_FALSE(live.vodURL(true));
    EXPECT_FALSE(live.vodURL(false));
    EXPECT_FALSE(live.finished());
}

TEST_F(LiveControllerState, ThePrimaryFormatAndTheMainCanvasFollowDualFormatAndOrientation)
{
    struct Case {
        bool dual;
        Orientation orientation;
        Quality quality;
        LiveFormat primary;
        QSize canvas;
    };
    const Case cases[] = {
        {false, Orientation::landscape, Quality::standard, LiveFormat::horizontal, {1280, 720}},
        {false, Orientation::portrait, Quality::standard, LiveFormat::vertical, {720, 1280}},
        // The dual format's main mixer always carries the horizontal frame.
        {true, Orientation::portrait, Quality::low, LiveFormat::horizontal, {960, 540}},
        {true, Orientation::landscape, Quality::high, LiveFormat::horizontal, {1920, 1080}},
    };
    LiveController live;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dual << int(c.orientation) << int(c.quality));
        LiveSettings settings;
        settings.orientation = c.orientation;
        settings.quality = c.quality;
        live.setSettings(settings);
        live.setDualFormat(c.dual);
        EXPECT_EQ(live.primaryFormat(), c.primary);
        EXPECT_EQ(live.mainCanvas(), c.canvas);
        // The scene engine's stages: both frames of the quality, whatever
        // the orientation.
        const StageLayout layout = live.stageLayout();
        EXPECT_EQ(layout.primaryFormat, c.primary);
        EXPECT_EQ(layout.isDual, c.dual);
        EXPECT_EQ(layout.horizontalSize, QSizeF(live.horizontalFrame()));
        EXPECT_EQ(layout.verticalSize, QSizeF(live.horizontalFrame().transposed()));
    }
}

ChatMessage chatLine(int n)
{
    return ChatMessage::received(StreamDestination::Platform::twitch, QStringLiteral("viewer"),
                                 QStringLiteral("message %1").arg(n));
}

TEST_F(LiveControllerState, ChatKeepsTheNewestTwoHundredMessagesAndHandsThemToTheScenes)
{
    LiveController live;
    QSignalSpy changes(&live, &LiveController::chatMessagesChanged);
    // The composer hands messages over from another thread; they are taken
    // in on this one, in order.
    std::thread client([&live] {
        for (int n = 1; n <= 205; ++n)
            live.receiveChat(chatLine(n));
    });
    client.join();
    EXPECT_TRUE(live.chatMessages().isEmpty()) << "nothing is taken in off the GUI thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(live.chatMessages().size(), LiveController::chatMessageLimit);
    EXPECT_EQ(live.chatMessages().front().text, "message 6");
    EXPECT_EQ(live.chatMessages().back().text, "message 205");
    EXPECT_EQ(changes.count(), 205);
    EXPECT_EQ(live.scenes().chatMessages(), live.chatMessages());

    // A message still on its way when the controller goes is dropped.
    auto gone = std::make_unique<LiveController>();
    gone->receiveChat(chatLine(1));
    gone.reset();
    QCoreApplication::processEvents();
}

TEST_F(LiveControllerState, AChatStyleIsStoredAndDrawnOnlyWhenItChanges)
{
    {
        LiveController live;
        QSignalSpy changes(&live, &LiveController::chatStyleChanged);
        live.setChatStyle(live.chatStyle());
        EXPECT_EQ(changes.count(), 0);
        EXPECT_FALSE(QSettings().contains(ChatWidgetStyle::settingsKey));

        ChatWidgetStyle style = live.chatStyle();
        style.theme = ChatWidgetTheme::neon;
        style.textColorHex = QStringLiteral("#00FF00");
        live.setChatStyle(style);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(live.chatStyle(), style);
        EXPECT_TRUE(QSettings().contains(ChatWidgetStyle::settingsKey));
        EXPECT_EQ(live.scenes().chatStyle(), style);
    }
    EXPECT_EQ(LiveController().chatStyle().theme, ChatWidgetTheme::neon);
}

TEST_F(LiveControllerState, TheChatWidgetSitsAtItsStoredLayoutOnTheMainCanvas)
{
    struct Case {
        std::optional<WidgetLayout> stored;
        Orientation orientation;
        QRectF frame;
    };
    const Case cases[] = {
        // Nothing stored: 6 % across, 58 % down, 64 % × 30 % of the canvas.
        {std::nullopt, Orientation::landscape, {76.8, 417.6, 819.2, 216}},
        {std::nullopt, Orientation::portrait, {43.2, 742.4, 460.8, 384}},
        {WidgetLayout{{0.5, 0.1}, 0.5}, Orientation::landscape, {640, 72, 409.6, 108}},
    };
    LiveController live;
    for (const Case& c : cases) {
        LiveSettings settings;
        settings.orientation = c.orientation;
        live.setSettings(settings);
        LiveOverlaySettings overlays;
        if (c.stored)
            overlays.layouts.layouts[LiveOverlayKind::chat] = *c.stored;
        live.setOverlaySettings(overlays);
        const QRectF frame = live.chatWidgetFrame();
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9);
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9);
        EXPECT_NEAR(frame.width(), c.frame.width(), 1e-9);
        EXPECT_NEAR(frame.height(), c.frame.height(), 1e-9);
    }
}

TEST_F(LiveControllerState, TheDualFormatIsStoredOnlyWhenItChanges)
{
    {
        LiveController live;
        QSignalSpy changes(&live, &LiveController::dualFormatChanged);
        live.setDualFormat(false);
        EXPECT_FALSE(QSettings().contains("olvo.live.dualFormat"));
        live.setDualFormat(true);
        EXPECT_EQ(changes.count(), 1);
    }
    EXPECT_TRUE(LiveController().dualFormat());
}

TEST_F(LiveControllerState, MuteIsKeptAcrossPhases)
{
    LiveController live;
    QSignalSpy changes(&live, &LiveController::isMicMutedChanged);
    live.toggleMicMute();
    EXPECT_TRUE(live.isMicMuted());
    live.toggleMicMute();
    EXPECT_FALSE(live.isMicMuted());
    EXPECT_EQ(changes.count(), 2);
}

TEST(RecordingFiles, LieInTheProgramsDataFolderAndShareOneIdPerStream)
{
    const QString folder = RecordingFiles::defaultFolder();
    // Under the user's data folder (disk-backed), wherever that lies: a test
    // home may itself sit under /tmp.
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/"))
        << folder.toStdString();

    test::TempDir dir;
    const RecordingFiles files(dir.path() + "/Recordings", 1);
    const RecordingFiles::Names names = files.reserve();
    EXPECT_TRUE(QFileInfo(dir.path() + "/Recordings").isDir());
    EXPECT_EQ(int(QFile(dir.path() + "/Recordings").permissions()) & 0x0077, 0);
    ASSERT_TRUE(names.main.endsWith(".mp4"));
    EXPECT_EQ(names.vertical, names.main.chopped(4) + "-vertical.mp4");
    EXPECT_NE(files.reserve().main, names.main);

    const RecordingFiles full(dir.path() + "/Recordings", qint64(1) << 62);
    EXPECT_THROW(full.reserve(), RecordingFiles::SpaceError);
}

TEST(RecordingFiles, AFileThatIsNoMovieHasNoLength)
{
    test::TempDir dir;
    QFile garbage(dir.path() + "/live-x.mp4");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    EXPECT_FALSE(RecordingFiles::durationOf(garbage.fileName()));
    EXPECT_FALSE(RecordingFiles::durationOf(dir.path() + "/missing.mp4"));
}

} // namespace
} // namespace olvo
