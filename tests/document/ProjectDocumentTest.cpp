/*
 * Checks how a project is written to JSON and read back. Reading forgives small faults and refuses
 * large ones: a bad member takes a default and a bad list item is left out, but bytes that hold no
 * JSON object, a list or document over its limit, or a requested stop end in a DocumentError.
 * Overlong words and unusable render sizes are brought within bounds and reported in an optional
 * list of warnings. The writer refuses what the reader would refuse, so the limits of both sides
 * have to change together. richProject supplies the filled-in project that many of the tests start
 * from.
 */
#include "document/DocumentError.h"
#include "document/EditorStore.h"
#include "document/Project.h"
#include "document/ShownName.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>

#include <clocale>
#include <functional>
#include <cmath>
#include <limits>
#include <stop_token>

namespace olvo {
namespace {

using nlohmann::json;

QByteArray bytes(const json& j)
{
    const std::string s = j.dump();
    return QByteArray(s.data(), qsizetype(s.size()));
}

json parse(const QByteArray& b)
{
    return json::parse(b.constBegin(), b.constEnd());
}

// A project with one of everything, keyframes and optional members set.
Project richProject()
{
    // Values differ from the defaults where a lost member should show, such as 60 frames per
    // second against 30, so the round trip fails if the writer or the reader drops one. Other
    // tests poison or copy nested values and count on these items and keyframes being at index 0.
    Project p = Project::makeNew();
    p.name = QStringLiteral("Trip — día 1 ✨");
    p.aspectRatio = AspectRatio::portrait4x5;
    p.renderSize = {607.5, 1080};
    p.frameRate = 60;

    VideoClip v;
    v.assetID = QStringLiteral("file:///home/me/clip%20one.mp4");
    v.timelineRange = {0, 2.5};
    v.sourceStart = 0.1;
    v.speed = 1.5;
    v.isReversed = true;
    // The value comes first and the time second: 0.25 at 1 s.
    v.volume.setKeyframe(0.25, 1);
    v.transform.rotation.setKeyframe(-0.5, 0.3);
    v.color.temperature = AnimatedNumber{-0.2};
    v.filter = Filter{QStringLiteral("vivid"), AnimatedNumber{0.6}};
    v.mask.shape = MaskShape::star;
    v.blendMode = BlendMode::screen;
    v.removeBackground = true;
    v.chromaKey.isEnabled = true;
    v.transitionIn = {TransitionKind::glitch, 0.7};
    p.videoClips = {v};

    OverlayClip o;
    // An overlay wraps a whole clip. It gets an id of its own, since the copy would otherwise
    // share the first clip's.
    o.video = v;
    o.video.id = QUuid::createUuid();
    o.layer = 3;
    p.overlays = {o};

    AudioClip a;
    a.assetID = QStringLiteral("file:///music/a.m4a");
    a.originalAssetID = QStringLiteral("file:///music/orig.m4a");
    a.kind = AudioKind::voiceover;
    a.title = QStringLiteral("Voice");
    a.timelineRange = {0.5, 1e-3};
    a.fadeIn = 0.2;
    a.voiceEffect = VoiceEffect::robot;
    a.lane = 2;
    p.audioClips = {a};

    TextOverlay t;
    // Quotes, a line break, a slash and Chinese characters take the words through JSON escaping
    // and UTF-8.
    t.text = QStringLiteral("Hello \"world\"\n/ 你好");
    t.timelineRange = {1, 3};
    t.backgroundHex = QStringLiteral("#000000");
    // Whole numbers are kept as they are read: 7 has to come back as 7, while the fraction 1.5 in
    // a later test falls back to 1.
    t.alignment = 7;
    t.animationIn = QStringLiteral("fadeIn");
    t.isCaption = true;
    t.captionSource = QStringLiteral("hello world");
    t.followsClips = false;
    t.lane = 1;
    t.transform.position.setKeyframe(Point{0.1, -0.2}, 0.5);
    p.textOverlays = {t};

    StickerOverlay s;
    s.imageName = QString::fromUtf8("\U0001F525");
    s.timelineRange = {2, 1};
    p.stickers = {s};
    return p;
}

TEST(ProjectDocumentTest, EveryMemberReadsBackIntoTheSameField)
{
    const Project p = richProject();
    const QByteArray text = p.encodeJSON();
    EXPECT_EQ(Project::decodeJSON(text), p);
    EXPECT_EQ(Project::decodeJSON(text).encodeJSON(), text) << "writing is deterministic";
}

TEST(ProjectDocumentTest, WriterFormIsPrettySortedAndLeavesOutAbsentMembers)
{
    Project p = Project::makeNew();
    VideoClip v;
    v.assetID = "a";
    p.videoClips = {v};
    p.textOverlays = {TextOverlay{}};
    const QByteArray text = p.encodeJSON();
    // The text itself is compared, since the indent of two spaces and the order of the members
    // would be lost by parsing.
    EXPECT_TRUE(text.startsWith("{\n  \"aspectRatio\": \"9:16\",\n  \"audioClips\": [],\n  \"createdAt\": "));
    EXPECT_TRUE(text.contains("\"renderSize\": [\n    1080,\n    1920\n  ]"));
    EXPECT_TRUE(text.contains("\"frameRate\": 30,"));
    EXPECT_FALSE(text.contains("null"));
    EXPECT_FALSE(text.contains("\"filter\""));
    EXPECT_FALSE(text.contains("backgroundHex"));
    EXPECT_FALSE(text.contains("captionSource"));

    const json j = parse(text);
    const std::string id = j["id"];
    // QUuid gives lower-case digits, so the test raises them: ids are stored in upper case and
    // without braces.
    EXPECT_EQ(QString::fromStdString(id), p.id.toString(QUuid::WithoutBraces).toUpper());
    // The parsed object hands out its keys sorted whatever their order in the text, so this
    // comparison pins which members are written, with none missing or added.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"aspectRatio", "audioClips", "createdAt", "frameRate", "id", "modifiedAt",
                                              "name", "overlays", "renderSize", "stickers", "textOverlays",
                                              "videoClips"}));
}

