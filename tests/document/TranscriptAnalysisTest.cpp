/*
 * The tests cover a transcript analysis on both sides of a cut. Struck word indices become time
 * ranges through struckRanges, and removing takes such ranges and returns a new analysis whose
 * words and suggestions match the shortened timeline. Words and suggestions are given by start and
 * end, but the ranges by start and duration, which matters when reading the tables. The last group
 * checks the suggestion kinds' raw values and the equality of suggestions.
 */
#include "document/TranscriptAnalysis.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

// Times are in seconds, start and end. The remaining fields have fixed texts, so tests can check
// that they pass through unchanged.
TrimSuggestion suggestion(double start, double end, const QString& text = QStringLiteral("1.0s pause"))
{
    TrimSuggestion s;
    s.kind = TrimSuggestion::Kind::silence;
    s.start = start;
    s.end = end;
    s.text = text;
    s.reason = QStringLiteral("Long pause");
    return s;
}

TEST(TranscriptAnalysisTest, WordsInsideARangeGoAndLaterWordsMoveEarlier)
{
    TranscriptAnalysis analysis;
    analysis.words = {
        {"before", 0.5, 1.0},
        {"overhanging", 1.995, 3.005}, // 0.005 s over both ends of 2–3 s
        {"leading", 1.98, 2.5},        // starts 0.02 s before, ends inside
        {"after", 3.5, 4.0},
    };
    // The range is 2–3, and 7 is the revision the result is to carry.
    const TranscriptAnalysis result = analysis.removing({{2, 1}}, 7);
    // The overhanging word counts as inside the range despite 0.005 s at either end, while 0.02 s
    // before the start is enough for a word to stay.
    ASSERT_EQ(result.words.size(), 3);
    EXPECT_EQ(result.words[0], (TranscriptWord{"before", 0.5, 1.0}));
    EXPECT_EQ(result.words[1].text, "leading");
    EXPECT_DOUBLE_EQ(result.words[1].start, 1.98);
    // The part of the word within the range is cut off, so it ends at 2 and not at its old 2.5.
    EXPECT_DOUBLE_EQ(result.words[1].end, 2); // lands on the range's start
    EXPECT_EQ(result.words[2].text, "after");
    // 3.5 less the 1 s removed before it.
    EXPECT_DOUBLE_EQ(result.words[2].start, 2.5);
    EXPECT_DOUBLE_EQ(result.words[2].end, 3.0);
}

TEST(TranscriptAnalysisTest, RangesAreNormalisedFirst)
{
    // The first word lies in neither 2–3 nor 3.015–4 alone, so it goes only if the two ranges are
    // merged before the words are checked.
    TranscriptAnalysis analysis;
    analysis.words = {{"bridging", 2.5, 3.9}, {"later", 5, 5.5}};
    // 0.015 s apart: one range from 2 s to 4 s. Given out of order, with a
    // range too short to count.
    const TranscriptAnalysis result = analysis.removing({{3.015, 0.985}, {4.5, 0.01}, {2, 1}}, 1);
    ASSERT_EQ(result.words.size(), 1);
    // 5 less the 2 s of the merged range. Counting the gap as kept would give 3.015, and counting
    // the 0.01 s range would give 2.99.
    EXPECT_DOUBLE_EQ(result.words[0].start, 3);
    EXPECT_DOUBLE_EQ(result.words[0].end, 3.5);
}

