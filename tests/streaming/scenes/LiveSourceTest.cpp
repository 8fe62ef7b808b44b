// A scene source: its tolerant JSON form, the feed key, the Chat source and
// the boxes derived between the two canvases.
#include "streaming/scenes/LiveSource.h"

#include "document/JsonValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace olvo {
namespace {

using Kind = LiveSource::Kind;
using Fit = LiveSource::Fit;

// Derived boxes come from floating-point arithmetic, so they are compared within a tolerance;
// boxes that are merely stored are compared exactly elsewhere.
void expectBox(const LiveBox& actual, const LiveBox& expected, const std::string& what)
{
    constexpr double tolerance = 1e-9;
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.width, expected.width, tolerance) << what;
    EXPECT_NEAR(actual.height, expected.height, tolerance) << what;
}

// GoogleTest's ASSERT macros can't be used in a function that returns a value, so a refused source
// is reported here and a default one is returned to let the test go on.
LiveSource read(const char* json)
{
    const std::optional<LiveSource> source = LiveSource::fromJson(json::Json::parse(json));
    EXPECT_TRUE(source.has_value()) << json;
    return source.value_or(LiveSource());
}

TEST(LiveSourceTest, ASourceWithOnlyAnIdAndAKindTakesTheFallbacks)
{
    const LiveSource source = read(R"({"id":"6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11","kind":"window"})");
    // The fallbacks for missing keys are the defaults of a new LiveSource. The values are also
    // spelled out below, because this comparison alone would still pass if a default changed.
    LiveSource expected;
    expected.id = QUuid::fromString(QStringLiteral("6F1C0E2A-1B7D-4C4E-9A43-5E7B0C2F9D11"));
    expected.kind = Kind::window;
    EXPECT_EQ(source, expected);
    EXPECT_EQ(source.name, QStringLiteral("Source"));
    EXPECT_EQ(source.frame, LiveBox::fullCanvas());
    EXPECT_TRUE(source.isVisible);
    EXPECT_FALSE(source.isLocked);
    EXPECT_EQ(source.fit, Fit::fill);
    EXPECT_EQ(source.text, QStringLiteral("Your text"));
    EXPECT_EQ(source.fontSize, 64);
    EXPECT_EQ(source.textColorHex, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(source.colorHex, QStringLiteral("#FD2959"));
    // A window source without a window id has nothing to capture, so it has no key.
    EXPECT_EQ(source.feedKey(), std::nullopt);
}

// Each damaged key takes its fallback; the rest of the source is kept.
TEST(LiveSourceTest, EachDamagedKeyTakesItsFallbackAlone)
{
    // These values differ from the defaults, so a source that was reset as a whole would be
    // noticed. The id and the kind are left out, so the cases can add their own without repeating
    // a key.
    const char* base = R"("name":"Cam","text":"Hello","isLocked":true)";
    struct Case {
        const char* damaged;
        std::function<bool(const LiveSource&)> holds;
    };
    // A frame must be two pairs of two numbers, so a flat list of four or a short second pair
    // gives the full canvas. 4294967296 is one more than a quint32 can hold; it must read as no
    // display, not wrap round to display 0.
    const Case cases[] = {
        {R"("kind":"hologram")", [](const LiveSource& s) { return s.kind == Kind::color; }},
        {R"("kind":null)", [](const LiveSource& s) { return s.kind == Kind::color; }},
        {R"("fit":"zoom")", [](const LiveSource& s) { return s.fit == Fit::fill; }},
        {R"("fontSize":"big")", [](const LiveSource& s) { return s.fontSize == 64; }},
        {R"("frame":[0.1,0.2,0.3,0.4])", [](const LiveSource& s) { return s.frame == LiveBox::fullCanvas(); }},
        {R"("frame":[[0.1,0.2],[0.3]])", [](const LiveSource& s) { return s.frame == LiveBox::fullCanvas(); }},
        {R"("isVisible":"yes")", [](const LiveSource& s) { return s.isVisible; }},
        {R"("verticalFrame":"none")", [](const LiveSource& s) { return !s.verticalFrame; }},
        {R"("verticalVisible":null)", [](const LiveSource& s) { return !s.verticalVisible; }},
        {R"("displayID":-1)", [](const LiveSource& s) { return !s.displayID; }},
        {R"("displayID":4294967296)", [](const LiveSource& s) { return !s.displayID; }},
        {R"("windowID":1.5)", [](const LiveSource& s) { return !s.windowID; }},
        {R"("imageBookmark":"***")", [](const LiveSource& s) { return !s.imageBookmark; }},
        {R"("deviceID":12)", [](const LiveSource& s) { return !s.deviceID; }},
        {R"("id":"nope")", [](const LiveSource& s) { return !s.id.isNull(); }},
    };
    for (const Case& c : cases) {
        const std::string json = std::string("{") + base + "," + c.damaged + "}";
        const LiveSource source = read(json.c_str());
        EXPECT_TRUE(c.holds(source)) << json;
        EXPECT_EQ(source.name, QStringLiteral("Cam")) << json;
        EXPECT_EQ(source.text, QStringLiteral("Hello")) << json;
        EXPECT_TRUE(source.isLocked) << json;
    }
    // A broken id gives a fresh id each time.
    EXPECT_NE(read(R"({"id":"nope"})").id, read(R"({"id":"nope"})").id);
    // Only a value that is not an object is refused outright; an object is read even without an id
    // or a kind.
    for (const char* notASource : {"[]", "\"camera\"", "null", "1"})
        EXPECT_FALSE(LiveSource::fromJson(json::Json::parse(notASource)).has_value()) << notASource;
}

TEST(LiveSourceTest, StoredNumbersAreClampedToTheirRanges)
{
    // Numbers out of range are moved to the nearest limit, not treated as damaged, and each one
    // separately: in the vertical frame 99 becomes the largest size while 0.5, 0.5 and 0.25 stay.
    // A negative width becomes 0, but a negative position is allowed down to -maxPosition.
    const LiveSource source = read(
        R"({"frame":[[-1e300,1e300],[-2,1e300]],"verticalFrame":[[0.5,0.5],[0.25,99]],)"
        R"("cornerRadius":-4,"fontSize":1e9})");
    EXPECT_EQ(source.frame, (LiveBox{-LiveSource::maxPosition, LiveSource::maxPosition, 0, LiveSource::maxSize}));
    EXPECT_EQ(source.verticalFrame, (LiveBox{0.5, 0.5, 0.25, LiveSource::maxSize}));
    EXPECT_EQ(source.cornerRadius, 0);
    EXPECT_EQ(source.fontSize, LiveSource::maxFontSize);
    EXPECT_EQ(read(R"({"fontSize":0})").fontSize, LiveSource::minFontSize);
    EXPECT_EQ(read(R"({"cornerRadius":1e9})").cornerRadius, LiveSource::maxCornerRadius);
}

TEST(LiveSourceTest, TheJsonFormWritesAllKeysButAbsentOptionals)
{
    LiveSource source;
    source.frame = {0.1, 0.2, 0.3, 0.4};
    json::Json written = source.toJson();
    // A box is stored as two pairs, the position and then the size.
    EXPECT_EQ(written.at("frame"), json::Json::parse("[[0.1,0.2],[0.3,0.4]]"));
    EXPECT_FALSE(written.contains("verticalFrame"));
    // The 13 keys are those written for a source with no optional set. The ten optionals set below
    // bring the count to 23, so a new key means changing both numbers.
    EXPECT_EQ(written.size(), 13U) << written.dump();

    source.kind = Kind::image;
    source.verticalFrame = LiveBox{0, 0.5, 1, 0.5};
    source.verticalVisible = false;
    source.deviceID = QStringLiteral("usb-cam");
    // The largest quint32, which must not turn negative or lose digits on the way through JSON.
    source.displayID = 4294967295U;
    source.windowID = 77;
    source.windowTitle = QStringLiteral("Notes");
    source.appName = QStringLiteral("Editor");
    // The length is given because the first byte is zero and would otherwise end the data: four
    // bytes and the eight letters make 12. The literal is split because the b of bookmark is a hex
    // digit and would be read as part of the \xff escape.
    source.imageBookmark = QByteArray("\x00\x01\xfe\xff" "bookmark", 12);
    source.imageName = QStringLiteral("logo.png");
    source.textBackgroundHex = QStringLiteral("#000000");
    written = source.toJson();
    EXPECT_EQ(written.size(), 23U) << written.dump();
    EXPECT_EQ(written.at("displayID"), 4294967295U);
    // These bytes are not valid UTF-8, so they need a text encoding to be stored in a JSON string;
    // the round trip below shows that they come back unchanged.
    EXPECT_TRUE(written.at("imageBookmark").is_string());
    EXPECT_EQ(LiveSource::fromJson(written), source);

    // JSON has no way to write infinity, so encoding throws instead of storing a box that can't be
    // read back.
    LiveSource broken;
    broken.frame.width = std::numeric_limits<double>::infinity();
    EXPECT_THROW(broken.toJson(), DocumentError);
}

TEST(LiveSourceTest, TheDesktopsRestoreTokenIsKeptBesideTheTableKeys)
{
    LiveSource source;
    source.kind = Kind::display;
    // The token is an optional key as well, but it was not set in the test above and is not among
    // the 23 keys counted there.
    EXPECT_FALSE(source.toJson().contains("restoreToken")) << "a source without one writes only the table's keys";
    source.restoreToken = QStringLiteral("9a3c-token");
    const json::Json written = source.toJson();
    EXPECT_EQ(written.at("restoreToken"), "9a3c-token");
    EXPECT_EQ(LiveSource::fromJson(written), source);
    // Stored by a version that knew no token, or with a damaged one: none,
    // and the rest of the source stays.
    json::Json older = written;
    older.erase("restoreToken");
    EXPECT_EQ(LiveSource::fromJson(older)->restoreToken, std::nullopt);
    // A number where text belongs is dropped like a missing token, and the kind checked below must
    // survive it.
    older["restoreToken"] = 12;
    const std::optional<LiveSource> damaged = LiveSource::fromJson(older);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->restoreToken, std::nullopt);
    EXPECT_EQ(damaged->kind, Kind::display);
}

