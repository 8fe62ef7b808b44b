/*
 * Checks how a Moment is printed and stored, and how SessionMoments answers for an id it does not
 * hold. An origin has a raw value, which goes into the JSON, and a label with its own wording, so
 * the two are tested apart. The JSON test encodes one moment, decodes it back, then damages copies
 * of that form and expects them to be refused.
 */
#include "streaming/session/LiveController.h"
#include "streaming/moments/Moment.h"
#include "streaming/moments/SessionMoments.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(MomentTest, TimeLabelRoundsHalvesAwayFromZeroAndPrintsLongHoursInFull)
{
    // 59.5 rounds to 60 and must carry into the minutes, and 3725.5 becomes 3726, which is 1 h 2
    // min 6 s. 360000 s is 100 hours: the hours neither wrap at a day nor stop at two digits.
    const struct {
        double time;
        const char* label;
    } cases[] = {{0, "00:00:00"}, {0.49, "00:00:00"}, {59.5, "00:01:00"}, {83.4, "00:01:23"},
                 {3725.5, "01:02:06"}, {360000, "100:00:00"}};
    for (const auto& c : cases) {
        Moment moment;
        moment.time = c.time;
        EXPECT_EQ(moment.timeLabel(), QString::fromLatin1(c.label)) << c.time;
    }
}

TEST(MomentTest, OriginsRawValuesAndLabels)
{
    EXPECT_EQ(Moment::rawValue(Moment::Origin::chatSpike), QStringLiteral("chatSpike"));
    EXPECT_EQ(Moment::label(Moment::Origin::chatSpike), QStringLiteral("chat spike"));
    EXPECT_EQ(Moment::label(Moment::Origin::event), QStringLiteral("event"));
    for (Moment::Origin origin : {Moment::Origin::marked, Moment::Origin::chatSpike, Moment::Origin::event})
        EXPECT_EQ(Moment::originFromRawValue(Moment::rawValue(origin)), origin);
    // The label is written with a space and the raw value without, so a label must not decode as
    // an origin.
    EXPECT_FALSE(Moment::originFromRawValue(QStringLiteral("chat spike")).has_value());
}

TEST(MomentTest, NewMomentHasTheDefaultLeads)
{
    const Moment moment;
    EXPECT_EQ(moment.leadIn, 30);
    EXPECT_EQ(moment.leadOut, 15);
    EXPECT_FALSE(moment.isQueued);
}

TEST(MomentTest, RemovingAnUnknownMomentStillAnnouncesTheList)
{
    LiveController live;
    SessionMoments session(live);
    QSignalSpy changed(&session, &SessionMoments::momentsChanged);
    session.removeMoment(QUuid::createUuid());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(session.moments().isEmpty());
    EXPECT_FALSE(session.moment(QUuid::createUuid()).has_value());
}

TEST(MomentTest, JsonFormRoundTripsAndDecodingIsStrict)
{
    Moment moment;
    moment.id = QUuid::createUuid();
    moment.time = 83.25;
    moment.origin = Moment::Origin::chatSpike;
    const nlohmann::json form = moment.toJson();
    EXPECT_EQ(form.size(), 6u);
    EXPECT_EQ(form.at("origin"), "chatSpike");
    EXPECT_EQ(Moment::fromJson(form), moment);

    // Both helpers damage a copy, so a refused form differs from the valid one in a single key.
    const auto without = [&](const char* key) {
        nlohmann::json broken = form;
        broken.erase(key);
        return broken;
    };
    const auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json broken = form;
        broken[key] = std::move(value);
        return broken;
    };
    // Nothing is converted or filled in: a number as text, 0 for false and a capital letter in the
    // origin are refused like a missing key.
    const nlohmann::json refused[] = {
        without("isQueued"), without("id"), without("leadOut"),
        with("origin", "Marked"), with("origin", "chat spike"), with("time", "83"),
        with("isQueued", 0), with("id", "not a uuid"), nlohmann::json::array(),
    };
    for (const auto& value : refused)
        EXPECT_FALSE(Moment::fromJson(value).has_value()) << value.dump();
}

} // namespace
} // namespace olvo