TEST(ProjectDocumentTest, WholeDocumentFailures)
{
    // These throw where a bad member would fall back: no text, JSON values other than an object,
    // an object cut short, and bytes that aren't UTF-8.
    for (const char* text : {"", "[]", "\"a project\"", "null", "42", "{\"id\": ", "\xff\xfe{}"})
        EXPECT_THROW(Project::decodeJSON(QByteArray(text)), DocumentError) << text;
}

TEST(ProjectDocumentTest, EmptyObjectReadsAsANewProject)
{
    // Read before decoding, so a creation date taken from the clock can't lie before it.
    const double before = Date::now().secondsSinceReferenceDate;
    const Project p = Project::decodeJSON(QByteArray("{}"));
    EXPECT_FALSE(p.id.isNull());
    EXPECT_EQ(p.name, "Untitled");
    EXPECT_GE(p.createdAt.secondsSinceReferenceDate, before);
    EXPECT_EQ(p.modifiedAt, p.createdAt);
    EXPECT_EQ(p.aspectRatio, AspectRatio::portrait9x16);
    EXPECT_EQ(p.renderSize, (Size{1080, 1920}));
    EXPECT_EQ(p.frameRate, 30);
    EXPECT_TRUE(p.videoClips.isEmpty() && p.overlays.isEmpty() && p.audioClips.isEmpty()
                && p.textOverlays.isEmpty() && p.stickers.isEmpty());
}