TEST(TranscriptAnalysisTest, SuggestionsShrinkAndShortOnesGo)
{
    // The removed ranges are start and duration, so {1.04, 2} covers 1.04–3.04 and leaves 1–1.04
    // of the suggestion.
    struct Case {
        const char* name;
        TrimSuggestion suggestion;
        QList<TimeRange> removed;
        bool kept;
        double start;
        double end;
    };
    // A suggestion needs more than about 0.05 s to stay. The limit also applies when nothing is
    // cut, as the two untouched cases show.
    const Case cases[] = {
        {"all but 0.04 s cut", suggestion(1, 2), {{1.04, 2}}, false, 0, 0},
        {"all but 0.06 s cut", suggestion(1, 2), {{1.06, 2}}, true, 1, 1.06},
        {"0.05 s untouched", suggestion(2.5, 2.55), {}, false, 0, 0},
        {"0.06 s untouched", suggestion(2.5, 2.56), {}, true, 2.5, 2.56},
        {"inside a range", suggestion(4, 5), {{3.995, 1}}, false, 0, 0},
        {"after a range", suggestion(6, 7), {{1, 2}}, true, 4, 5},
    };
    for (const auto& c : cases) {
        TranscriptAnalysis analysis;
        analysis.suggestions = {c.suggestion};
        const TranscriptAnalysis result = analysis.removing(c.removed, 2);
        ASSERT_EQ(result.suggestions.size(), c.kept ? 1 : 0) << c.name;
        if (!c.kept)
            continue;
        // Only the times change. The id and the user-facing fields must survive, so that a
        // suggestion is still the same one after a cut.
        const TrimSuggestion& s = result.suggestions[0];
        EXPECT_DOUBLE_EQ(s.start, c.start) << c.name;
        EXPECT_DOUBLE_EQ(s.end, c.end) << c.name;
        EXPECT_EQ(s.id, c.suggestion.id) << c.name;
        EXPECT_EQ(s.kind, c.suggestion.kind) << c.name;
        EXPECT_EQ(s.text, c.suggestion.text) << c.name;
        EXPECT_EQ(s.reason, c.suggestion.reason) << c.name;
        EXPECT_EQ(s.isIncluded, c.suggestion.isIncluded) << c.name;
    }
}

TEST(TranscriptAnalysisTest, KeepsPurposeAndOrderEmptiesStruckAndTakesTheRevision)
{
    TranscriptAnalysis analysis;
    analysis.words = {{"one", 0, 0.4}, {"two", 0.5, 0.9}, {"three", 3, 3.4}};
    // Differs from the other suggestion in kind and inclusion, so a result that reset either to a
    // default or swapped the two would show.
    TrimSuggestion excluded = suggestion(3, 4);
    excluded.isIncluded = false;
    excluded.kind = TrimSuggestion::Kind::retake;
    analysis.suggestions = {suggestion(0.5, 1), excluded};
    analysis.purpose = QStringLiteral("A cooking tip for beginners.");
    // These are indices into the words, not times.
    analysis.struck = {0, 2};
    analysis.revision = 3;

    // Takes out 1–2, a pause that holds no word and no suggestion, so all of them remain and those
    // from 3 s on move to 2.
    const TranscriptAnalysis result = analysis.removing({{1, 1}}, 9);
    EXPECT_EQ(result.purpose, analysis.purpose);
    // Struck words are emptied even though no word went: after a removal, old indices could point
    // at other words.
    EXPECT_TRUE(result.struck.isEmpty());
    // The revision is the one passed in, not the old 3 counted up.
    EXPECT_EQ(result.revision, 9);
    ASSERT_EQ(result.words.size(), 3);
    EXPECT_EQ(result.words[2], (TranscriptWord{"three", 2, 2.4}));
    ASSERT_EQ(result.suggestions.size(), 2);
    EXPECT_EQ(result.suggestions[1].id, excluded.id);
    EXPECT_FALSE(result.suggestions[1].isIncluded);
    EXPECT_DOUBLE_EQ(result.suggestions[1].start, 2);

    // With no ranges the words stay as they are, but the struck set is still emptied.
    const TranscriptAnalysis untouched = analysis.removing({}, 10);
    EXPECT_EQ(untouched.words, analysis.words);
    EXPECT_TRUE(untouched.struck.isEmpty());
    EXPECT_FALSE(TranscriptAnalysis{}.purpose.has_value());
}