TEST(LiveSourceTest, FeedKeys)
{
    // A camera or display without an id still has a key, for the default camera or the main
    // display, but a window without one has none. Ids that belong to another kind are ignored: a
    // window with only a display id has no key, and neither has a text source with all three ids.
    struct Case {
        Kind kind;
        std::optional<QString> deviceID;
        std::optional<quint32> displayID;
        std::optional<quint32> windowID;
        std::optional<QString> expected;
    };
    for (const Case& c : {
             Case{Kind::camera, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("camera:default")},
             Case{Kind::camera, QStringLiteral("usb-1"), std::nullopt, std::nullopt, QStringLiteral("camera:usb-1")},
             Case{Kind::display, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("display:main")},
             Case{Kind::display, std::nullopt, 2U, std::nullopt, QStringLiteral("display:2")},
             Case{Kind::window, std::nullopt, std::nullopt, 4711U, QStringLiteral("window:4711")},
             Case{Kind::window, std::nullopt, 2U, std::nullopt, std::nullopt},
             Case{Kind::text, QStringLiteral("usb-1"), 2U, 3U, std::nullopt},
             Case{Kind::chat, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         }) {
        LiveSource source;
        source.kind = c.kind;
        source.deviceID = c.deviceID;
        source.displayID = c.displayID;
        source.windowID = c.windowID;
        EXPECT_EQ(source.feedKey(), c.expected) << rawValueView(c.kind);
    }
}

TEST(LiveSourceTest, ChatSources)
{
    // The arguments are the left edge, the top edge and a scale; at scale 1 the box is 0.64 wide
    // and 0.3 high.
    const LiveSource standard = LiveSource::chatSource(0.06, 0.58, 1.0);
    EXPECT_EQ(standard.name, QStringLiteral("Chat"));
    EXPECT_EQ(standard.kind, Kind::chat);
    EXPECT_EQ(standard.fit, Fit::stretch);
    expectBox(standard.frame, {0.06, 0.58, 0.64, 0.3}, "standard");
    // The position is kept and the size is cut at the canvas edge: 0.5 + 0.64 would reach 1.14, so
    // the width becomes 0.5, and 0.8 + 0.3 would reach 1.1, so the height becomes 0.2.
    expectBox(LiveSource::chatSource(0.5, 0.8, 1.0).frame, {0.5, 0.8, 0.5, 0.2}, "kept inside");
    // The scale applies to the size alone: 0.64 × 0.8 = 0.512 and 0.3 × 0.8 = 0.24.
    expectBox(LiveSource::chatSource(0.1, 0.5, 0.8).frame, {0.1, 0.5, 0.512, 0.24}, "scaled");
    EXPECT_NE(standard.id, LiveSource::chatSource(0.06, 0.58, 1.0).id);
}

TEST(LiveSourceTest, BoxesDerivedBetweenTheCanvases)
{
    struct Case {
        LiveBox horizontal;
        LiveBox vertical;
    };
    // The width grows by 1.6 and the height shrinks by 0.50625, which is 1.6 × (9/16)², so the
    // shape in pixels is kept between 16:9 and 9:16. The centre stays where it was: for 0.34 +
    // 0.16 = 0.5 the new left edge is 0.5 - 0.256 = 0.244. The box is then moved inside the
    // canvas: at 0.7 the left edge would be 0.85 - 0.24 = 0.61, so it becomes 0.52. The nearly
    // full box is a case of its own and fills the canvas.
    for (const Case& c : {
             Case{{0, 0, 1, 1}, {0, 0, 1, 1}},
             Case{{0.05, 0.05, 0.95, 0.95}, {0, 0, 1, 1}},
             Case{{0.34, 0.34, 0.32, 0.32}, {0.244, 0.419, 0.512, 0.162}},
             Case{{0.7, 0.1, 0.3, 0.3}, {0.52, 0.1740625, 0.48, 0.151875}},
             Case{{-0.2, -0.2, 0.1, 0.1}, {0, 0, 0.16, 0.050625}},
         }) {
        expectBox(LiveSource::derivedVerticalFrame(c.horizontal), c.vertical, "vertical");
    }
    // The same factors undone about the same centre: 0.512 / 1.6 and 0.162 / 0.50625 are both
    // 0.32.
    expectBox(LiveSource::derivedHorizontalFrame({0.244, 0.419, 0.512, 0.162}), {0.34, 0.34, 0.32, 0.32},
              "back to horizontal");

    // The box of each format, and the visibility in each.
    LiveSource source;
    source.frame = {0.34, 0.34, 0.32, 0.32};
    EXPECT_EQ(source.box(LiveFormat::horizontal), source.frame);
    expectBox(source.box(LiveFormat::vertical), {0.244, 0.419, 0.512, 0.162}, "derived");
    // Once a source has a vertical box of its own, that box is used as it stands and nothing is
    // derived from the horizontal one.
    source.verticalFrame = LiveBox{0, 0, 0.5, 0.5};
    EXPECT_EQ(source.box(LiveFormat::vertical), *source.verticalFrame);

    // While verticalVisible is unset, the vertical canvas follows isVisible. Once set, it decides
    // alone there, so a source can be shown on either canvas and hidden on the other.
    source.isVisible = false;
    EXPECT_FALSE(source.isShown(LiveFormat::horizontal));
    EXPECT_FALSE(source.isShown(LiveFormat::vertical));
    source.verticalVisible = true;
    EXPECT_TRUE(source.isShown(LiveFormat::vertical));
    source.isVisible = true;
    source.verticalVisible = false;
    EXPECT_TRUE(source.isShown(LiveFormat::horizontal));
    EXPECT_FALSE(source.isShown(LiveFormat::vertical));
}

} // namespace
} // namespace olvo
