/*
 * Checks how timed words turn into captions, in three stages that can also be called alone. Words
 * are grouped by sentence end, pause and word limit; durations are settled so that captions stay
 * readable without running into the next; and captions still too short are merged with their
 * neighbour. The cases use small hand-made times so that each limit can be followed by arithmetic.
 */
#include "analysis/CaptionGenerator.h"

#include <gtest/gtest.h>

#include <ostream>

namespace olvo {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Caption and outside the unnamed one below.
void PrintTo(const Caption& caption, std::ostream* out)
{
    *out << '"' << caption.text.toStdString() << "\" " << caption.start << "+" << caption.duration;
}

namespace {

// Captions compared with a tolerance on their times.
void expectCaptions(const QList<Caption>& actual, const QList<Caption>& expected, const char* name)
{
    // Fatal for this helper alone: it returns here, and the calling loop goes on with its next
    // case.
    ASSERT_EQ(actual.size(), expected.size()) << name << ": " << testing::PrintToString(actual);
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].text, expected[i].text) << name << " #" << i;
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9) << name << " #" << i;
        EXPECT_NEAR(actual[i].duration, expected[i].duration, 1e-9) << name << " #" << i;
    }
}

// Expected durations include the settling of times. "hey" lasts 0.1 s and is stretched to 0.4, and
// " Mr." is extended from 0.5 to 0.6 to meet the next caption.
TEST(CaptionGroupingTest, WordsBecomeCaptions)
{
    struct Case {
        const char* name;
        QList<TranscriptWord> words;
        int maxWords;
        QList<Caption> expected;
    };
    // The pause runs from the end of one word to the start of the next: 1.7 - 0.5 = 1.2 holds,
    // 1.75 - 0.5 = 1.25 breaks. With maxWords 1, "a" stays at 0.05 s because "b" follows at once
    // and two words may not merge, while "b" has room to grow to 0.4.
    const Case cases[] = {
        {"no words", {}, 5, {}},
        {"a sentence end closes the caption", {{"Hi", 0, 0.3}, {"there.", 0.4, 0.8}, {"Again", 2.0, 2.5}}, 5,
         {{"Hi there.", 0, 0.8}, {"Again", 2.0, 0.5}}},
        {"question and exclamation marks close it too",
         {{"Why?", 0, 0.5}, {"Now!", 1, 1.5}, {"ok", 2, 2.5}}, 5,
         {{"Why?", 0, 0.5}, {"Now!", 1, 0.5}, {"ok", 2, 0.5}}},
        {"a pause of 1.2 s keeps the caption", {{"one", 0, 0.5}, {"two", 1.7, 2.2}}, 5, {{"one two", 0, 2.2}}},
        {"a pause of 1.25 s breaks it", {{"one", 0, 0.5}, {"two", 1.75, 2.2}}, 5,
         {{"one", 0, 0.5}, {"two", 1.75, 0.45}}},
        {"maxWords closes it", {{"a", 0, 0.5}, {"b", 0.5, 1}, {"c", 1, 1.5}}, 2, {{"a b", 0, 1}, {"c", 1, 0.5}}},
        {"one word each, and no merge with maxWords 1",
         {{"a", 0, 0.05}, {"b", 0.05, 0.1}, {"c", 2, 3}}, 1,
         {{"a", 0, 0.05}, {"b", 0.05, 0.4}, {"c", 2, 1}}},
        {"a single short word is shown for 0.4 s", {{"hey", 3, 3.1}}, 5, {{"hey", 3, 0.4}}},
        {"texts are kept as they are", {{" Mr.", 0, 0.5}, {"SMITH ", 0.6, 1}}, 5, {{" Mr.", 0, 0.6}, {"SMITH ", 0.6, 0.4}}},
    };
    for (const Case& c : cases)
        expectCaptions(CaptionGenerator::captions(c.words, c.maxWords), c.expected, c.name);
}

// Pairs are start and duration, and starts stay where they are. In the worked example the first
// would grow to 0.4 but meets the next start at 0.1, and the second has room for the full 0.4.
TEST(CaptionGroupingTest, SettleTimings)
{
    struct Case {
        const char* name;
        QList<std::pair<double, double>> input;
        QList<std::pair<double, double>> expected;
    };
    // When two captions start together, the first still gets 0.05 s, so a duration does not drop
    // to zero and a small overlap remains.
    const Case cases[] = {
        {"worked example", {{0, 0.05}, {0.1, 0.05}, {2, 1}}, {{0, 0.1}, {0.1, 0.4}, {2, 1}}},
        {"a gap of 0.3 s is closed", {{0, 1}, {1.3, 1}}, {{0, 1.3}, {1.3, 1}}},
        {"a gap of 0.5 s stays", {{0, 1}, {1.5, 1}}, {{0, 1}, {1.5, 1}}},
        {"an overlap is cut back", {{0, 1}, {0.5, 1}}, {{0, 0.5}, {0.5, 1}}},
        {"never below 0.05 s", {{1, 1}, {1, 1}}, {{1, 0.05}, {1, 1}}},
        {"the last one is never cut back", {{5, 0.1}}, {{5, 0.4}}},
    };
    for (const Case& c : cases) {
        const auto actual = CaptionGenerator::settleTimings(c.input);
        ASSERT_EQ(actual.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < actual.size(); ++i) {
            EXPECT_DOUBLE_EQ(actual[i].first, c.expected[i].first) << c.name << " #" << i;
            EXPECT_NEAR(actual[i].second, c.expected[i].second, 1e-9) << c.name << " #" << i;
        }
    }
}

TEST(CaptionGroupingTest, ResolveOverlapsMergesWhatIsTooShortToRead)
{
    // Settled, "a" runs 0 to 0.1 and "b c" 0.1 to 0.5. Merged they hold three words over 0.5 s,
    // which fits a limit of 3 but not of 2.
    const QList<Caption> example{{"a", 0, 0.05}, {"b c", 0.1, 0.05}, {"d", 2, 1}};
    // The first, re-timed to 0.1 s and touching the second, merges when the
    // words fit; the merged caption is examined again but is long enough.
    expectCaptions(CaptionGenerator::resolveOverlaps(example, 3), {{"a b c", 0, 0.5}, {"d", 2, 1}}, "merged");
    expectCaptions(CaptionGenerator::resolveOverlaps(example, 2), {{"a", 0, 0.1}, {"b c", 0.1, 0.4}, {"d", 2, 1}},
                   "too many words");
    // Chains: a merged caption still too short absorbs its next neighbour.
    const QList<Caption> chain{{"a", 0, 0.05}, {"b", 0.05, 0.05}, {"c", 0.1, 0.05}, {"d", 0.15, 1}};
    expectCaptions(CaptionGenerator::resolveOverlaps(chain, 5), {{"a b c d", 0, 1.15}}, "chain");
}

} // namespace
} // namespace olvo
