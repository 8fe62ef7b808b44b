/*
 * Checks the written form of the effect value types: enumeration order and raw names, JSON round
 * trips, and what happens to damaged JSON. Two reading policies are set against each other.
 * ColorAdjustments replaces a bad or absent member with its default and carries on, while the
 * other records throw DocumentError as soon as one member is wrong. Both refuse an array where the
 * record's object is expected.
 */
#include "document/ChromaKey.h"
#include "document/ColorAdjustments.h"
#include "document/DocumentError.h"
#include "document/EditorTool.h"
#include "document/Filter.h"
#include "document/Mask.h"
#include "document/Transform.h"
#include "document/Transition.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace olvo {
namespace {

using nlohmann::json;

// Builds the smallest complete animated value. The empty keyframes array matters, since a value
// without that member is rejected by the reader.
json animatedJson(double base)
{
    return json{{"base", base}, {"keyframes", json::array()}};
}

TEST(EffectValuesTest, EnumerationOrderIsWhatTheGpuReceives)
{
    // Indexes count from zero, so inserting or reordering cases ahead of these changes the numbers
    // and fails here.
    EXPECT_EQ(caseIndex(BlendMode::difference), 5);
    EXPECT_EQ(caseIndex(MaskShape::star), 6);
    EXPECT_EQ(caseIndex(TransitionKind::slideUp), 6);
    EXPECT_EQ(allCases<VoiceEffect>().size(), 8u);
    EXPECT_EQ(rawValue(VoiceEffect::deepVoice), "deepVoice");
}

TEST(EffectValuesTest, RawValuesMatchExactlyAndCaseSensitively)
{
    EXPECT_EQ(fromRawValue<MaskShape>(QStringLiteral("circle")), MaskShape::circle);
    EXPECT_EQ(fromRawValue<MaskShape>(QStringLiteral("Circle")), std::nullopt);
    // An empty string is no match either, and does not fall back to a first or default case.
    EXPECT_EQ(fromRawValue<MaskShape>(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(fromRawValue<Easing>(QStringLiteral("easeInOut")), Easing::easeInOut);
}

TEST(EffectValuesTest, EditorToolsKeepTheirOrderAndNames)
{
    const auto tools = allCases<EditorTool>();
    // Stops the test on a wrong count, so that front() and back() are not called on an empty list.
    ASSERT_EQ(tools.size(), 29u);
    EXPECT_EQ(tools.front(), EditorTool::edit);
    EXPECT_EQ(tools.back(), EditorTool::settings);
    // `delete` is a C++ keyword, so the enumerator is called remove while its raw value stays
    // "delete".
    EXPECT_EQ(rawValue(EditorTool::remove), "delete");
    EXPECT_EQ(caseIndex(EditorTool::remove), 14);
    EXPECT_EQ(fromRawValue<EditorTool>(QStringLiteral("voiceEffects")), EditorTool::voiceEffects);
    // Going from tool to name and back also catches two tools sharing one raw value, since the
    // lookup could return just one of them.
    for (const auto tool : tools)
        EXPECT_EQ(fromRawValue<EditorTool>(rawValue(tool)), tool);
}

TEST(EffectValuesTest, DefaultsSurviveWritingAndReading)
{
    EXPECT_EQ(Transform::decodeJSON(Transform{}.encodeJSON()), Transform{});
    EXPECT_EQ(Mask::decodeJSON(Mask{}.encodeJSON()), Mask{});
    EXPECT_EQ(ChromaKey::decodeJSON(ChromaKey{}.encodeJSON()), ChromaKey{});
    EXPECT_EQ(Transition::decodeJSON(Transition{}.encodeJSON()), Transition{});
    EXPECT_EQ(ColorAdjustments::decodeJSON(ColorAdjustments{}.encodeJSON()), ColorAdjustments{});
    // nlohmann's json sorts object keys by default, so the text is alphabetical whatever order the
    // encoder writes its members in.
    EXPECT_EQ(ChromaKey{}.encodeJSON().dump(),
              R"({"colorHex":"#00C020","isEnabled":false,"softness":0.08,"spill":0.5,"tolerance":0.18})");
    EXPECT_EQ(Transition{}.encodeJSON().dump(), R"({"duration":0.4,"kind":"none"})");
}

TEST(EffectValuesTest, ColorAdjustmentsReadEachMemberOnItsOwn)
{
    // Starts from a complete object and then spoils single members, so a failure points at one
    // kind of damage.
    json object = ColorAdjustments{}.encodeJSON();
    object["brightness"] = animatedJson(0.25);
    object["contrast"] = "strong";
    object.erase("sharpness");
    object["saturation"] = json{{"base", 0.5}}; // no keyframes member
    object["fade"] = json{{"base", 0.1}, {"keyframes", json::array({json{{"id", "6F2C1B1E-0C6B-4C3A-9E1F-6B4D2C0A9E11"}, {"time", 0}, {"value", 1}, {"easing", "Linear"}}})}};
    const auto c = ColorAdjustments::decodeJSON(object);
    EXPECT_EQ(c.brightness.base, 0.25);
    EXPECT_EQ(c.contrast, AnimatedNumber{0.0});
    EXPECT_EQ(c.sharpness, AnimatedNumber{0.0});
    // The readable base of 0.5 is dropped along with the rest: a member is taken whole or replaced
    // by its default.
    EXPECT_EQ(c.saturation, AnimatedNumber{0.0});
    // One bad keyframe costs the whole member, so the base of 0.1 is lost too and the result is
    // 0.0.
    EXPECT_EQ(c.fade, AnimatedNumber{0.0}) << "an easing with a capital letter is bad";
    EXPECT_EQ(ColorAdjustments::decodeJSON(json::object()), ColorAdjustments{});
    EXPECT_THROW(ColorAdjustments::decodeJSON(json::array()), DocumentError);
}

TEST(EffectValuesTest, StrictRecordsFailAsAWhole)
{
    // Wraps the decoders in one callable type, because they return different record types and
    // could not share an array otherwise.
    struct Case {
        const char* what;
        std::function<void()> decode;
    };
    json transform = Transform{}.encodeJSON();
    transform.erase("opacity");
    json mask = Mask{}.encodeJSON();
    mask["shape"] = "Circle";
    // The intensity is well formed, which leaves the numeric presetID as the reason for the
    // failure.
    json filter = json{{"presetID", 7}, {"intensity", animatedJson(1)}};
    json key = ChromaKey{}.encodeJSON();
    key["tolerance"] = "0.2";
    json transition = json{{"kind", "dissolve"}};
    json point = Transform{}.encodeJSON();
    // Points are written as [x, y] arrays, so an object with named coordinates is refused even
    // though it carries the same numbers.
    point["position"]["base"] = json{{"x", 0}, {"y", 0}};
    // The lambdas capture the JSON values by reference, so those must stay in scope until the loop
    // below has run.
    const Case cases[] = {
        {"transform without opacity", [&] { Transform::decodeJSON(transform); }},
        {"mask shape with a capital", [&] { Mask::decodeJSON(mask); }},
        {"filter id that is a number", [&] { Filter::decodeJSON(filter); }},
        {"chroma key tolerance as text", [&] { ChromaKey::decodeJSON(key); }},
        {"transition without duration", [&] { Transition::decodeJSON(transition); }},
        {"position as an object", [&] { Transform::decodeJSON(point); }},
        {"transform that is an array", [&] { Transform::decodeJSON(json::array()); }},
    };
    for (const auto& c : cases)
        EXPECT_THROW(c.decode(), DocumentError) << c.what;
}

TEST(EffectValuesTest, UnknownFilterIdsAndDisabledKeysKeepTheirValues)
{
    // An id that matches no known filter is kept as text, so reading and writing a document does
    // not lose it.
    const Filter filter{QStringLiteral("no-such-look"), AnimatedNumber{0.7}};
    EXPECT_EQ(Filter::decodeJSON(filter.encodeJSON()), filter);
    // isEnabled stays at its default of false while the other members get values unlike their
    // defaults, such as 0.33 instead of 0.18. A reader that skipped the settings of a disabled key
    // would fail the comparison.
    ChromaKey key;
    key.colorHex = QStringLiteral("#1E90FF");
    key.tolerance = 0.33;
    key.softness = 0.2;
    key.spill = 0.9;
    EXPECT_EQ(ChromaKey::decodeJSON(key.encodeJSON()), key);
    EXPECT_EQ(ChromaKey::swatches().size(), 6);
}

TEST(EffectValuesTest, AnimatedValuesRoundTripWithKeyframes)
{
    Mask mask;
    mask.shape = MaskShape::heart;
    // The value comes first and the time second: the centre is (0.25, 0.75) at time 0.5.
    mask.center.setKeyframe(Point{0.25, 0.75}, 0.5);
    mask.size.setKeyframe(Size{0.1, 0.2}, 1.5);
    // setKeyframe was given no easing, so it is set on the stored keyframe afterwards. Index 0 is
    // valid because the call above added one to the centre.
    mask.center.keyframes[0].easing = Easing::easeOut;
    mask.inverted = true;
    const json written = mask.encodeJSON();
    // Looks at the written JSON directly, since a round trip alone would also pass if writer and
    // reader agreed on a different layout.
    EXPECT_EQ(written["center"]["keyframes"][0]["value"], json::array({0.25, 0.75}));
    EXPECT_EQ(written["center"]["keyframes"][0]["easing"], "easeOut");
    EXPECT_EQ(Mask::decodeJSON(written), mask);
}

} // namespace
} // namespace olvo