TEST(TranscriptAnalysisTest, SuggestionKindsAreBuiltFromTheirTitles)
{
    using Kind = TrimSuggestion::Kind;
    // The raw values are the titles, so changing a title also changes which strings can be read
    // back.
    EXPECT_EQ(fromRawValue<Kind>(QStringLiteral("Silences")), Kind::silence);
    EXPECT_EQ(fromRawValue<Kind>(QStringLiteral("Filler words")), Kind::filler);
    EXPECT_EQ(fromRawValue<Kind>(QStringLiteral("Repeated takes")), Kind::retake);
    EXPECT_EQ(fromRawValue<Kind>(QStringLiteral("AI picks")), Kind::ai);
    // The match is case-sensitive, and an unknown string gives no value rather than a default
    // kind.
    EXPECT_FALSE(fromRawValue<Kind>(QStringLiteral("silences")).has_value());
    EXPECT_EQ(allCases<Kind>(), (std::array{Kind::silence, Kind::filler, Kind::retake, Kind::ai}));

    const TrimSuggestion a = suggestion(1, 2);
    // A copy, which shares the id, so the inclusion flag alone makes the two differ below.
    TrimSuggestion b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.isIncluded = false;
    EXPECT_NE(a, b);
}

// Ten words, 0.5 s apart, each 0.3 s long (word i from i * 0.5).
TranscriptAnalysis tenWords(QSet<int> struck)
{
    TranscriptAnalysis analysis;
    for (int i = 0; i < 10; ++i)
        analysis.words.append({QStringLiteral("w%1").arg(i), i * 0.5, i * 0.5 + 0.3});
    // Taken as given, including indices beyond the ten words.
    analysis.struck = std::move(struck);
    return analysis;
}

TEST(TranscriptAnalysisTest, StruckRunsBecomeRangesThatTakeThePauseAfterThem)
{
    struct Case {
        const char* name;
        QSet<int> struck;
        QList<TimeRange> ranges;
    };
    // A run lasts from its first word's start to the start of the next word that stays: words 3–5
    // start at 1.5 and word 6 at 3.0, which gives 1.5 s. After the last word there is no next
    // start, so the range ends 0.1 s after that word: 4.8 + 0.1 = 4.9. The set has no order of its
    // own, yet the ranges come out in time order.
    const Case cases[] = {
        {"none", {}, {}},
        {"a run in the middle ends at the next word's start", {3, 4, 5}, {{1.5, 1.5}}},
        {"a run to the last word ends 0.1 s after it", {8, 9}, {{4.0, 4.8 + 0.1 - 4.0}}},
        {"two runs with a word between", {1, 3}, {{0.5, 0.5}, {1.5, 0.5}}},
        {"indices past the words are ignored", {9, 10, 42}, {{4.5, 0.4}}},
    };
    for (const Case& c : cases) {
        const QList<TimeRange> ranges = tenWords(c.struck).struckRanges();
        // Must hold before the loop, which indexes the expected ranges by the actual ones.
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.name;
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            EXPECT_NEAR(ranges[i].start, c.ranges[i].start, 1e-9) << c.name;
            EXPECT_NEAR(ranges[i].duration, c.ranges[i].duration, 1e-9) << c.name;
        }
    }
}

TEST(TranscriptAnalysisTest, AStruckRunWhoseNextWordStartsWithItGivesNoRange)
{
    TranscriptAnalysis analysis;
    // The first two words start together. Striking the first alone gives a range from 1 to 1,
    // which has no length and is left out.
    analysis.words = {{"a", 1, 1.2}, {"b", 1, 1.4}, {"c", 2, 2.2}};
    analysis.struck = {0};
    EXPECT_TRUE(analysis.struckRanges().isEmpty());
    // With both struck, the next word starts at 2 and the range becomes 1–2.
    analysis.struck = {0, 1};
    ASSERT_EQ(analysis.struckRanges().size(), 1);
    EXPECT_EQ(analysis.struckRanges()[0], (TimeRange{1, 1}));
}

} // namespace
} // namespace olvo
