// The Streaming page over a live controller: the summary row, the tiles of
// quality, frame rate and format, the recording switch and its estimate, and
// the page while live.
#include "app/settings/StreamingPage.h"

#include "app/settings/OptionTile.h"
#include "app/settings/PageHeader.h"
#include "app/settings/SettingsFixture.h"
#include "app/settings/SettingsModule.h"
#include "ui/SettingsSwitch.h"
#include "engine/Theme.h"

namespace olvo {
namespace {

using Quality = LiveSettings::Quality;
using Orientation = LiveSettings::Orientation;
using Phase = LiveController::Phase;

// The helpers go straight to QSettings instead of through the controller, so a test can check what
// was really saved, or plant a record before a controller exists.
class StreamingPageTest : public test::SettingsTest {
protected:
    // An absent key gives nullopt, which lets a test tell a record that was never written from one
    // written with default values.
    static std::optional<LiveSettings> storedSettings()
    {
        const QVariant stored = QSettings().value(QStringLiteral("olvo.live.settings"));
        if (!stored.isValid())
            return std::nullopt;
        return LiveSettings::fromJson(stored.toString().toUtf8());
    }

    // Call this before constructing the LiveController that should start from the record; a
    // controller that already exists is not told about the write.
    void storeSettings(const LiveSettings& settings)
    {
        QSettings store;
        store.setValue(QStringLiteral("olvo.live.settings"), QString::fromUtf8(settings.toJson()));
        store.setValue(QStringLiteral("olvo.live.macLandscapeDefault"), true);
        store.sync();
    }
};

TEST_F(StreamingPageTest, DefaultsShowTheStandardOutput)
{
    LiveController live;
    StreamingPage page(live);
    const auto* header = page.findChild<PageHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->title(), "Streaming");
    EXPECT_EQ(header->detail(), "How Olvo Studio sends your stream out. These settings are kept on this computer.");
    EXPECT_EQ(page.summaryWord(), "OUTPUT");
    // The order of the chips is fixed: quality, frame rate, bitrate, format, recording. Later
    // tests pick single chips by these positions, so a new chip in the middle would shift them.
    EXPECT_EQ(page.summaryChips(), QStringList({"720p", "30 fps", "2.5 Mbps", "16:9", "VOD on"}));
    EXPECT_FALSE(page.showsNextStreamNote());
    EXPECT_TRUE(page.qualityTile(Quality::standard)->isSelected());
    EXPECT_FALSE(page.qualityTile(Quality::low)->isSelected());
    EXPECT_FALSE(page.qualityTile(Quality::high)->isSelected());
    EXPECT_TRUE(page.frameRateTile(30)->isSelected());
    EXPECT_FALSE(page.frameRateTile(60)->isSelected());
    EXPECT_TRUE(page.formatTile(Orientation::landscape)->isSelected());
    EXPECT_FALSE(page.formatTile(Orientation::portrait)->isSelected());
    EXPECT_TRUE(page.recordSwitch()->isChecked());
    // Video alone at 2.5 Mbps makes 2.5 / 8 × 60 = 18.75 MB a minute; the audio bitrate counts
    // towards the estimate as well.
    EXPECT_EQ(page.sizeEstimateText(), QStringLiteral("≈ 19 MB / min  ·  ≈ 1.1 GB / hour"));
    EXPECT_EQ(page.formatModule()->footnote(), QStringLiteral("Vertical drops straight onto the editor's 9:16 canvas."));
    EXPECT_TRUE(page.formatRow()->isEnabled());
    EXPECT_EQ(storedSettings(), std::nullopt); // showing the page writes nothing
}

// The arguments are the quality's level, the bar's position counted from 1, and whether the tile
// is selected. Bars up to the level are lit, in the accent colour when selected and in half-opaque
// white otherwise; bars above the level stay faint in both states.
TEST_F(StreamingPageTest, LevelMetersLightTheQualitysBars)
{
    // QColor::alpha() answers in steps of 0 to 255, so the opacities are rounded the same way
    // before comparing: 0.12 gives 30.6, which becomes 31, and 0.5 gives 127.5, which becomes 128.
    const QColor faint(255, 255, 255, qRound(0.12 * 255));
    const QColor half(255, 255, 255, qRound(0.5 * 255));
    // 720p selected: two accent bars and a faint one.
    EXPECT_EQ(StreamingPage::levelBarColor(2, 1, true), Theme::accent());
    EXPECT_EQ(StreamingPage::levelBarColor(2, 2, true), Theme::accent());
    EXPECT_EQ(StreamingPage::levelBarColor(2, 3, true).alpha(), faint.alpha());
    // 540p not selected: one white bar at half opacity and two faint ones.
    EXPECT_EQ(StreamingPage::levelBarColor(1, 1, false).alpha(), half.alpha());
    EXPECT_EQ(StreamingPage::levelBarColor(1, 2, false).alpha(), faint.alpha());
    EXPECT_EQ(StreamingPage::levelBarColor(1, 3, false).alpha(), faint.alpha());
    EXPECT_EQ(StreamingPage::qualityLevel(Quality::high), 3);
}

TEST_F(StreamingPageTest, FiguresOfEachQuality)
{
    struct Case {
        Quality quality;
        const char* label;
        const char* bitrate;
        const char* estimate;
    };
    for (const Case& c : {
             Case{Quality::low, "540p", "1.2 Mbps", "≈ 9 MB / min  ·  ≈ 0.5 GB / hour"},
             Case{Quality::standard, "720p", "2.5 Mbps", "≈ 19 MB / min  ·  ≈ 1.1 GB / hour"},
             Case{Quality::high, "1080p", "4.5 Mbps", "≈ 34 MB / min  ·  ≈ 2.0 GB / hour"},
         }) {
        // Only the quality differs from the defaults, so the three estimates differ by the video
        // bitrate alone.
        LiveSettings settings;
        settings.quality = c.quality;
        EXPECT_EQ(StreamingPage::qualityLabel(c.quality), c.label);
        EXPECT_EQ(StreamingPage::bitrateLabel(LiveSettings::videoBitrate(c.quality)), c.bitrate);
        EXPECT_EQ(StreamingPage::sizeEstimate(settings), QString::fromUtf8(c.estimate));
    }
    // A whole number of megabits is written without a decimal, and zero still gives a figure
    // instead of an empty label.
    EXPECT_EQ(StreamingPage::bitrateLabel(3'000'000), "3 Mbps");
    EXPECT_EQ(StreamingPage::bitrateLabel(0), "0 Mbps");
    LiveSettings loudAudio;
    // The default quality's 2.5 Mbps plus 0.32 Mbps of audio is 2.82 Mbps, or 21.15 MB a minute
    // and 1.269 GB an hour, shown as 21 and 1.3. An estimate that left the audio out would stay at
    // 18.75 MB.
    loudAudio.audioBitrate = 320'000;
    EXPECT_EQ(StreamingPage::sizeEstimate(loudAudio), QStringLiteral("≈ 21 MB / min  ·  ≈ 1.3 GB / hour"));
}

TEST_F(StreamingPageTest, EachClickAssignsAndStoresTheWholeRecordAtOnce)
{
    LiveController live;
    StreamingPage page(live);
    page.resize(600, 700);
    page.show();
    int changes = 0;
    QObject::connect(&live, &LiveController::settingsChanged, [&] { ++changes; });

    // One click has to reach the controller, the estimate, two chips and two tiles. Nothing here
    // runs the event loop on purpose between the click and the checks, so the page must not put
    // its refresh off until later.
    test::click(page.qualityTile(Quality::high));
    EXPECT_EQ(live.settings().quality, Quality::high);
    EXPECT_EQ(page.sizeEstimateText(), QStringLiteral("≈ 34 MB / min  ·  ≈ 2.0 GB / hour"));
    EXPECT_EQ(page.summaryChips()[0], "1080p");
    EXPECT_EQ(page.summaryChips()[2], "4.5 Mbps");
    EXPECT_TRUE(page.qualityTile(Quality::high)->isSelected());
    EXPECT_FALSE(page.qualityTile(Quality::standard)->isSelected());

    test::click(page.frameRateTile(60));
    test::click(page.formatTile(Orientation::portrait));
    test::click(page.recordSwitch());
    // Four clicks give exactly four signals: each click assigns the record once, not field by
    // field, and the page's refresh does not assign it again.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(page.summaryChips(), QStringList({"1080p", "60 fps", "4.5 Mbps", "9:16", "VOD off"}));
    // The estimate stays on the page with the recording switched off.
    EXPECT_FALSE(page.sizeEstimateText().isEmpty());

    // Starts from the defaults and changes only the four clicked fields. Comparing whole records
    // therefore also catches a click that disturbs a field it does not own, both in the controller
    // and after the trip through JSON.
    LiveSettings expected;
    expected.quality = Quality::high;
    expected.frameRate = 60;
    expected.orientation = Orientation::portrait;
    expected.recordsVOD = false;
    EXPECT_EQ(live.settings(), expected);
    EXPECT_EQ(storedSettings(), expected);
}

TEST_F(StreamingPageTest, WhileLiveTheFormatIsLockedAndTheRestStillChanges)
{
    LiveController live;
    StreamingPage page(live);
    page.resize(600, 700);
    page.show();
    // The phase is set on the controller directly, so no stream has to run; the page must react to
    // the change by itself.
    live.setPhase(Phase::live);

    EXPECT_EQ(page.summaryWord(), "LIVE");
    EXPECT_TRUE(page.showsNextStreamNote());
    EXPECT_EQ(page.formatModule()->footnote(), QStringLiteral("Locked while you're live."));
    EXPECT_FALSE(page.formatRow()->isEnabled());

    // The format row is disabled, and Qt hands no mouse input to a disabled widget, so the click
    // must leave the orientation at its default.
    test::click(page.formatTile(Orientation::portrait));
    EXPECT_EQ(live.settings().orientation, Orientation::landscape);
    // Everything but the format is still assigned at once while live; the note on the page stays
    // up for that reason.
    test::click(page.qualityTile(Quality::low));
    test::click(page.frameRateTile(60));
    test::click(page.recordSwitch());
    EXPECT_EQ(live.settings().quality, Quality::low);
    EXPECT_EQ(live.settings().frameRate, 60);
    EXPECT_FALSE(live.settings().recordsVOD);

    // Only Phase::live locks the format and changes the summary word. Connecting and stopping
    // count as not live, just like idle.
    for (const Phase phase : {Phase::connecting, Phase::stopping, Phase::idle}) {
        live.setPhase(phase);
        EXPECT_EQ(page.summaryWord(), "OUTPUT");
        EXPECT_FALSE(page.showsNextStreamNote());
        EXPECT_TRUE(page.formatRow()->isEnabled());
    }
    test::click(page.formatTile(Orientation::portrait));
    EXPECT_EQ(live.settings().orientation, Orientation::portrait);
}

TEST_F(StreamingPageTest, AnOfferedFrameRateIsTheOnlyOneATileSelects)
{
    // Neither rate has a tile. The page must select none instead of the nearest one, which for
    // 29.97 would be 30.
    for (const double rate : {45.0, 29.97}) {
        LiveSettings settings;
        settings.frameRate = rate;
        // Stored before the controller is made, because it picks up the saved record when it is
        // constructed.
        storeSettings(settings);
        LiveController live;
        StreamingPage page(live);
        EXPECT_FALSE(page.frameRateTile(30)->isSelected());
        EXPECT_FALSE(page.frameRateTile(60)->isSelected());
        // The chip cuts the fraction off and does not round, so 29.97 reads as 29. Comparing a
        // double with == is fine here, since 45 has an exact binary form.
        EXPECT_EQ(page.summaryChips()[1], rate == 45 ? "45 fps" : "29 fps");
    }
}

TEST_F(StreamingPageTest, ThePageFollowsSettingsChangedElsewhere)
{
    LiveController live;
    StreamingPage page(live);
    LiveSettings settings = live.settings();
    settings.recordsVOD = false;
    settings.quality = Quality::low;
    // The change comes from the controller and not from a click, so the page can only learn of it
    // by listening to the controller.
    live.setSettings(settings);
    EXPECT_EQ(page.summaryChips()[4], "VOD off");
    EXPECT_FALSE(page.recordSwitch()->isChecked());
    EXPECT_TRUE(page.qualityTile(Quality::low)->isSelected());
}

// The format is the one Live's picker shows: vertical, horizontal or both
// at once, chosen here or there.
TEST_F(StreamingPageTest, TheFormatIsTheOneChosenInLive)
{
    LiveController live;
    StreamingPage page(live);
    // An ASSERT, because the lines below dereference the pointer and a missing tile would crash
    // the whole test program.
    ASSERT_TRUE(page.bothFormatsTile());
    EXPECT_FALSE(page.bothFormatsTile()->isSelected());

    // Dual format is a state of its own beside the orientation in the settings. While it is on,
    // neither orientation tile is selected, whatever orientation the record holds.
    live.setDualFormat(true); // Live's "Both"
    EXPECT_TRUE(page.bothFormatsTile()->isSelected());
    EXPECT_FALSE(page.formatTile(Orientation::landscape)->isSelected());
    EXPECT_FALSE(page.formatTile(Orientation::portrait)->isSelected());
    EXPECT_EQ(page.summaryChips()[3], "Both");

    // Picking one orientation has to do two things: turn dual format off and store the
    // orientation. With only the second, the "Both" tile would stay selected.
    test::click(page.formatTile(Orientation::portrait));
    EXPECT_FALSE(live.dualFormat());
    EXPECT_EQ(live.settings().orientation, Orientation::portrait);
    EXPECT_TRUE(page.formatTile(Orientation::portrait)->isSelected());
    EXPECT_FALSE(page.bothFormatsTile()->isSelected());
    EXPECT_EQ(page.summaryChips()[3], "9:16");

    test::click(page.bothFormatsTile());
    EXPECT_TRUE(live.dualFormat());
    EXPECT_TRUE(page.bothFormatsTile()->isSelected());
    EXPECT_FALSE(page.formatTile(Orientation::portrait)->isSelected());
}

} // namespace
} // namespace olvo
