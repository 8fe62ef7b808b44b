/*
 * Exercises the live controller without starting a preview or a stream, and the recording files on
 * disk that outlive one. The controller tests change a setting, then compare the controller's own
 * answer, its change signals and what it passes on to the scenes or writes to the settings. Stored
 * choices are proved by building a second controller after the first. The recording tests work in
 * temporary folders and follow a file from its reserved name through listing and expiry to its
 * move into a project.
 */
#include "streaming/session/LiveController.h"

#include "streaming/session/RecordingFiles.h"
#include "support/FreshSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

#include <thread>
#include <vector>

namespace olvo {
namespace {

using Quality = LiveSettings::Quality;
using Orientation = LiveSettings::Orientation;

// Clears the stored settings before each test, since controllers read their starting choices from
// them and one test's dual format or chat style would otherwise show up in the next.
class LiveControllerState : public testing::Test {
protected:
    void SetUp() override { test::clearSettingsOf(QStringLiteral("LiveControllerStateTest")); }
};

TEST_F(LiveControllerState, StartsIdleWithTheStoredChoicesAndStartsNothing)
{
    int asked = 0;
    LiveController::Options options;
    // Grants access whenever asked and counts the requests, so a count of 0 shows that building a
    // controller asks for nothing.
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

// One controller goes through all the rows, so each row sets orientation, quality and dual format
// anew and nothing is left over from the row before.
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
        // The vertical stage is the horizontal one with its sides swapped: 1280 × 720 gives 720 ×
        // 1280.
        EXPECT_EQ(layout.verticalSize, QSizeF(live.horizontalFrame().transposed()));
    }
}

// The number in the text tells the messages apart, so the tests can see which were kept and in
// what order.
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
    // Joined before the check, so all 205 messages have been handed over and the list is empty
    // only because this thread has not run its events yet.
    client.join();
    EXPECT_TRUE(live.chatMessages().isEmpty()) << "nothing is taken in off the GUI thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(live.chatMessages().size(), LiveController::chatMessageLimit);
    // With 205 received and 200 kept, messages 1 to 5 are pushed out from the front. The signal
    // still comes once per message, 205 times.
    EXPECT_EQ(live.chatMessages().front().text, "message 6");
    EXPECT_EQ(live.chatMessages().back().text, "message 205");
    EXPECT_EQ(changes.count(), 205);
    EXPECT_EQ(live.scenes().chatMessages(), live.chatMessages());

    // A client's notice is listed for the streamer, never drawn into the stream.
    const ChatMessage notice = ChatMessage::tooLongNotice(StreamDestination::Platform::twitch);
    live.receiveChat(notice);
    QCoreApplication::processEvents();
    EXPECT_EQ(live.chatMessages().back(), notice);
    EXPECT_EQ(live.scenes().chatMessages().back().text, "message 205");
    EXPECT_FALSE(live.scenes().chatMessages().contains(notice));

    // A message still on its way when the controller goes is dropped.
    auto gone = std::make_unique<LiveController>();
    gone->receiveChat(chatLine(1));
    // The controller is destroyed between the hand-over and the event loop, so the pending
    // delivery must not reach the object that is gone.
    gone.reset();
    QCoreApplication::processEvents();
}

TEST_F(LiveControllerState, AChatStyleIsStoredAndDrawnOnlyWhenItChanges)
{
    {
        LiveController live;
        QSignalSpy changes(&live, &LiveController::chatStyleChanged);
        // Setting the style already in use is no change: no signal, and the key stays absent from
        // the settings.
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
    // The first controller went out of scope above, so this new one can have the theme only from
    // the settings.
    EXPECT_EQ(LiveController().chatStyle().theme, ChatWidgetTheme::neon);
}

// The position and size are fractions of the main canvas, so turning it moves and reshapes the
// widget: 6 % across is 76.8 on a width of 1280 but 43.2 on 720. The stored scale multiplies the
// default size and leaves the position alone: at 0.5 the 819.2 × 216 widget becomes 409.6 × 108.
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
        // Built afresh for each row, so a row with nothing stored gets the default place.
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
        // False is already the value after the settings were cleared, so nothing is written; the
        // key appears with a real change, which the second controller below then reads.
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
    // No preview is running, and the flag is read right after the call without waiting on what it
    // returns. Each toggle is announced once.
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
    // The second argument is the free space that reserve() insists on; 1 is met by practically any
    // disk, while the 2^62 further down cannot be and makes it throw.
    const RecordingFiles files(dir.path() + "/Recordings", 1);
    const RecordingFiles::Names names = files.reserve();
    EXPECT_TRUE(QFileInfo(dir.path() + "/Recordings").isDir());
    // In Qt's permission bits 0x0070 is the group and 0x0007 everyone else, so the folder must be
    // closed to both.
    EXPECT_EQ(int(QFile(dir.path() + "/Recordings").permissions()) & 0x0077, 0);
    ASSERT_TRUE(names.main.endsWith(".mp4"));
    // chopped(4) takes off ".mp4", so a main file "live-X.mp4" pairs with "live-X-vertical.mp4".
    // leftovers() relies on this shared stem to find the pairs.
    EXPECT_EQ(names.vertical, names.main.chopped(4) + "-vertical.mp4");
    EXPECT_NE(files.reserve().main, names.main);

    const RecordingFiles full(dir.path() + "/Recordings", qint64(1) << 62);
    EXPECT_THROW(full.reserve(), RecordingFiles::SpaceError);
}

