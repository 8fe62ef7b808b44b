// The chat widget's style: its stored JSON form with strict decoding, the
// one-time lifetime move, equality, the colour rule, the automatic nickname
// colours and the widget's fonts.
#include "streaming/chat/ChatWidgetStyle.h"

#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QSettings>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace olvo {
namespace {

const char* const styleKey = "olvo.live.chatWidgetStyle";
// load() sets this flag once it has dealt with the move of the lifetime from 8 s to 30 s; while it
// is set, a stored 8 stays as it is.
const char* const flagKey = "olvo.live.chatLifetime30";

// Every field away from its default.
ChatWidgetStyle customStyle()
{
    // The values follow the order in which the struct declares its members, so a change of that
    // order changes their meaning. The lifetime must not be 8, or load() would move it to 30 and
    // the round trip would no longer compare equal.
    return {ChatWidgetTheme::neon, ChatWidgetFont::monospaced, "#00FF00", QString("#112233"), 0.4, false, false,
            ChatWidgetAlignment::right, true, false, 9, 75};
}

nlohmann::json jsonOf(const ChatWidgetStyle& style)
{
    // Starting from the style's own output gives tests a complete, valid record in which they can
    // spoil a single field. parse() throws if toJson() gave nothing usable.
    return nlohmann::json::parse(style.toJson().toStdString());
}

class ChatWidgetStyleTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so that neither a record nor the flag is left over
    // from the one before.
    void SetUp() override { test::clearSettingsOf(QStringLiteral("Olvo Chat Style Tests")); }

    // sync() writes the value out before load() reads it through a QSettings object of its own.
    static void store(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }
    static void storeStyle(const nlohmann::json& object) { store(styleKey, QString::fromStdString(object.dump())); }
    // A key that is absent gives an invalid QVariant, which the tests use to tell "never written"
    // from a stored value.
    static QVariant stored(const QString& key) { return QSettings().value(key); }
};

TEST_F(ChatWidgetStyleTest, NothingStoredGivesTheDefaultStyleAndLeavesTheFlagUnset)
{
    const ChatWidgetStyle style = ChatWidgetStyle::load();
    EXPECT_EQ(style.theme, ChatWidgetTheme::blackBox);
    EXPECT_EQ(style.font, ChatWidgetFont::systemBold);
    EXPECT_EQ(style.textColorHex, "#FFFFFF");
    EXPECT_FALSE(style.nicknameColorHex);
    EXPECT_EQ(style.windowOpacity, 1.0);
    EXPECT_TRUE(style.showsPlatformBadge);
    EXPECT_TRUE(style.showsNickname);
    EXPECT_EQ(style.alignment, ChatWidgetAlignment::left);
    EXPECT_FALSE(style.chatLineBreak);
    EXPECT_TRUE(style.disappearEffect);
    EXPECT_EQ(style.visibleLines, 5);
    EXPECT_EQ(style.messageLifetime, 30);
    // Loading must not write: with no record there is no lifetime to move, so neither the flag nor
    // a default record may appear.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(ChatWidgetStyleTest, ASavedStyleLoadsBackWithTheTwelveKeys)
{
    const ChatWidgetStyle style = customStyle();
    style.save();
    EXPECT_EQ(ChatWidgetStyle::load(), style);

    const nlohmann::json object = nlohmann::json::parse(stored(styleKey).toString().toStdString());
    // Comparing whole sets catches an extra key as well as a missing one.
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"theme", "font", "textColorHex", "nicknameColorHex", "windowOpacity",
                                           "showsPlatformBadge", "showsNickname", "alignment", "chatLineBreak",
                                           "disappearEffect", "visibleLines", "messageLifetime"}));
    EXPECT_EQ(object["theme"], "neon");
    EXPECT_EQ(object["font"], "monospaced");
    EXPECT_EQ(object["alignment"], "right");
    // The line count has to be stored as an integer, because a fractional count makes the whole
    // record unusable on reading.
    EXPECT_TRUE(object["visibleLines"].is_number_integer());
}

TEST_F(ChatWidgetStyleTest, AnEightSecondLifetimeMovesToThirtyOnce)
{
    nlohmann::json object = jsonOf(ChatWidgetStyle{});
    object["messageLifetime"] = 8;
    // The record goes straight into the settings, so the flag is still unset when load() meets the
    // 8.
    storeStyle(object);

    EXPECT_EQ(ChatWidgetStyle::load().messageLifetime, 30);
    EXPECT_EQ(stored(flagKey).toBool(), true);
    // The moved lifetime is written back to the record as well as returned. Otherwise the next
    // load, with the flag now set, would read the 8 again and keep it.
    EXPECT_EQ(ChatWidgetStyle::fromJson(stored(styleKey).toString().toUtf8())->messageLifetime, 30);

    // Once the flag is set, a lifetime of 8 s the user picks stays.
    ChatWidgetStyle chosen = ChatWidgetStyle::load();
    chosen.messageLifetime = 8;
    chosen.save();
    EXPECT_EQ(ChatWidgetStyle::load().messageLifetime, 8);
}

