// The stored form of the audio-source list: what is written, and what
// reading accepts.
#include "streaming/audio/LiveAudioSource.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace olvo {
namespace {

// Given in lower case, while the text expected below has the same id in upper case and without
// braces. The comparison therefore also fixes how an id is written.
const QUuid kFirst = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-123456789abc"));

TEST(LiveAudioSourceTest, TheListIsWrittenAsOneObjectPerSourceAndReadBackTheSame)
{
    // The two differ in kind, device, level and mute, so a field that was dropped or swapped
    // between elements would show up.
    const QList<LiveAudioSource> sources{
        {kFirst, LiveAudioSource::Kind::input, QStringLiteral("USB Mic"), QStringLiteral("alsa_input.usb"), 0.75, true},
        {kSecond, LiveAudioSource::Kind::desktop, QStringLiteral("Desktop audio"), std::nullopt, 1.0, false},
    };
    const QByteArray text = LiveAudioSource::listToJson(sources);
    const nlohmann::json array = nlohmann::json::parse(text.toStdString());
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 2u);
    // Parsed values are compared, not text: the order of the keys and the white space do not
    // matter, but an additional or missing key does.
    EXPECT_EQ(array[0], nlohmann::json::parse(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"input",
        "name":"USB Mic","deviceID":"alsa_input.usb","volume":0.75,"isMuted":true})"));
    EXPECT_FALSE(array[1].contains("deviceID")) << "a source without a device is written without the key";
    EXPECT_EQ(array[1]["kind"], "desktop");

    const auto read = LiveAudioSource::listFromJson(text);
    ASSERT_TRUE(read);
    // Compares every source with what was written. The check after it makes sure that the absent
    // key came back as no device.
    EXPECT_EQ(*read, sources);
    EXPECT_FALSE((*read)[1].deviceID);
}

TEST(LiveAudioSourceTest, ReadingIsStrictAndBringsLevelsIntoRange)
{
    // Only the members, without the braces around them. A case can then append a deviceID, add a
    // second element, or leave out the array.
    const std::string good =
        R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"input","name":"Mic","volume":0.5,"isMuted":false)";
    struct Case {
        const char* what;
        std::string text;
        std::optional<double> volume; // none: the whole list is unreadable
    };
    // Two rules show here. A number outside 0 to 1.5 is moved to the nearer end, so 7 reads as 1.5
    // and -3 as 0. A wrong type, an unknown kind, a missing name or a malformed id makes the whole
    // list unreadable, even beside a good element.
    const Case cases[] = {
        {"a good element", "[{" + good + "}]", 0.5},
        {"a device that is null", "[{" + good + R"(,"deviceID":null}])", 0.5},
        {"a level above the range", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"desktop","name":"D",
            "volume":7,"isMuted":false}])", 1.5},
        {"a level below the range", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"desktop","name":"D",
            "volume":-3,"isMuted":false}])", 0.0},
        {"an unknown kind", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"speaker","name":"D",
            "volume":1,"isMuted":false}])", std::nullopt},
        {"a missing name", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"input","volume":1,
            "isMuted":false}])", std::nullopt},
        {"a level that is text", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"input","name":"M",
            "volume":"1","isMuted":false}])", std::nullopt},
        {"a mute that is a number", R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"input","name":"M",
            "volume":1,"isMuted":0}])", std::nullopt},
        {"a malformed id", R"([{"id":"not-a-uuid","kind":"input","name":"M","volume":1,"isMuted":false}])", std::nullopt},
        {"a device that is a number", "[{" + good + R"(,"deviceID":7}])", std::nullopt},
        {"one bad element among good ones", "[{" + good + "}, 3]", std::nullopt},
        {"an object instead of an array", "{" + good + "}", std::nullopt},
        {"no JSON at all", "[{", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = LiveAudioSource::listFromJson(QByteArray::fromStdString(c.text));
        if (!c.volume) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read);
        // back() on an empty list is undefined, so an empty result has to end the test here.
        ASSERT_FALSE(read->isEmpty());
        EXPECT_EQ(read->back().volume, *c.volume);
    }
}

TEST(LiveAudioSourceTest, ALevelIsKeptInRangeAndANonNumberIsRefused)
{
    EXPECT_EQ(LiveAudioSource::clampedVolume(0.8), 0.8);
    EXPECT_EQ(LiveAudioSource::clampedVolume(-0.1), 0.0);
    // Large finite values and the infinities still lie on one side of the range and go to its
    // ends. NaN lies on neither side, so the result is empty and the caller must handle that case.
    EXPECT_EQ(LiveAudioSource::clampedVolume(1e300), 1.5);
    EXPECT_EQ(LiveAudioSource::clampedVolume(std::numeric_limits<double>::infinity()), 1.5);
    EXPECT_EQ(LiveAudioSource::clampedVolume(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_FALSE(LiveAudioSource::clampedVolume(std::numeric_limits<double>::quiet_NaN()));
}

} // namespace
} // namespace olvo