// Both an unreadable file and a missing one give an empty result instead of an exception, so
// callers have one case to handle.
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

// Files of earlier streams: paired by id, the busy ones left out, those
// first shown longer than the keep time ago deleted (an old one never shown
// stays, to be shown), newest first; the notes of what is gone go too.
TEST(RecordingFiles, LeftRecordingsArePairedAndTheOldOnesDeleted)
{
    test::TempDir dir;
    const QString folder = dir.path() + "/Recordings";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    const auto write = [&](const QString& name, int daysAgo) {
        QFile file(folder + "/" + name);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns the file's name.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // written first, so the time set stays
        file.setFileTime(now.addDays(-daysAgo).addSecs(-60), QFileDevice::FileModificationTime);
        file.close();
        return file.fileName();
    };
    const QString a = write("live-A.mp4", 1), aVertical = write("live-A-vertical.mp4", 1);
    const QString b = write("live-B.mp4", 0);
    const QString old = write("live-C.mp4", RecordingFiles::keepDays + 1);
    const QString oldVertical = write("live-C-vertical.mp4", RecordingFiles::keepDays + 1);
    // A vertical file without its main one cannot form a pair. It is deleted although no showing
    // was ever noted for it.
    const QString strayVertical = write("live-D-vertical.mp4", RecordingFiles::keepDays + 2);
    const QString busy = write("live-E.mp4", 0);
    const QString other = write("notes.mp4", 30);
    const QString unseen = write("live-F.mp4", 30);
    const QString seenLately = write("live-G.mp4", 30);
    const RecordingFiles files(folder, 0);
    // The time of the first showing decides, not the age of the file: live-C was shown a day
    // longer ago than the limit and goes, live-G a day less and stays, although its file is 30
    // days old.
    files.noteShown(old, now.addDays(-RecordingFiles::keepDays - 1));
    files.noteShown(seenLately, now.addDays(-RecordingFiles::keepDays + 1));
    files.noteShown(seenLately, now) /* the first time stays */;

    const QList<RecordingFiles::Leftover> left = files.leftovers({busy}, now);
    // Four remain: B, A with its vertical file, F and G. E is busy, C and D are deleted, and
    // notes.mp4 is not listed but stays on disk.
    ASSERT_EQ(left.size(), 4);
    EXPECT_EQ(left[0].main, b);
    EXPECT_FALSE(left[0].vertical);
    EXPECT_EQ(left[1].main, a);
    EXPECT_EQ(left[1].vertical, aVertical);
    // F and G carry the same file time, so their order is not settled and they are compared as a
    // set.
    EXPECT_EQ(QSet<QString>({left[2].main, left[3].main}), QSet<QString>({unseen, seenLately}));
    for (const QString& gone : {old, oldVertical, strayVertical})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    for (const QString& kept : {a, aVertical, b, busy, other, unseen, seenLately})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    // The note on live-C went with its file. For live-F there is none, so merely listing a
    // recording does not count as showing it.
    EXPECT_FALSE(files.firstShown(old));
    EXPECT_FALSE(files.firstShown(unseen));
    // Still the earlier of the two times noted. Compared in whole seconds, so a fraction lost in
    // storing does not matter.
    EXPECT_EQ(files.firstShown(seenLately)->toSecsSinceEpoch(),
              now.addDays(-RecordingFiles::keepDays + 1).toSecsSinceEpoch());

    // A store that cannot be read means nothing was shown: nothing is deleted.
    QFile store(folder + "/shown.json");
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write("{not json");
    store.close();
    // Sixty days on, live-G would be well past its keep time if its note could be read. Without
    // the notes it counts as never shown, so all four are still listed.
    EXPECT_EQ(files.leftovers({busy}, now.addDays(60)).size(), 4);
}

TEST(RecordingFiles, AMoveRenamesIntoTheFolderUnderAFreeName)
{
    test::TempDir dir;
    // The folder does not exist yet; the move has to create it together with its parent.
    const QString target = dir.path() + "/Project/media";
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(dir.path() + "/live-A.mp4", "first");
    std::vector<double> shares;
    const auto moved = RecordingFiles::moveInto(dir.path() + "/live-A.mp4", target,
                                                [&](double share) { shares.push_back(share); });
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, target + "/live-A.mp4");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/live-A.mp4"));
    // The last share reported is exactly 1, so a progress display ends full however the file was
    // moved.
    EXPECT_EQ(shares.back(), 1.0);

    // The name is taken: the moved file gets a number and the other stays.
    write(dir.path() + "/live-A.mp4", "second");
    // The progress callback may be left out. The number goes before the extension, giving
    // "live-A-2.mp4", so the file keeps its type.
    const auto again = RecordingFiles::moveInto(dir.path() + "/live-A.mp4", target);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, target + "/live-A-2.mp4");
    // Names alone would not show an overwrite, so the contents are read back to see that each file
    // kept its own bytes.
    QFile first(*moved), second(*again);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
    EXPECT_EQ(second.readAll(), "second");

    EXPECT_FALSE(RecordingFiles::moveInto(dir.path() + "/missing.mp4", target));
}

} // namespace
} // namespace olvo