TEST(ProjectDocumentTest, BadTopLevelMembersTakeTheirDefaults)
{
    struct Case {
        const char* what;
        json object;
        std::function<void(const Project&)> check;
    };
    const double now = Date::now().secondsSinceReferenceDate;
    // A case names just a few members, and the rest of the project takes defaults. In these braces
    // a list of pairs that start with a string becomes an object, while two plain numbers become
    // an array, which is the form a render size has to have.
    const Case cases[] = {
        {"unknown ratio keeps the size", {{"aspectRatio", "2:1"}, {"renderSize", {2000, 1000}}},
         [](const Project& p) {
             // The ratio falls back alone; the valid size beside it isn't recomputed to match.
             EXPECT_EQ(p.aspectRatio, AspectRatio::portrait9x16);
             EXPECT_EQ(p.renderSize, (Size{2000, 1000}));
         }},
        {"size as an object", {{"renderSize", {{"width", 5}, {"height", 5}}}},
         [](const Project& p) { EXPECT_EQ(p.renderSize, (Size{1080, 1920})); }},
        {"fractional frame rate", {{"frameRate", 29.97}}, [](const Project& p) { EXPECT_EQ(p.frameRate, 30); }},
        {"whole frame rate as float", {{"frameRate", 24.0}}, [](const Project& p) { EXPECT_EQ(p.frameRate, 24); }},
        {"zero frame rate", {{"frameRate", 0}}, [](const Project& p) { EXPECT_EQ(p.frameRate, 30); }},
        {"huge frame rate", {{"frameRate", 100000}}, [](const Project& p) { EXPECT_EQ(p.frameRate, 30); }},
        {"created only", {{"createdAt", 1000.5}},
         [](const Project& p) {
             // A missing modification date takes the creation date and not the clock.
             EXPECT_EQ(p.createdAt.secondsSinceReferenceDate, 1000.5);
             EXPECT_EQ(p.modifiedAt.secondsSinceReferenceDate, 1000.5);
         }},
        {"date as text", {{"createdAt", "2024-01-01T00:00:00Z"}},
         [now](const Project& p) { EXPECT_GE(p.createdAt.secondsSinceReferenceDate, now); }},
        {"lower-case id", {{"id", "6f2c1b1e-0c6b-4c3a-9e1f-6b4d2c0a9e11"}},
         [](const Project& p) {
             // Small letters are read as the same id, and writing brings them to upper case.
             EXPECT_EQ(p.id, QUuid::fromString(QStringLiteral("6F2C1B1E-0C6B-4C3A-9E1F-6B4D2C0A9E11")));
             EXPECT_TRUE(p.encodeJSON().contains("6F2C1B1E-0C6B-4C3A-9E1F-6B4D2C0A9E11"));
         }},
        {"id with braces", {{"id", "{6f2c1b1e-0c6b-4c3a-9e1f-6b4d2c0a9e11}"}},
         [](const Project& p) {
             // QUuid itself would accept the braces, so the reader is stricter about the form and
             // gives the project another id.
             EXPECT_NE(p.id, QUuid::fromString(QStringLiteral("6F2C1B1E-0C6B-4C3A-9E1F-6B4D2C0A9E11")));
         }},
        {"lists of the wrong type", {{"videoClips", "none"}, {"stickers", {{"a", 1}}}, {"name", 12}},
         [](const Project& p) {
             // The stickers value is an object and not a list, so it reads as an empty list even
             // though it has a member.
             EXPECT_TRUE(p.videoClips.isEmpty());
             EXPECT_TRUE(p.stickers.isEmpty());
             EXPECT_EQ(p.name, "Untitled");
         }},
        {"unknown members are dropped", {{"version", 3}, {"name", "Kept"}},
         [](const Project& p) {
             EXPECT_EQ(p.name, "Kept");
             EXPECT_FALSE(p.encodeJSON().contains("version"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(Project::decodeJSON(bytes(c.object)));
    }
}

TEST(ProjectDocumentTest, BadItemsAreLeftOutAndTheRestReads)
{
    // The entries come from the writer, so a broken copy fails for the one member taken away and
    // for nothing else.
    const json good = parse(richProject().encodeJSON());
    json doc = good;
    json noAsset = good["videoClips"][0];
    noAsset.erase("assetID");
    // Of the four entries the one without a media id and the null are dropped. The two good ones
    // stay although they share an id, since reading doesn't remove duplicates.
    doc["videoClips"] = json::array({good["videoClips"][0], noAsset, nullptr, good["videoClips"][0]});
    json badOverlay = good["overlays"][0];
    // Here the fault lies one level down: an overlay whose clip can't be read is left out as a
    // whole.
    badOverlay["video"].erase("assetID");
    doc["overlays"].push_back(badOverlay);
    doc["audioClips"].push_back(json{{"assetID", 5}});

    const Project p = Project::decodeJSON(bytes(doc));
    EXPECT_EQ(p.videoClips.size(), 2);
    EXPECT_EQ(p.overlays.size(), 1);
    EXPECT_EQ(p.audioClips.size(), 1);
    EXPECT_EQ(p.textOverlays.size(), 1);
    EXPECT_EQ(p.stickers.size(), 1);
}

TEST(ProjectDocumentTest, ItemMembersFallBackOneByOne)
{
    json doc = {
        {"videoClips", json::array({json{{"assetID", "v"},
                                         {"speed", -2},
                                         {"transform", json{{"scale", json{{"base", 2}, {"keyframes", json::array()}}}}},
                                         {"filter", nullptr},
                                         {"volume", json{{"base", "loud"}, {"keyframes", json::array()}}},
                                         {"blendMode", "Screen"},
                                         {"timelineRange", json{{"start", "zero"}, {"duration", 2}}}},
                                    json{{"assetID", "w"}, {"speed", 0}}})},
        {"overlays", json::array({json{{"video", json{{"assetID", "o"}}}},
                                  json{{"video", json{{"assetID", "p"}}}, {"layer", 0}},
                                  json{{"video", json{{"assetID", "q"}}}, {"layer", 1e12}}})},
        {"audioClips", json::array({json{{"assetID", "a"}, {"lane", -3}, {"kind", "podcast"}, {"voiceEffect", 1}},
                                    json{{"assetID", "b"}, {"lane", 9223372036854775807LL}}})},
        {"textOverlays", json::array({json{{"id", "6F2C1B1E-0C6B-4C3A-9E1F-6B4D2C0A9E11"}},
                                      json{{"lane", -1}, {"alignment", 1.5}}})},
        {"stickers", json::array({json::object()})},
    };
    const Project p = Project::decodeJSON(bytes(doc));

    const VideoClip& v = p.videoClips[0];
    // A speed has to be above zero, so both -2 and 0 become 1.
    EXPECT_EQ(v.speed, 1);
    EXPECT_EQ(p.videoClips[1].speed, 1);
    // The transform holds a readable scale of 2 but lacks its other members, and it then falls
    // back as a whole, scale included.
    EXPECT_EQ(v.transform, Transform{});
    EXPECT_FALSE(v.filter.has_value());
    EXPECT_FALSE(v.encodeJSON().contains("filter"));
    // A base that isn't a number spoils the whole animated value, so the volume is its default 1.
    EXPECT_EQ(v.volume, AnimatedNumber{1.0});
    // Enum names are compared exactly: Screen isn't screen.
    EXPECT_EQ(v.blendMode, BlendMode::normal);
    // A time range is read member by member, unlike the transform: the bad start becomes 0 and the
    // duration 2 is kept.
    EXPECT_EQ(v.timelineRange, (TimeRange{0, 2}));

    // A missing layer becomes 1, a stored 0 is kept, and 1e12, a whole number beyond the limit, is
    // brought down to the limit.
    EXPECT_EQ(p.overlays[0].layer, 1);
    EXPECT_EQ(p.overlays[1].layer, 0);
    EXPECT_EQ(p.overlays[2].layer, Project::maxListLength);

    // Lanes are clamped at both ends: -3 is raised to 0, and the largest 64-bit number is lowered
    // to the limit.
    EXPECT_EQ(p.audioClips[0].lane, 0);
    EXPECT_EQ(p.audioClips[0].kind, AudioKind::music);
    EXPECT_EQ(p.audioClips[0].voiceEffect, VoiceEffect::none);
    EXPECT_EQ(p.audioClips[0].title, "Audio");
    EXPECT_EQ(p.audioClips[1].lane, Project::maxListLength);

    const TextOverlay& t = p.textOverlays[0];
    EXPECT_EQ(t.id, QUuid::fromString(QStringLiteral("6F2C1B1E-0C6B-4C3A-9E1F-6B4D2C0A9E11")));
    // The id was read from the document, so it is copied over before the rest is compared with the
    // defaults.
    TextOverlay expected;
    expected.id = t.id;
    EXPECT_EQ(t, expected);
    EXPECT_TRUE(t.text.isEmpty());
    EXPECT_EQ(p.textOverlays[1].lane, 0);
    EXPECT_EQ(p.textOverlays[1].alignment, 1);

    EXPECT_EQ(p.stickers[0].imageName, QString::fromUtf8("\u2B50\uFE0F"));
}

TEST(ProjectDocumentTest, ExtremeNumbersNeverBecomeNonFiniteValues)
{
    // Integers beyond the int64 range and out-of-range counts take defaults.
    const QByteArray huge = R"({"frameRate": 1e300, "overlays": [{"video": {"assetID": "a"}, "layer": 1e30}],
        "videoClips": [{"assetID": "a", "speed": -1e308, "sourceStart": 1e308}]})";
    const Project p = Project::decodeJSON(huge);
    EXPECT_EQ(p.frameRate, 30);
    // The layer 1e30 doesn't fit a 64-bit integer and counts as unreadable, which gives the
    // default 1. The 1e12 of the test above does fit and is clamped to the limit instead.
    EXPECT_EQ(p.overlays[0].layer, 1);
    EXPECT_EQ(p.videoClips[0].speed, 1);
    // Huge but finite, so it is kept and can be written again.
    EXPECT_EQ(p.videoClips[0].sourceStart, 1e308);
    EXPECT_NO_THROW(p.encodeJSON());

    // A number outside the range of a double is refused with the whole
    // document, never read as an infinity.
    EXPECT_THROW(Project::decodeJSON(QByteArray(R"({"videoClips": [{"assetID": "a", "speed": 1e999}]})")),
                 DocumentError);
}

TEST(ProjectDocumentTest, NonFiniteNumbersCannotBeWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The places range from a member of the project to a coordinate inside a keyframe, so the
    // check has to reach down through nested values. The keyframes at index 0 are those
    // richProject sets.
    const std::function<void(Project&)> poisons[] = {
        [&](Project& p) { p.videoClips[0].speed = nan; },
        [&](Project& p) { p.videoClips[0].volume.keyframes[0].value = inf; },
        [&](Project& p) { p.overlays[0].video.chromaKey.spill = nan; },
        [&](Project& p) { p.textOverlays[0].transform.position.keyframes[0].value.y = -inf; },
        [&](Project& p) { p.renderSize.width = nan; },
        [&](Project& p) { p.modifiedAt.secondsSinceReferenceDate = inf; },
        [&](Project& p) { p.stickers[0].timelineRange.duration = nan; },
    };
    for (const auto& poison : poisons) {
        Project p = richProject();
        poison(p);
        // JSON has no form for such a number, so the writer has to throw instead of storing
        // something the reader would take for a bad member.
        try {
            p.encodeJSON();
            ADD_FAILURE() << "a non-finite number was written";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.kind(), DocumentError::Kind::nonFiniteNumber);
        }
    }
}

TEST(ProjectDocumentTest, WholeNumbersAreWrittenWithoutAFraction)
{
    Project p;
    p.renderSize = {607.5, 1080};
    VideoClip v;
    v.assetID = "a";
    v.timelineRange = {0, 2};
    v.transform.rotation = AnimatedNumber{-0.0};
    p.videoClips = {v};
    const QByteArray text = p.encodeJSON();
    EXPECT_TRUE(text.contains("607.5,\n    1080\n"));
    EXPECT_TRUE(text.contains("\"duration\": 2,"));
    // Zero with a minus sign keeps its fraction, because -0 could be read as the integer 0 and
    // lose the sign. The sign bit is tested below since -0.0 compares equal to 0.
    EXPECT_TRUE(text.contains("\"base\": -0.0"));
    EXPECT_TRUE(std::signbit(Project::decodeJSON(text).videoClips[0].transform.rotation.base));
}

TEST(ProjectDocumentTest, NumbersIgnoreTheUserLocale)
{
    // A null name asks for the current locale without changing it. The answer is copied at once,
    // since a later setlocale call may overwrite the text it points to.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    // German and French locales use a comma as the decimal mark, which would spoil a number such
    // as 607.5. The first name the system accepts is used.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    const Project p = richProject();
    const QByteArray text = p.encodeJSON();
    EXPECT_TRUE(text.contains("607.5"));
    EXPECT_EQ(Project::decodeJSON(text), p);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    (void)switched;
}


// A document with `count` entries in one of its lists, and how many of them
// the reader kept; `limit` is the most such a list may hold.
struct ListCase {
    // Also the noun in the expected error sentence, which is why the three keyframe cases share
    // one name.
    const char* name;
    qsizetype limit;
    std::function<QByteArray(std::size_t)> document;
    std::function<qsizetype(const Project&)> read;
};

json keyframes(std::size_t count)
{
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i)
        list.push_back({{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                        {"time", double(i)},
                        {"value", 1.0},
                        {"easing", "linear"}});
    return list;
}

// A document whose `member` lists `count` copies of `element`, put together
// as text: item lists are long.
std::function<QByteArray(std::size_t)> itemList(const char* member, const QByteArray& element)
{
    // Captured by value, because the function is called after itemList has returned. Each copy is
    // followed by a comma and the last comma is cut off, so two copies of {} under stickers give
    // {"stickers":[{},{}]}.
    return [=](std::size_t count) {
        QByteArray list = (element + ',').repeated(qsizetype(count));
        list.chop(1);
        return "{\"" + QByteArray(member) + "\":[" + list + "]}";
    };
}

TEST(ProjectDocumentTest, ListsLongerThanTheLimitFailTheDocument)
{
    const json rich = parse(richProject().encodeJSON())["videoClips"][0];
    // Keyframes deep inside records that are otherwise read leniently.
    const auto keyed = [&](const std::function<void(json&, std::size_t)>& fill) {
        // The filler is copied into the returned function, which builds a new document for the
        // count it is asked for.
        return [=](std::size_t count) {
            json d = json::object();
            fill(d, count);
            return bytes(d);
        };
    };
    const qsizetype items = Project::maxListLength;
    const qsizetype keys = Project::maxKeyframes;
    const ListCase cases[] = {
        {"clips", items, itemList("videoClips", R"({"assetID":"file:///c.mp4"})"),
         [](const Project& p) { return p.videoClips.size(); }},
        {"overlays", items, itemList("overlays", R"({"video":{"assetID":"file:///c.mp4"}})"),
         [](const Project& p) { return p.overlays.size(); }},
        {"audio clips", items, itemList("audioClips", R"({"assetID":"file:///a.m4a"})"),
         [](const Project& p) { return p.audioClips.size(); }},
        {"texts", items, itemList("textOverlays", "{}"), [](const Project& p) { return p.textOverlays.size(); }},
        {"stickers", items, itemList("stickers", "{}"), [](const Project& p) { return p.stickers.size(); }},
        {"keyframes", keys, keyed([&](json& d, std::size_t n) {
             // The clip is copied with its other members, because a transform with members missing
             // would fall back to the default and its keyframes would be gone before the count.
             json c = rich;
             c["transform"]["scale"]["keyframes"] = keyframes(n);
             d["videoClips"] = json::array({c});
         }),
         [](const Project& p) { return p.videoClips.value(0).transform.scale.keyframes.size(); }},
        {"keyframes", keys, keyed([&](json& d, std::size_t n) {
             json c = rich;
             c["filter"]["intensity"]["keyframes"] = keyframes(n);
             d["videoClips"] = json::array({c});
         }),
         [](const Project& p) {
             // For an empty list value(0) gives a default clip, so a clip that was left out shows
             // as a wrong count and not as an access out of range.
             const auto filter = p.videoClips.value(0).filter;
             return filter ? filter->intensity.keyframes.size() : 0;
         }},
        {"keyframes", keys, keyed([&](json& d, std::size_t n) {
             d["textOverlays"] = json::array({json{{"transform", rich["transform"]}}});
             d["textOverlays"][0]["transform"]["opacity"]["keyframes"] = keyframes(n);
         }),
         [](const Project& p) { return p.textOverlays.value(0).transform.opacity.keyframes.size(); }},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A list of exactly the limit reads whole. One entry more fails the whole document; the
        // list isn't cut to fit.
        EXPECT_EQ(c.read(Project::decodeJSON(c.document(std::size_t(c.limit)))), c.limit);
        try {
            Project::decodeJSON(c.document(std::size_t(c.limit) + 1));
            ADD_FAILURE() << "a list over the limit was read";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
            EXPECT_EQ(QString::fromUtf8(error.what()),
                      QStringLiteral("The project is too large to open: a list holds %1 %2, and at most %3 can "
                                     "be opened.")
                          .arg(countText(c.limit + 1), QString::fromUtf8(c.name), countText(c.limit)));
        }
    }
}

TEST(ProjectDocumentTest, AStoppedReadEndsWithoutAProject)
{
    const QByteArray text = richProject().encodeJSON();
    std::stop_source source;
    // A token that hasn't been stopped changes nothing. The null means that no warnings are asked
    // for.
    EXPECT_EQ(Project::decodeJSON(text, nullptr, source.get_token()), Project::decodeJSON(text));
    // A stop can't be taken back, so from here on a read with this source's token must end with
    // the kind stopped, which sets it apart from a damaged document.
    source.request_stop();
    try {
        Project::decodeJSON(text, nullptr, source.get_token());
        ADD_FAILURE() << "a stopped read gave a project";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.kind(), DocumentError::Kind::stopped);
    }
    // Bad bytes are still bad when nobody stops.
    EXPECT_THROW(Project::decodeJSON(QByteArray("{} trailing"), nullptr, std::stop_source().get_token()),
                 DocumentError);
}

TEST(ProjectDocumentTest, DocumentsLargerThanTheLimitAreRefused)
{
    // Padding makes a document of exactly the limit, which still opens.
    const Project rich = richProject();
    QByteArray atLimit = rich.encodeJSON();
    // JSON allows blanks after the closing brace, so the spaces bring the document to the exact
    // size without changing what it says.
    atLimit.append(QByteArray(Project::maxDocumentBytes - atLimit.size(), ' '));
    ASSERT_EQ(atLimit.size(), Project::maxDocumentBytes);
    EXPECT_EQ(Project::decodeJSON(atLimit), rich);

    atLimit.append(' ');
    try {
        Project::decodeJSON(atLimit);
        ADD_FAILURE() << "a document over the limit was read";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
        EXPECT_STREQ(error.what(), "The project is too large to open: its document is larger than 64 MB.");
    }
}

// Nothing is written that the reader would refuse: the save then fails with
// a sentence, and the document on disk stays as it was. The edits that make
// items by the thousand refuse such a project with the same sentence.
TEST(ProjectDocumentTest, TheWriterRefusesWhatTheReaderWouldRefuse)
{
    struct Case {
        const char* label;
        std::function<void(Project&)> fill;
        const char* sentence;
        const char* editRefusal; // none: edits add no keyframes by the thousand
    };
    const Case cases[] = {
        {"texts",
         [](Project& p) { p.textOverlays.resize(Project::maxListLength + 1); },
         "The project is too large to save: a list holds 100,001 texts, and at most 100,000 could be opened again.",
         "This would leave the project with 100,001 texts, and a project can hold at most 100,000, so nothing was "
         "changed."},
        {"stickers",
         [](Project& p) { p.stickers.resize(Project::maxListLength + 1); },
         "The project is too large to save: a list holds 100,001 stickers, and at most 100,000 could be opened "
         "again.",
         "This would leave the project with 100,001 stickers, and a project can hold at most 100,000, so nothing was "
         "changed."},
        {"keyframes",
         [](Project& p) {
             // The keyframes are appended directly, and the count runs through the limit itself: 0
             // to 2,000 makes 2,001. The rich clip's opacity has none to start with.
             for (qsizetype k = 0; k <= Project::maxKeyframes; ++k)
                 p.videoClips[0].transform.opacity.keyframes.append({QUuid::createUuid(), 0.01 * double(k), 1});
         },
         "The project is too large to save: a list holds 2,001 keyframes, and at most 2,000 could be opened again.",
         nullptr},
        {"document",
         [](Project& p) { p.audioClips[0].title = QString(Project::maxDocumentBytes, QLatin1Char('t')); },
         // Encoding the largest document takes a while: only the edits'
         // check, which encodes, is run.
         nullptr,
         "The project is too large to save: its document would be larger than 64 MB, the most that can be opened "
         "again. Nothing was changed."},
    };
    const auto expectRefusal = [](const std::function<void()>& step, const char* sentence) {
        try {
            step();
            ADD_FAILURE() << "a project the reader refuses was taken";
        } catch (const DocumentError& error) {
            EXPECT_EQ(error.kind(), DocumentError::Kind::tooLarge);
            EXPECT_STREQ(error.what(), sentence);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project p = richProject();
        c.fill(p);
        // The same project is tried in two ways: the save, whose sentence speaks of opening it
        // again, and the check made for edits, whose sentence adds that nothing was changed.
        if (c.sentence)
            expectRefusal([&] { p.encodeJSON(); }, c.sentence);
        if (c.editRefusal)
            expectRefusal([&] { p.requireStorable(); }, c.editRefusal);
    }
}

// What the editor and its tools make at the most they can make reads back
// as it was, with nothing cut and nothing said.
TEST(ProjectDocumentTest, TheLargestThatEditsMakeReadsBackUnchanged)
{
    const QString emoji = QString::fromUtf8("\U0001F600");
    struct Case {
        const char* label;
        std::function<void(EditorStore&)> edit;
    };
    const Case cases[] = {
        // A rename is cut to the name's bound, whatever was typed.
        {"name", [](EditorStore& s) { s.mutate([](Project& p) { p.name = QString(1000, QLatin1Char('n')); }); }},
        {"text",
         [&](EditorStore& s) {
             // This emoji takes two units of a QString, so the text has twice as many units as the
             // limit and still fits, because the limit counts whole characters.
             s.mutate([&](Project& p) { p.textOverlays[0].text = emoji.repeated(TextOverlay::maxLength); });
         }},
        {"keyframes",
         [](EditorStore& s) {
             s.mutate([](Project& p) {
                 // Steps of 0.002 s are wide enough to stay separate keyframes. The rich clip
                 // already has one at 1 s, which step 500 replaces, as 500 × 0.002 = 1, so the
                 // total is the limit and not one more.
                 for (qsizetype k = 0; k < Project::maxKeyframes; ++k)
                     p.videoClips[0].volume.setKeyframe(0.5, 0.002 * double(k));
             });
         }},
        {"render size, every shape at the longest side offered",
         [](EditorStore& s) {
             // The size starts as the largest square, and the ratios are then applied in turn, so
             // the sizes they lead to are read back as well.
             s.mutate([](Project& p) { p.renderSize = {Project::maxRenderSide, Project::maxRenderSide}; });
             for (const AspectRatio ratio : allCases<AspectRatio>())
                 s.setAspectRatio(ratio);
         }},
        // Placing an item on a free row gives at most a row for each item.
        {"row", [](EditorStore& s) { s.mutate([](Project& p) { p.textOverlays[0].lane = Project::maxListLength - 1; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EditorStore store(richProject());
        c.edit(store);
        // Each shape the store passed through, and where it ended.
        QList<Project> made = store.undoStack();
        // The undo stack holds the states from before the edits, so the final one is added by
        // hand.
        made.append(store.project());
        for (const Project& p : made) {
            QStringList warnings;
            EXPECT_EQ(Project::decodeJSON(p.encodeJSON(), &warnings), p);
            EXPECT_EQ(warnings, QStringList());
        }
    }
}

TEST(ProjectDocumentTest, AStickerBeyondTheLimitIsCutAsAMediaNameIsShownAndSaid)
{
    const QString emoji = QString::fromUtf8("\U0001F525");
    // 2 to the 20th is 1,048,576 characters, far over the 240 a sticker's name may keep.
    const QString huge(1 << 20, QLatin1Char('s'));
    struct Case {
        const char* label;
        QStringList stored;
        QStringList expected;
        QStringList warnings;
    };
    // The expected cut is what shownName gives, so reading must shorten a name exactly as that
    // function does. Two cut stickers share one warning that counts them.
    const Case cases[] = {
        {"emoji", {emoji, StickerOverlay::defaultImageName()}, {emoji, StickerOverlay::defaultImageName()}, {}},
        {"at the limit", {QString(shownNameLength, QLatin1Char('s'))}, {QString(shownNameLength, QLatin1Char('s'))},
         {}},
        {"a megabyte", {huge, emoji}, {shownName(huge), emoji},
         {QStringLiteral("A sticker longer than 240 characters was cut to 240.")}},
        {"two", {huge, huge + huge}, {shownName(huge), shownName(huge + huge)},
         {QStringLiteral("2 stickers longer than 240 characters were cut to 240.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        json document = json::object();
        document["stickers"] = json::array();
        for (const QString& name : c.stored)
            document["stickers"].push_back(json{{"imageName", name.toStdString()}});
        QStringList warnings;
        const Project p = Project::decodeJSON(bytes(document), &warnings);
        ASSERT_EQ(p.stickers.size(), c.expected.size());
        for (qsizetype i = 0; i < p.stickers.size(); ++i)
            EXPECT_EQ(p.stickers[i].imageName, c.expected[i]);
        EXPECT_EQ(warnings, c.warnings);
        // A second pass has to leave the shortened name alone; otherwise it would change again
        // each time the project is saved and opened.
        EXPECT_EQ(Project::decodeJSON(p.encodeJSON()), p) << "what was cut is kept as it was cut";
    }
}

TEST(ProjectDocumentTest, WordsBeyondTheLimitAreCutAndSaidOnce)
{
    const qsizetype limit = TextOverlay::maxLength;
    const QString emoji = QString::fromUtf8("\U0001F600");
    struct Case {
        const char* name;
        QStringList words;     // of the texts in the document
        QStringList expected;  // as read
        QStringList warnings;
    };
    const QString full(limit, QLatin1Char('a'));
    // With a limit of 5,000, an x followed by 5,000 letters is cut to the x and 4,999 of them. In
    // the last case 4,999 letters and two emoji make 5,001 characters, and the first emoji stays
    // whole although the result then has 5,001 QString units.
    const Case cases[] = {
        {"within", {full, QStringLiteral("short")}, {full, QStringLiteral("short")}, {}},
        {"one over", {full + QStringLiteral("bcd"), QStringLiteral("short")}, {full, QStringLiteral("short")},
         {QStringLiteral("A text longer than 5,000 characters was cut to its first 5,000.")}},
        {"two over", {full + QStringLiteral("b"), QStringLiteral("x") + full}, {full, QStringLiteral("x") + full.left(limit - 1)},
         {QStringLiteral("2 texts longer than 5,000 characters were cut to their first 5,000.")}},
        // Characters outside the basic plane count once and are never split.
        {"emoji within", {emoji.repeated(limit)}, {emoji.repeated(limit)}, {}},
        {"emoji over", {full.left(limit - 1) + emoji + emoji}, {full.left(limit - 1) + emoji},
         {QStringLiteral("A text longer than 5,000 characters was cut to its first 5,000.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json document = json::object();
        document["textOverlays"] = json::array();
        for (const QString& words : c.words)
            document["textOverlays"].push_back(json{{"text", words.toStdString()},
                                                    {"captionSource", words.toStdString()}});
        QStringList warnings;
        const Project p = Project::decodeJSON(bytes(document), &warnings);
        ASSERT_EQ(p.textOverlays.size(), c.expected.size());
        for (qsizetype i = 0; i < p.textOverlays.size(); ++i) {
            EXPECT_EQ(p.textOverlays[i].text, c.expected[i]);
            EXPECT_EQ(p.textOverlays[i].captionSource, c.expected[i]);
        }
        // The words and the caption source of a text are both cut, but the text counts once in the
        // warning.
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_NO_THROW(Project::decodeJSON(bytes(document))) << "warnings are optional";
    }
}

TEST(ProjectDocumentTest, ANameBeyondTheLimitIsCutAndSaid)
{
    const qsizetype limit = Project::maxNameLength;
    const QString emoji = QString::fromUtf8("\U0001F600");
    const QString full(limit, QLatin1Char('n'));
    struct Case {
        const char* label;
        QString stored;
        QString expected;
        bool warned;
    };
    // The last case holds 199 letters and two emoji: the 200th character is the first emoji, which
    // is kept with both of its QString units.
    const Case cases[] = {
        {"within", full, full, false},
        {"emoji within", emoji.repeated(limit), emoji.repeated(limit), false},
        {"one over", full + QStringLiteral("x"), full, true},
        {"millions over", QString(1 << 23, QLatin1Char('n')), full, true},
        {"emoji over", full.left(limit - 1) + emoji + emoji, full.left(limit - 1) + emoji, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        json document = json::object();
        document["name"] = c.stored.toStdString();
        QStringList warnings;
        const Project p = Project::decodeJSON(bytes(document), &warnings);
        EXPECT_EQ(p.name, c.expected);
        const QStringList expectedWarnings = c.warned
            ? QStringList{QStringLiteral("The project's name was longer than 200 characters and was cut to its first 200.")}
            : QStringList{};
        EXPECT_EQ(warnings, expectedWarnings);
    }
}

TEST(ProjectDocumentTest, ARenderSizeBeyondWhatCanBeDrawnIsBroughtWithinBoundsAndSaid)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        const char* ratio;
        json size;
        Size expected;
        QString warning; // empty: none
    };
    // The stored size goes in first and the size used instead second; the stored one is shown as
    // it was, even when it is 1e+308.
    const QString larger = QStringLiteral("The project's render size of %1 was larger than 2160 pixels on a side and was "
                                          "brought down to %2.");
    const QString unusable = QStringLiteral("The project's render size of %1 isn't a size a frame can have; it was set "
                                            "to %2.");
    // A size over the bound is scaled by one factor, which keeps its shape: 2160 × 3840 times 2160
    // / 3840 = 0.5625 gives 1215 × 2160. For 30000 × 1 the factor 0.072 leaves a height below one
    // pixel, so the ratio's own size is used, 1920 × 1080 for 16:9. A stored side below one pixel
    // leads there too: 0.5 × 1080 at 4:5 gives 1536 × 1920. A NaN or an infinity gives 1080 × 1920
    // even at 3:4, without a warning.
    const Case cases[] = {
        {"a preset", "9:16", {607.5, 1080}, {607.5, 1080}, {}},
        {"the largest preset", "16:9", {2160, 1215}, {2160, 1215}, {}},
        {"small but drawable", "1:1", {1, 1}, {1, 1}, {}},
        {"square, too large", "1:1", {16384, 16384}, {2160, 2160}, larger.arg("16384 × 16384", "2160 × 2160")},
        {"far too large", "1:1", {30000, 30000}, {2160, 2160}, larger.arg("30000 × 30000", "2160 × 2160")},
        {"the largest number", "1:1", {1e308, 1e308}, {2160, 2160}, larger.arg("1e+308 × 1e+308", "2160 × 2160")},
        {"tall, too large", "9:16", {2160, 3840}, {1215, 2160}, larger.arg("2160 × 3840", "1215 × 2160")},
        {"so thin that scaled down it is no frame", "16:9", {30000, 1}, {1920, 1080},
         larger.arg("30000 × 1", "1920 × 1080")},
        {"negative", "9:16", {-1080, -1920}, {1080, 1920}, unusable.arg("-1080 × -1920", "1080 × 1920")},
        {"zero, square", "1:1", {0, 0}, {1920, 1920}, unusable.arg("0 × 0", "1920 × 1920")},
        {"below a pixel", "4:5", {0.5, 1080}, {1536, 1920}, unusable.arg("0.5 × 1080", "1536 × 1920")},
        // Numbers that are no numbers make a bad member, which takes the
        // default as any other does.
        {"not a number", "3:4", {nan, 1920}, {1080, 1920}, {}},
        {"infinite", "3:4", {infinity, infinity}, {1080, 1920}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const json document{{"aspectRatio", c.ratio}, {"renderSize", c.size}};
        QStringList warnings;
        // Through the JSON value: a document's bytes hold no NaN.
        const Project p = Project::decodeJSON(document, &warnings);
        EXPECT_EQ(p.renderSize, c.expected);
        EXPECT_EQ(warnings, c.warning.isEmpty() ? QStringList{} : QStringList{c.warning});
        // Cases with a NaN or an infinity are left out here, as bytes couldn't carry them; the
        // others must give the same size by way of the text.
        if (std::isfinite(c.size[0].get<double>()) && std::isfinite(c.size[1].get<double>())) {
            EXPECT_EQ(Project::decodeJSON(bytes(document)).renderSize, c.expected) << "from the bytes too";
        }
    }
}

} // namespace
} // namespace olvo