TEST_F(ChatWidgetStyleTest, AnotherLifetimeSetsTheFlagAndWritesNothing)
{
    nlohmann::json object = jsonOf(ChatWidgetStyle{});
    object["messageLifetime"] = 12;
    // An unknown key is ignored on reading, but a record written anew would lose it. The text
    // comparison below therefore shows that load() left the record alone.
    object["extra"] = "ignored";
    const QString text = QString::fromStdString(object.dump());
    store(styleKey, text);

    EXPECT_EQ(ChatWidgetStyle::load().messageLifetime, 12);
    EXPECT_EQ(stored(flagKey).toBool(), true);
    EXPECT_EQ(stored(styleKey).toString(), text);
}

// A record that fails as a whole gives the default style and leaves both
// stored values as they were.
TEST_F(ChatWidgetStyleTest, AnUnusableRecordGivesTheDefaultStyle)
{
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> spoil;
    };
    const std::vector<Case> cases{
        {"no visibleLines", [](nlohmann::json& o) { o.erase("visibleLines"); }},
        {"unknown theme", [](nlohmann::json& o) { o["theme"] = "glass"; }},
        {"theme in other case", [](nlohmann::json& o) { o["theme"] = "BlackBox"; }},
        {"unknown font", [](nlohmann::json& o) { o["font"] = "comic"; }},
        {"unknown alignment", [](nlohmann::json& o) { o["alignment"] = "center"; }},
        {"opacity as text", [](nlohmann::json& o) { o["windowOpacity"] = "1"; }},
        {"flag as number", [](nlohmann::json& o) { o["disappearEffect"] = 1; }},
        {"fractional line count", [](nlohmann::json& o) { o["visibleLines"] = 4.5; }},
        {"nickname colour as number", [](nlohmann::json& o) { o["nicknameColorHex"] = 255; }},
        {"null text colour", [](nlohmann::json& o) { o["textColorHex"] = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp() runs once for the whole test, so each case clears the settings itself.
        test::clearSettingsOf(QStringLiteral("Olvo Chat Style Tests"));
        // Each field differs from its default here, so a record accepted in part would show up as
        // unequal to the default style.
        nlohmann::json object = jsonOf(customStyle());
        c.spoil(object);
        storeStyle(object);
        EXPECT_EQ(ChatWidgetStyle::load(), ChatWidgetStyle{});
        // The flag stays unset, so the lifetime move is still open for a usable record stored
        // later.
        EXPECT_FALSE(stored(flagKey).isValid());
        EXPECT_EQ(stored(styleKey).toString().toStdString(), object.dump());
    }
    // Nothing at all, text that is not JSON, JSON that is not an object, and an object cut off in
    // the middle.
    for (const char* text : {"", "not json", "[1,2]", "{\"theme\":"}) {
        SCOPED_TRACE(text);
        store(styleKey, QString::fromLatin1(text));
        EXPECT_EQ(ChatWidgetStyle::load(), ChatWidgetStyle{});
    }
}

TEST_F(ChatWidgetStyleTest, AMissingOrNullNicknameColourIsTheAutomaticOne)
{
    // The nickname colour is the one field tested as optional: leaving it out or setting it to
    // null both decode to nullopt, while null for the text colour spoils the record.
    nlohmann::json object = jsonOf(customStyle());
    object.erase("nicknameColorHex");
    EXPECT_EQ(ChatWidgetStyle::fromJson(QByteArray::fromStdString(object.dump()))->nicknameColorHex, std::nullopt);
    object["nicknameColorHex"] = nullptr;
    EXPECT_EQ(ChatWidgetStyle::fromJson(QByteArray::fromStdString(object.dump()))->nicknameColorHex, std::nullopt);

    ChatWidgetStyle automatic = customStyle();
    automatic.nicknameColorHex.reset();
    // Writing leaves the key out instead of storing null, so a record with the automatic colour
    // has eleven keys.
    EXPECT_FALSE(jsonOf(automatic).contains("nicknameColorHex"));
    // Stored as bytes, as an older writer may have left it.
    store(styleKey, automatic.toJson());
    EXPECT_EQ(ChatWidgetStyle::load(), automatic);
}

TEST_F(ChatWidgetStyleTest, AStyleThatCannotBeEncodedWritesNothing)
{
    ChatWidgetStyle broken;
    // JSON has no form for NaN or infinity, so save() has nothing valid to write and leaves the
    // key absent.
    broken.windowOpacity = std::numeric_limits<double>::quiet_NaN();
    broken.save();
    EXPECT_FALSE(stored(styleKey).isValid());

    // The opacity is made valid again so that the infinite lifetime alone is what stops the second
    // save.
    broken.windowOpacity = 1;
    broken.messageLifetime = std::numeric_limits<double>::infinity();
    broken.save();
    EXPECT_FALSE(stored(styleKey).isValid());
}

TEST(ChatWidgetStyleEquality, EveryFieldCounts)
{
    const ChatWidgetStyle base;
    EXPECT_EQ(base, ChatWidgetStyle{});
    ChatWidgetStyle longer = base;
    longer.messageLifetime = 30.5;
    EXPECT_NE(base, longer);
    ChatWidgetStyle coloured = base;
    coloured.nicknameColorHex = QString("#FFFFFF");
    EXPECT_NE(base, coloured);
    ChatWidgetStyle notANumber = base;
    notANumber.windowOpacity = std::numeric_limits<double>::quiet_NaN();
    // NaN equals nothing, itself included, so a style that holds one is unequal even to itself;
    // code that looks for changes by comparing would see one every time.
    EXPECT_NE(notANumber, notANumber);
    const ChatWidgetStyle custom = customStyle();
    EXPECT_EQ(custom, customStyle());
}

// Labels are separate from the stored names: the record holds "neon" where the label reads "Neon".
TEST(ChatWidgetStyleLabels, EachCaseHasItsLabel)
{
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetTheme::text), "Text");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetTheme::blackBox), "Black box");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetTheme::bubble), "Bubble");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetTheme::neon), "Neon");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetFont::system), "System");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetFont::systemBold), "System Bold");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetFont::rounded), "Rounded");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetFont::serif), "Serif");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetFont::monospaced), "Monospaced");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetAlignment::left), "Align left");
    EXPECT_EQ(ChatWidgetStyle::label(ChatWidgetAlignment::right), "Align right");
}

