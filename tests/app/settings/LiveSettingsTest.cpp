// The streaming settings record the Streaming page edits: its JSON form,
// strict loading, the one-time move to landscape and the quality presets.
#include "live/control/LiveSettings.h"

#include "app/settings/SettingsFixture.h"
#include "live/control/LiveController.h"

namespace olvo {
namespace {

using Quality = LiveSettings::Quality;
using Orientation = LiveSettings::Orientation;

// Starts each test from fresh settings. The helpers go straight to QSettings, so tests can plant
// raw values and see what was really written.
class LiveSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::useFreshSettings(); }

    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }
    static QVariant stored(const QString& key) { return QSettings().value(key); }
};

TEST_F(LiveSettingsTest, NothingStoredGivesTheDefaultsAndWritesNothing)
{
    const LiveSettings settings = LiveSettings::load();
    EXPECT_EQ(settings.quality, Quality::standard);
    EXPECT_EQ(settings.frameRate, 30);
    EXPECT_EQ(settings.audioBitrate, 128000);
    EXPECT_TRUE(settings.recordsVOD);
    EXPECT_EQ(settings.orientation, Orientation::landscape);
    // An invalid QVariant means the key is absent: loading defaults must store neither the
    // settings nor the mark of the landscape move.
    EXPECT_FALSE(stored("olvo.live.settings").isValid());
    EXPECT_FALSE(stored("olvo.live.macLandscapeDefault").isValid());
}

TEST_F(LiveSettingsTest, TheFirstLoadTurnsStoredSettingsToLandscapeOnce)
{
    LiveSettings portrait;
    portrait.orientation = Orientation::portrait;
    portrait.quality = Quality::high;
    // Saved while the mark is absent, so the next load changes the orientation, keeps the quality,
    // and writes back both the settings and the mark.
    portrait.save();

    LiveSettings loaded = LiveSettings::load();
    EXPECT_EQ(loaded.orientation, Orientation::landscape);
    EXPECT_EQ(loaded.quality, Quality::high);
    EXPECT_EQ(stored("olvo.live.macLandscapeDefault").toBool(), true);
    EXPECT_EQ(LiveSettings::fromJson(stored("olvo.live.settings").toString().toUtf8())->orientation,
              Orientation::landscape);

    // The mark is now set, so a portrait choice saved after the move is kept.
    portrait.save();
    EXPECT_EQ(LiveSettings::load(), portrait);
}

TEST_F(LiveSettingsTest, BadStoredSettingsGiveTheDefaultsAsAWhole)
{
    // Setting the mark first keeps the landscape move out of this test, which needs portrait to
    // survive in the last case.
    store("olvo.live.macLandscapeDefault", true);
    // The objects each have one fault: a missing field, an unknown quality, text for a number, a
    // fraction, a number for a boolean. That one fault must discard the good fields too, so "high"
    // and 60 do not survive.
    for (const char* json : {
             R"({"quality":"high","frameRate":60,"audioBitrate":96000,"orientation":"portrait"})",
             R"({"quality":"ultra","frameRate":60,"audioBitrate":96000,"recordsVOD":false,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":"60","audioBitrate":96000,"recordsVOD":false,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":60,"audioBitrate":96000.5,"recordsVOD":false,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":60,"audioBitrate":96000,"recordsVOD":0,"orientation":"portrait"})",
             R"([1,2])",
             "not json",
         }) {
        store("olvo.live.settings", QString::fromUtf8(json));
        EXPECT_EQ(LiveSettings::load(), LiveSettings()) << json;
        EXPECT_EQ(stored("olvo.live.settings").toString(), QString::fromUtf8(json)) << "left in place";
    }
    // An unknown key is no fault; it is ignored and the known fields load.
    store("olvo.live.settings",
          R"({"quality":"low","frameRate":60,"audioBitrate":96000,"recordsVOD":false,"orientation":"portrait","x":1})");
    const LiveSettings known = LiveSettings::load();
    EXPECT_EQ(known, (LiveSettings{Quality::low, 60, 96000, false, Orientation::portrait}));
}

TEST_F(LiveSettingsTest, QualityPresets)
{
    EXPECT_EQ(LiveSettings::frameHeight(Quality::low), 540);
    EXPECT_EQ(LiveSettings::frameHeight(Quality::high), 1080);
    EXPECT_EQ(LiveSettings::videoBitrate(Quality::low), 1200000);
    EXPECT_EQ(LiveSettings::videoBitrate(Quality::standard), 2500000);
    EXPECT_EQ(LiveSettings::videoBitrate(Quality::high), 4500000);
}

TEST_F(LiveSettingsTest, TheControllerSavesEveryAssignmentAndAnnouncesChanges)
{
    LiveController live;
    int changes = 0;
    QObject::connect(&live, &LiveController::settingsChanged, [&] { ++changes; });
    // Assigning equal settings sends no signal but still saves them, as the stored value shows.
    live.setSettings(live.settings());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(stored("olvo.live.settings").isValid());

    LiveSettings high = live.settings();
    high.quality = Quality::high;
    live.setSettings(high);
    EXPECT_EQ(changes, 1);
    store("olvo.live.macLandscapeDefault", true);
    // A new controller reads from the store, which proves the assignment was saved and not just
    // held in memory.
    EXPECT_EQ(LiveController().settings(), high);
}

} // namespace
} // namespace olvo
