// The stored face-effect strengths.
#include "streaming/control/BeautySettings.h"

#include "live/sheets/SheetsTestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

// A record counts when both keys hold JSON numbers; their order and extra keys do not matter. One
// missing key, a number given as a string, an array or plain text gives nullopt, not a half-filled
// value.
TEST(BeautySettingsTest, DecodesOnlyRecordsWithBothNumbers)
{
    struct Case {
        const char* json;
        std::optional<BeautySettings> expected;
    } cases[] = {
        {R"({"smoothing":0.5,"teethWhitening":0.25})", BeautySettings {0.5, 0.25}},
        {R"({"teethWhitening":1,"smoothing":0,"extra":true})", BeautySettings {0, 1}},
        {R"({"smoothing":0.5})", std::nullopt},
        {R"({"teethWhitening":0.5})", std::nullopt},
        {R"({"smoothing":"0.5","teethWhitening":0.5})", std::nullopt},
        {R"([0.5, 0.5])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeautySettings::fromJson(c.json), c.expected) << c.json;
}

TEST(BeautySettingsTest, LoadsWhatWasSavedAndFallsBackToOff)
{
    test::freshSheetSettings();
    EXPECT_EQ(BeautySettings::load(), BeautySettings {});

    const BeautySettings set {0.42, 0.125};
    set.save();
    EXPECT_EQ(BeautySettings::load(), set);

    QSettings().setValue(QString::fromLatin1(BeautySettings::storageKey), QStringLiteral(R"({"smoothing":0.9})"));
    EXPECT_EQ(BeautySettings::load(), BeautySettings {}) << "one key only: both off";

    // The good record has to go back first: the step above left a one-key record, which already
    // loads as off. JSON has no NaN, so the second save has nothing valid to write and must leave
    // the stored text alone.
    set.save();
    BeautySettings {std::numeric_limits<double>::quiet_NaN(), 0}.save();
    EXPECT_EQ(BeautySettings::load(), set) << "a record that cannot be written leaves the stored one";
}

TEST(BeautySettingsTest, AStrengthOfExactlyOneHundredthIsOff)
{
    // The limit is exclusive: 0.01 is off and 0.011 is on. One strength above it is enough for
    // anyOn().
    EXPECT_FALSE(BeautySettings::isOn(0.01));
    EXPECT_TRUE(BeautySettings::isOn(0.011));
    EXPECT_FALSE((BeautySettings {0.01, 0.01}).anyOn());
    EXPECT_TRUE((BeautySettings {0, 0.02}).anyOn());
}

} // namespace
} // namespace olvo