TEST(HexColor, ExactlySixHexDigitsAfterAnOptionalNumberSign)
{
    // A colour that none of the valid inputs gives, so a fallback cannot pass for a parsed result.
    const QColor fallback(1, 2, 3);
    // Blanks and line ends around the value are dropped. The pairs ff, 88 and 00 give 255, 136 and
    // 0.
    const QColor orange = hexColor(" #ff8800\n", fallback);
    EXPECT_EQ(orange, QColor(255, 136, 0));
    EXPECT_EQ(orange.alpha(), 255);
    EXPECT_EQ(hexColor("ff8800", fallback), QColor(255, 136, 0));
    EXPECT_EQ(hexColor("#00aBcD", fallback), QColor(0, 0xAB, 0xCD));
    // QColor's own parser would take the three- and eight-digit forms. "+FF880" and "-00000" are
    // six characters long and would pass a number parser that accepts a sign, so each character
    // has to be a hex digit. Blanks inside the value are refused, unlike those around it.
    for (const char* bad : {"#F80", "#FF8800CC", "#FF88G0", "##FF8800", "", "#", "+FF880", "-00000", " # FF8800",
                            "#FF 880"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(hexColor(QString::fromLatin1(bad), fallback), fallback);
    }
}

TEST(NicknameColor, TheSameNameAlwaysGetsTheSamePaletteColour)
{
    const auto& palette = nicknamePalette();
    // QColor keeps 16 bits a channel and compares them exactly, so an entry made from 8-bit values
    // would not match: 0.55 is 36044 here, while 140 of 255 gives 35980.
    EXPECT_EQ(palette[0], QColor::fromRgbF(1.0f, 0.55f, 0.3f));
    EXPECT_EQ(palette[7], QColor::fromRgbF(1.0f, 0.5f, 0.5f));
    std::set<QRgb> used;
    for (int i = 0; i < 200; ++i) {
        const QString name = QStringLiteral("viewer_%1").arg(i);
        const QColor colour = nicknameColor(name);
        EXPECT_EQ(nicknameColor(name), colour);
        EXPECT_NE(std::find(palette.begin(), palette.end(), colour), palette.end());
        used.insert(colour.rgb());
    }
    // Names spread over the palette rather than sharing one colour.
    EXPECT_GE(used.size(), 6u);
    // An empty name still gets a palette colour, so a message without an author needs no special
    // case.
    EXPECT_NE(std::find(palette.begin(), palette.end(), nicknameColor(QString())), palette.end());
}

TEST(ChatWidgetFontTest, EachCaseDrawsWithItsFaceAndWeight)
{
    struct Case {
        ChatWidgetFont font;
        const char* family;
        int weight;
    };
    // Rounded shares its face and weight with System Bold, so those two look the same.
    for (const Case& c : std::vector<Case>{{ChatWidgetFont::system, "DejaVu Sans", QFont::Medium},
                                           {ChatWidgetFont::systemBold, "DejaVu Sans", QFont::Bold},
                                           {ChatWidgetFont::rounded, "DejaVu Sans", QFont::Bold},
                                           {ChatWidgetFont::serif, "DejaVu Serif", QFont::Bold},
                                           {ChatWidgetFont::monospaced, "DejaVu Sans Mono", QFont::DemiBold}}) {
        SCOPED_TRACE(rawValue(c.font).toStdString());
        const QFont font = chatWidgetFont(c.font, 25);
        EXPECT_EQ(font.pixelSize(), 25);
        EXPECT_EQ(font.weight(), c.weight);
        // QFontInfo reports the font that was actually matched, not the one asked for, so this
        // check needs the DejaVu fonts on the machine that runs it.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.family));
    }
    EXPECT_TRUE(QFontInfo(chatWidgetFont(ChatWidgetFont::monospaced, 23)).fixedPitch());
}

} // namespace
} // namespace olvo
