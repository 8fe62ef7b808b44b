// The overlay settings: their JSON form with the alternating layout list,
// strict loading and the default chat layout.
#include "streaming/control/LiveOverlaySettings.h"

#include "document/JsonValues.h"
#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace olvo {
namespace {

using Kind = LiveOverlayKind;

class LiveOverlaySettingsTest : public ::testing::Test {
protected:
    // The first test expects no keys at all and the others store their own text, so the store has
    // to be emptied before every test body.
    void SetUp() override { test::clearSettingsOf(QStringLiteral("Olvo Live Overlay Tests")); }

    // Puts raw text under the key that load() reads, going round save(), so that text save() would
    // not write can be tested too. sync() writes the value out at once instead of leaving it to a
    // later moment.
    static void store(const char* json)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("olvo.live.overlays"), QString::fromUtf8(json));
        settings.sync();
    }
};

TEST_F(LiveOverlaySettingsTest, NothingStoredGivesNothingOnAndTheDefaultChatLayout)
{
    const LiveOverlaySettings settings = LiveOverlaySettings::load();
    EXPECT_TRUE(settings.enabled.empty());
    EXPECT_TRUE(settings.layouts.layouts.empty());
    // The fallback comes from chatLayout() and not from the map, which stays empty: a missing
    // layout can still be told from a stored one.
    EXPECT_EQ(settings.chatLayout(), (WidgetLayout{{0.06, 0.58}, 1}));
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(LiveOverlaySettingsTest, SavedSettingsLoadEqual)
{
    LiveOverlaySettings settings;
    settings.enabled = {Kind::chat, Kind::micMeter};
    // Both layouts lie inside the ranges load() clamps to; a value outside them would come back
    // changed and break the equality below.
    settings.layouts.layouts[Kind::chat] = {{0.1, 0.5}, 0.8};
    settings.layouts.layouts[Kind::micMeter] = {{0.9, 0.05}, 1.5};
    settings.save();
    EXPECT_EQ(LiveOverlaySettings::load(), settings);
    EXPECT_EQ(LiveOverlaySettings::load().chatLayout(), (WidgetLayout{{0.1, 0.5}, 0.8}));

    // The stored form: an alternating list of kinds and layouts.
    const json::Json stored = json::Json::parse(
        QSettings().value(QStringLiteral("olvo.live.overlays")).toString().toStdString());
    // The outer "layouts" is the settings' field and the inner one the list it holds. Two kinds
    // make four elements, a kind at 0 and 2 and its layout at 1 and 3; which kind comes first is
    // left open.
    const json::Json& pairs = stored.at("layouts").at("layouts");
    ASSERT_TRUE(pairs.is_array());
    ASSERT_EQ(pairs.size(), 4U);
    for (std::size_t i = 0; i < 4; i += 2) {
        EXPECT_TRUE(pairs[i].is_string());
        EXPECT_TRUE(pairs[i + 1].at("origin").is_array());
        EXPECT_TRUE(pairs[i + 1].at("scale").is_number());
    }
}

TEST_F(LiveOverlaySettingsTest, TheStoredExampleReads)
{
    // The origin has a third number, 9, which is ignored: surplus numbers are tolerated, while an
    // origin of one number is refused in the next test.
    store(R"({"enabled":["chat"],"layouts":{"layouts":["chat",{"origin":[0.06,0.58,9],"scale":1}]}})");
    LiveOverlaySettings expected;
    expected.enabled = {Kind::chat};
    expected.layouts.layouts[Kind::chat] = {{0.06, 0.58}, 1};
    EXPECT_EQ(LiveOverlaySettings::load(), expected);

    // A kind laid out twice takes the later layout.
    store(R"({"enabled":[],"layouts":{"layouts":["chat",{"origin":[0.1,0.1],"scale":1},)"
          R"("chat",{"origin":[0.2,0.3],"scale":2}]}})");
    EXPECT_EQ(LiveOverlaySettings::load().chatLayout(), (WidgetLayout{{0.2, 0.3}, 2}));
}

TEST_F(LiveOverlaySettingsTest, AnyFlawGivesTheDefaultAsAWholeAndStaysStored)
{
    // Nearly every text has one flaw beside usable parts, such as an enabled "chat". Since the
    // result must equal the default, those usable parts may not survive: an unknown "sticker"
    // switches the chat off as well.
    for (const char* json : {
             R"({"enabled":["chat"],"layouts":{"chat":{"origin":[0.1,0.1],"scale":1}}})",
             R"({"enabled":["chat"],"layouts":{"layouts":{"chat":{"origin":[0.1,0.1],"scale":1}}}})",
             R"({"enabled":["chat","sticker"],"layouts":{"layouts":[]}})",
             R"({"enabled":["chat"],"layouts":{"layouts":["banner",{"origin":[0.1,0.1],"scale":1}]}})",
             R"({"enabled":["chat"]})",
             R"({"layouts":{"layouts":[]}})",
             R"({"enabled":["chat"],"layouts":{"layouts":["chat"]}})",
             R"({"enabled":["chat"],"layouts":{"layouts":["chat",{"origin":[0.1],"scale":1}]}})",
             R"({"enabled":["chat"],"layouts":{"layouts":["chat",{"origin":[0.1,0.1]}]}})",
             R"({"enabled":["chat"],"layouts":{"layouts":["chat",{"origin":["a",0.1],"scale":1}]}})",
             R"({"enabled":"chat","layouts":{"layouts":[]}})",
             "[]",
             "not json",
         }) {
        store(json);
        EXPECT_EQ(LiveOverlaySettings::load(), LiveOverlaySettings()) << json;
        // load() may not write the default back, or text it cannot read would be lost.
        EXPECT_EQ(QSettings().value(QStringLiteral("olvo.live.overlays")).toString(), QString::fromUtf8(json));
    }
}

TEST_F(LiveOverlaySettingsTest, StoredNumbersAreClampedToTheirRanges)
{
    // A number out of range is no flaw, so the other values are kept. Origins are held to 0 to 1:
    // -3 becomes 0 and 1e300 becomes 1. The scale 1e300 ends at maxScale and -2 at minScale.
    store(R"({"enabled":[],"layouts":{"layouts":["chat",{"origin":[-3,1e300],"scale":1e300},)"
          R"("micMeter",{"origin":[0.5,0.5],"scale":-2}]}})");
    const LiveOverlaySettings settings = LiveOverlaySettings::load();
    EXPECT_EQ(settings.layouts.layouts.at(Kind::chat), (WidgetLayout{{0, 1}, WidgetLayout::maxScale}));
    EXPECT_EQ(settings.layouts.layouts.at(Kind::micMeter), (WidgetLayout{{0.5, 0.5}, WidgetLayout::minScale}));
}

} // namespace
} // namespace olvo
