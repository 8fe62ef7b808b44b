// The streaming settings: the JSON form, strict loading with its clamps, the
// one-time move to landscape, the quality presets and the frame of each
// output.
#include "streaming/control/LiveSettings.h"

#include "streaming/session/LiveController.h"
#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace olvo {
namespace {

using Quality = LiveSettings::Quality;
using Orientation = LiveSettings::Orientation;

class LiveSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::clearSettingsOf(QStringLiteral("Olvo Live Settings Tests")); }

    // Writes a value under a key directly, without save(), which would also set the landscape
    // flag. That lets a test choose whether the flag is there.
    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }
    // Opens its own QSettings, so it shows what load() or save() left behind. A missing key gives
    // an invalid QVariant, which reads as false or as an empty string.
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
    // The landscape flag must be absent as well: on an empty store load() moves nothing and so
    // marks nothing.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

// Settings stored by a version before the move (no flag) turn landscape once
// and are written back; a portrait chosen afterwards stays.
TEST_F(LiveSettingsTest, SettingsOfAnOlderVersionTurnToLandscapeOnce)
{
    // The flag is deliberately not stored here, which is what marks these settings as older.
    // Quality and frame rate differ from the defaults to show that the move changes the
    // orientation and keeps the rest.
    store("olvo.live.settings",
          R"({"quality":"high","frameRate":60,"audioBitrate":128000,"recordsVOD":true,"orientation":"portrait"})");

    const LiveSettings loaded = LiveSettings::load();
    EXPECT_EQ(loaded, (LiveSettings{Quality::high, 60, 128000, true, Orientation::landscape}));
    EXPECT_EQ(stored("olvo.live.macLandscapeDefault").toBool(), true);
    // The text is parsed with fromJson() and not load(), because load() could turn the orientation
    // itself and hide that the stored text still said portrait.
    EXPECT_EQ(LiveSettings::fromJson(stored("olvo.live.settings").toString().toUtf8()), loaded);

    LiveSettings portrait = loaded;
    portrait.orientation = Orientation::portrait;
    portrait.save();
    // The flag is set by now, so load() takes portrait as a choice and leaves it.
    EXPECT_EQ(LiveSettings::load(), portrait);
}

// A new user starts with nothing stored; the first portrait choice must
// survive the next start.
TEST_F(LiveSettingsTest, ANewUsersFirstPortraitChoiceSurvivesTheNextStart)
{
    EXPECT_EQ(LiveSettings::load(), LiveSettings());
    LiveSettings portrait;
    portrait.orientation = Orientation::portrait;
    portrait.save();
    // save() has to set the flag along with the settings. Without it the next load() would take
    // this portrait for an older version's and turn it to landscape.
    EXPECT_EQ(stored("olvo.live.macLandscapeDefault").toBool(), true);
    EXPECT_EQ(LiveSettings::load(), portrait);
    // The second load shows that the first one did not change the store.
    EXPECT_EQ(LiveSettings::load(), portrait);
}

TEST_F(LiveSettingsTest, BadStoredSettingsGiveTheDefaultsAsAWholeAndStayStored)
{
    // With the flag set the move to landscape plays no part, so the defaults below can only come
    // from the text being refused.
    store("olvo.live.macLandscapeDefault", true);
    // The readable fields mostly differ from the defaults (high, 60, 96000, portrait), so keeping
    // even one of them would fail the comparison. Types are strict: "60" is no number, 0 no bool
    // and 96000.5 no whole bitrate. Raw values are matched with their case, so "Portrait" is
    // refused, and 1e999 is too large for a double.
    for (const char* json : {
             R"({"quality":"high","frameRate":60,"audioBitrate":96000,"orientation":"portrait"})",
             R"({"quality":"ultra","frameRate":60,"audioBitrate":96000,"recordsVOD":false,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":"60","audioBitrate":96000,"recordsVOD":false,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":60,"audioBitrate":96000.5,"recordsVOD":false,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":60,"audioBitrate":96000,"recordsVOD":0,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":60,"audioBitrate":96000,"recordsVOD":false,"orientation":"Portrait"})",
             R"({"quality":"high","frameRate":null,"audioBitrate":96000,"recordsVOD":false,"orientation":"portrait"})",
             R"({"quality":"high","frameRate":1e999,"audioBitrate":96000,"recordsVOD":false,"orientation":"portrait"})",
             R"([1,2])",
             "not json",
             "",
         }) {
        store("olvo.live.settings", QString::fromUtf8(json));
        EXPECT_EQ(LiveSettings::load(), LiveSettings()) << json;
        EXPECT_EQ(stored("olvo.live.settings").toString(), QString::fromUtf8(json)) << "left in place";
    }
}

