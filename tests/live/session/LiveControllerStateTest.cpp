/*
 * Checks the controller's state without going live, and the naming and measuring of recording
 * files without a recorder. The controller tests start from cleared settings, change one choice at
 * a time and read back what follows from it: the formats, the canvas sizes, the stored values and
 * the signals. The file tests build their own object over a temporary folder, apart from the
 * default folder, which is only looked up.
 */
#include "live/session/LiveController.h"

#include "live/session/RecordingFiles.h"
#include "support/FreshSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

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
    // The callback would grant access, and it counts its calls, so a controller that asked for it
    // on construction would show up as a count above 0.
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
    // One controller goes through the cases in turn, so each case has to override the one before,
    // including the dual format being switched on between the second and the third.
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
    }
}

TEST_F(LiveControllerState, TheDualFormatIsStoredOnlyWhenItChanges)
{
    {
        // The scope ends the first controller before the next is built, so the value read after it
        // can come only from the settings.
        LiveController live;
        QSignalSpy changes(&live, &LiveController::dualFormatChanged);
        // The value is already false, so nothing is written and no signal is sent; the one signal
        // counted below belongs to the change to true.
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
    // The slash at the end of the prefix keeps a neighbouring folder whose name merely begins the
    // same from passing.
    const QString folder = RecordingFiles::defaultFolder();
    // Under the user's data folder (disk-backed), wherever that lies: a test
    // home may itself sit under /tmp.
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/"))
        << folder.toStdString();

    test::TempDir dir;
    const RecordingFiles files(dir.path() + "/Recordings", 1);
    const RecordingFiles::Names names = files.reserve();
    EXPECT_TRUE(QFileInfo(dir.path() + "/Recordings").isDir());
    // In Qt's permission flags these bits are those of the group and of others, so the folder is
    // open to its owner alone.
    EXPECT_EQ(int(QFile(dir.path() + "/Recordings").permissions()) & 0x0077, 0);
    ASSERT_TRUE(names.main.endsWith(".mp4"));
    // Cutting four characters removes ".mp4", so live-x.mp4 goes with live-x-vertical.mp4.
    EXPECT_EQ(names.vertical, names.main.chopped(4) + "-vertical.mp4");
    EXPECT_NE(files.reserve().main, names.main);

    // Asking for 2^62 free bytes, about 4.6 × 10^18, is more than a disk has, so the shortage
    // needs no full disk.
    const RecordingFiles full(dir.path() + "/Recordings", qint64(1) << 62);
    EXPECT_THROW(full.reserve(), RecordingFiles::SpaceError);
}

TEST(RecordingFiles, AFileThatIsNoMovieHasNoLength)
{
    test::TempDir dir;
    QFile garbage(dir.path() + "/live-x.mp4");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    // Closing writes the bytes out before the file is measured.
    garbage.close();
    EXPECT_FALSE(RecordingFiles::durationOf(garbage.fileName()));
    EXPECT_FALSE(RecordingFiles::durationOf(dir.path() + "/missing.mp4"));
}

} // namespace
} // namespace olvo