TEST_F(LiveSettingsTest, StoredNumbersAreClampedToTheirRanges)
{
    // Without the flag load() would turn the portrait expected below into landscape.
    store("olvo.live.macLandscapeDefault", true);
    // The inputs are text so that they enter the JSON exactly as spelled; formatting a double
    // could write 1e300 or 29.97 differently.
    struct Case {
        const char* frameRate;
        const char* audioBitrate;
        double expectedRate;
        qint64 expectedBitrate;
    };
    // Frame rates are held to 1 to 240 and audio bitrates to 8000 to 512000; a fraction such as
    // 29.97 stays. 9000000000000000000 still fits a qint64, so it reaches the clamp as a number
    // and ends at 512000.
    for (const Case& c : {
             Case{"60", "96000", 60, 96000},
             Case{"29.97", "128000", 29.97, 128000},
             Case{"0", "128000", 1, 128000},
             Case{"-30", "128000", 1, 128000},
             Case{"1e300", "128000", 240, 128000},
             Case{"30", "0", 30, 8000},
             Case{"30", "-5", 30, 8000},
             Case{"30", "9000000000000000000", 30, 512000},
         }) {
        // The unknown key "extra" must be ignored, not refused. Passing both texts to one arg()
        // call fills %1 and %2 in a single pass.
        const QString json = QStringLiteral(R"({"quality":"low","frameRate":%1,"audioBitrate":%2,)"
                                            R"("recordsVOD":false,"orientation":"portrait","extra":1})")
                                 .arg(QLatin1String(c.frameRate), QLatin1String(c.audioBitrate));
        store("olvo.live.settings", json);
        EXPECT_EQ(LiveSettings::load(),
                  (LiveSettings{Quality::low, c.expectedRate, c.expectedBitrate, false, Orientation::portrait}))
            << json.toStdString();
    }
}

TEST_F(LiveSettingsTest, TheJsonFormHasTheFiveKeys)
{
    const LiveSettings settings{Quality::high, 29.97, 96000, false, Orientation::portrait};
    // The text is compared whole, so the keys must come in alphabetical order without spaces, and
    // 29.97 must be written without rounding noise.
    EXPECT_EQ(settings.toJson(),
              R"({"audioBitrate":96000,"frameRate":29.97,"orientation":"portrait","quality":"high","recordsVOD":false})");
    EXPECT_EQ(LiveSettings::fromJson(settings.toJson()), settings);
}

TEST_F(LiveSettingsTest, QualityPresetsAndFrames)
{
    struct Case {
        Quality quality;
        double height;
        qint64 bitrate;
        QSize horizontal;
    };
    // The width follows from the height at 16:9: 540 * 16 / 9 = 960, and likewise 1280 for 720 and
    // 1920 for 1080.
    for (const Case& c : {
             Case{Quality::low, 540, 1200000, {960, 540}},
             Case{Quality::standard, 720, 2500000, {1280, 720}},
             Case{Quality::high, 1080, 4500000, {1920, 1080}},
         }) {
        EXPECT_EQ(LiveSettings::frameHeight(c.quality), c.height);
        EXPECT_EQ(LiveSettings::videoBitrate(c.quality), c.bitrate);
        EXPECT_EQ(LiveSettings::horizontalFrame(c.quality), c.horizontal);
        // The vertical frame is the same one with its sides swapped, so standard gives 720x1280.
        EXPECT_EQ(LiveSettings::verticalFrame(c.quality), c.horizontal.transposed());
    }
}

TEST_F(LiveSettingsTest, TheFrameOfEachOutput)
{
    using Format = LiveFormat;
    using Output = LiveSettings::OutputFrame;
    struct Case {
        Quality quality;
        Orientation orientation;
        bool dual;
        Format destination;
        Output expected;
    };
    // Each setting that should have no say is set against the result. With dual on, a landscape
    // orientation still yields 1080x1920 for a vertical destination. With dual off, both formats
    // yield 720x1280 on the horizontal mixer when the orientation is portrait.
    for (const Case& c : {
             // Dual format on: the destination's format picks mixer and frame.
             Case{Quality::high, Orientation::landscape, true, Format::vertical, {Format::vertical, {1080, 1920}}},
             Case{Quality::high, Orientation::portrait, true, Format::horizontal, {Format::horizontal, {1920, 1080}}},
             // Dual format off: the main mixer with the frame of the orientation.
             Case{Quality::standard, Orientation::portrait, false, Format::horizontal,
                  {Format::horizontal, {720, 1280}}},
             Case{Quality::standard, Orientation::portrait, false, Format::vertical, {Format::horizontal, {720, 1280}}},
             Case{Quality::low, Orientation::landscape, false, Format::vertical, {Format::horizontal, {960, 540}}},
         }) {
        LiveSettings settings;
        settings.quality = c.quality;
        settings.orientation = c.orientation;
        EXPECT_EQ(settings.outputFrame(c.dual, c.destination), c.expected)
            << rawValueView(c.quality) << ' ' << rawValueView(c.orientation) << ' ' << c.dual << ' '
            << rawValueView(c.destination);
    }
}

TEST_F(LiveSettingsTest, TheControllerSavesEveryAssignmentAndAnnouncesChanges)
{
    LiveController live;
    int changes = 0;
    QObject::connect(&live, &LiveController::settingsChanged, [&] { ++changes; });
    // Assigning equal settings is still a save: the store was empty before, and the key exists
    // afterwards. Only the signal is held back, so listeners hear of real changes alone.
    live.setSettings(live.settings());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(stored("olvo.live.settings").isValid());

    LiveSettings high = live.settings();
    high.quality = Quality::high;
    high.orientation = Orientation::portrait;
    // Two fields change in one assignment, which must give one signal and not one per field.
    live.setSettings(high);
    EXPECT_EQ(changes, 1);
    // A second controller knows only what is stored, and the first one is still alive, so
    // setSettings() itself must have saved. The portrait survives because saving also set the
    // landscape flag.
    EXPECT_EQ(LiveController().settings(), high);
}

} // namespace
} // namespace olvo
