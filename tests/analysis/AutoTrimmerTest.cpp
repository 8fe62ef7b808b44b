// The cut detectors over known word lists: silences, filler words, sentences
// and repeated takes, and how the language model's picks join them.
#include "analysis/AutoTrimmer.h"

#include "support/AwaitTask.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Kind = TrimSuggestion::Kind;

// Word i starts at first + i * step and lasts length seconds. From 1.0 with a step of 0.3 and a
// length of 0.25, the words run 1.0 to 1.25, 1.3 to 1.55 and so on. Keep length below step, or
// neighbouring words overlap.
QList<TranscriptWord> spaced(const QStringList& texts, double first, double step, double length = 0.3)
{
    QList<TranscriptWord> words;
    for (qsizetype i = 0; i < texts.size(); ++i)
        words.append({texts[i], first + double(i) * step, first + double(i) * step + length});
    return words;
}

TEST(AutoTrimmerTest, SilencesAtTheStartBetweenWordsAndAtTheEnd)
{
    struct Case {
        const char* name;
        QList<TranscriptWord> words;
        double duration;
        QList<std::tuple<double, double, QString, QString>> cuts; // start, end, text, reason
    };
    // Worked numbers: a first word at 0.61 s gives a cut from 0 to 0.61 - 0.15 = 0.46. The gap
    // from 3.0 to 5.0 gives 3.15 to 4.85, which is 1.7 s. A last word ending at 9.3 gives 9.55 to
    // 10, about 0.45 s; in floating point this falls just under 0.45 and so prints as 0.4. An
    // empty word list gives no cut, even though all 10 s are silent.
    const Case cases[] = {
        {"first word at 0.6 s: no lead-in", {{"hi", 0.6, 0.9}}, 1.2, {}},
        {"first word at 0.61 s", {{"hi", 0.61, 0.9}}, 1.2, {{0, 0.46, "0.5s pause", "Dead air before you start talking"}}},
        {"a gap of exactly 0.7 s", {{"a", 0.1, 0.5}, {"b", 1.2, 1.5}}, 1.5, {}},
        {"a gap of 2 s", {{"a", 0.1, 3.0}, {"b", 5.0, 5.4}}, 5.4, {{3.15, 4.85, "1.7s pause", "Long pause"}}},
        {"ends 0.6 s before the end", {{"a", 0.1, 9.4}}, 10, {}},
        {"ends 0.7 s before the end", {{"a", 0.1, 9.3}}, 10, {{9.55, 10, "0.4s pause", "Dead air after you finish"}}},
        {"no words", {}, 10, {}},
    };
    for (const Case& c : cases) {
        const QList<TrimSuggestion> found = AutoTrimmer::silences(c.words, c.duration);
        // Fatal, because the loop below reads c.cuts at the same index as found.
        ASSERT_EQ(found.size(), c.cuts.size()) << c.name;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const auto& [start, end, text, reason] = c.cuts[i];
            EXPECT_EQ(found[i].kind, Kind::silence) << c.name;
            EXPECT_NEAR(found[i].start, start, 1e-9) << c.name;
            EXPECT_NEAR(found[i].end, end, 1e-9) << c.name;
            EXPECT_EQ(found[i].text, text) << c.name;
            EXPECT_EQ(found[i].reason, reason) << c.name;
            // A silence starts out selected for cutting.
            EXPECT_TRUE(found[i].isIncluded) << c.name;
        }
    }
}

TEST(AutoTrimmerTest, FillerWordsAreCutBetweenTheirNeighbours)
{
    // The cut takes in 0.03 s before the filler, as 7.8 becomes 7.77, and 0.1 s after it when no
    // word follows, as 8.0 becomes 8.1. For "Um," the early start would be 0.97, inside "so",
    // which ends at 0.99, so the cut starts at 0.99.
    const QList<TranscriptWord> words{{"so", 0.5, 0.99}, {"Um,", 1.0, 1.2}, {"right", 1.3, 1.6}, {"uh", 7.8, 8.0}};
    const QList<TrimSuggestion> found = AutoTrimmer::fillers(words, TranscriptLanguage::english);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].kind, Kind::filler);
    EXPECT_DOUBLE_EQ(found[0].start, 0.99); // not before the previous word's end
    EXPECT_DOUBLE_EQ(found[0].end, 1.3);    // not after the next word's start
    EXPECT_EQ(found[0].text, QStringLiteral("\u201CUm,\u201D"));
    EXPECT_EQ(found[0].reason, QStringLiteral("Filler word"));
    EXPECT_DOUBLE_EQ(found[1].start, 7.77);
    EXPECT_DOUBLE_EQ(found[1].end, 8.1); // the last word
    // The first word's earliest start is 0.
    const QList<TrimSuggestion> first = AutoTrimmer::fillers({{"uh", 0.01, 0.2}}, TranscriptLanguage::english);
    ASSERT_EQ(first.size(), 1);
    // 0.01 - 0.03 would be negative, before the start of the timeline.
    EXPECT_DOUBLE_EQ(first[0].start, 0);
}

// A word is compared by its key: lower case, with punctuation and spaces taken off both ends but
// kept inside. The list belongs to the language, so "ehm" is a filler in Italian and not in
// English.
TEST(AutoTrimmerTest, FillerWordsAreTheLanguagesOwnAndComparedByKey)
{
    struct Case {
        TranscriptLanguage language;
        const char* text;
        bool filler;
    };
    const Case cases[] = {
        {TranscriptLanguage::english, "UMM...", true},   {TranscriptLanguage::english, "\u00BFhmm?", true},
        {TranscriptLanguage::english, "ehm", false},     {TranscriptLanguage::italian, "Ehm,", true},
        {TranscriptLanguage::spanish, "este", true},     {TranscriptLanguage::french, "euh", true},
        {TranscriptLanguage::german, "\u00C4hm", true},  {TranscriptLanguage::german, "A\u0308h", true},
        {TranscriptLanguage::english, "u-m", false},     {TranscriptLanguage::english, "um\nx", false},
    };
    for (const Case& c : cases) {
        const QList<TrimSuggestion> found = AutoTrimmer::fillers({{QString::fromUtf8(c.text), 1, 1.2}}, c.language);
        EXPECT_EQ(found.size(), c.filler ? 1 : 0) << c.text;
    }
    // Tab, quote, comma and no-break space all come off the ends. The apostrophe in "don't" stays,
    // and a text of nothing but punctuation leaves an empty key.
    EXPECT_EQ(AutoTrimmer::wordKey(QStringLiteral("\t\"Hello,\u00A0")), QStringLiteral("hello"));
    EXPECT_EQ(AutoTrimmer::wordKey(QStringLiteral("don't")), QStringLiteral("don't"));
    EXPECT_EQ(AutoTrimmer::wordKey(QStringLiteral("...")), QString());
}

TEST(AutoTrimmerTest, SentencesEndAtPunctuationOrAPause)
{
    // "it" ends at 0.8 and "is" starts at 1.6, which makes the 0.8 s pause; the 0.1 s between
    // "Yes" and "it" does not split them. The closing "and" has no full stop and still forms a
    // sentence.
    const QList<TranscriptWord> words{{"Is", 0, 0.2},     {"it?", 0.2, 0.4},  {"Yes", 0.4, 0.6},
                                      {"it", 0.7, 0.8},   {"is", 1.6, 1.8},   {"done!", 1.9, 2.1},
                                      {"and", 2.8, 3.0}};
    const QList<AutoTrimmer::Sentence> sentences = AutoTrimmer::sentences(words);
    QStringList shape;
    for (const AutoTrimmer::Sentence& s : sentences) {
        QStringList texts;
        for (const TranscriptWord& w : s)
            texts << w.text;
        shape << texts.join(u' ');
    }
    // "?" ends a sentence with no pause after it; a pause of 0.8 s ends one.
    EXPECT_EQ(shape, (QStringList{"Is it?", "Yes it", "is done!", "and"}));
    EXPECT_TRUE(AutoTrimmer::sentences({}).isEmpty());
}

// The cut runs from the first word of the earlier take to the first word of the later one, here
// 1.0 to 2.45. The "uh" and the capital in "So" do not stop the two from matching.
TEST(AutoTrimmerTest, RepeatedTakesCutTheEarlierTake)
{
    // "so uh this is it." then, 0.2 s later, "So this is it."
    QList<TranscriptWord> words = spaced({"so", "uh", "this", "is", "it."}, 1.0, 0.3, 0.25);
    words << spaced({"So", "this", "is", "it."}, 2.45, 0.3, 0.25);
    const QList<TrimSuggestion> found = AutoTrimmer::retakes(words, TranscriptLanguage::english);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].kind, Kind::retake);
    EXPECT_DOUBLE_EQ(found[0].start, 1.0);
    EXPECT_DOUBLE_EQ(found[0].end, 2.45);
    EXPECT_EQ(found[0].text, QStringLiteral("so uh this is it."));
    EXPECT_EQ(found[0].reason, QStringLiteral("You said this again right after \u2014 keeping the later take"));

    const QSet<QString>& fillers = AutoTrimmer::fillerWords(TranscriptLanguage::english);
    // The number counts content words: "uh" is passed over without using up a place, so three
    // words come from the first four.
    EXPECT_EQ(AutoTrimmer::retakeKey(words.mid(0, 5), 3, fillers), (QStringList{"so", "this", "is"}));
    EXPECT_EQ(AutoTrimmer::retakeKey(words.mid(0, 5), 2, fillers), (QStringList{"so", "this"}));
}

// Sentences match when the leading content words of both agree, over the length of the shorter key
// and with at least two words. The time limit runs from start to start and leaves out 25 s itself.
TEST(AutoTrimmerTest, RepeatedTakesAreLookedForInTheNextFourSentencesWithin25Seconds)
{
    struct Case {
        const char* name;
        QStringList sentences; // each ends with a full stop
        double step;           // seconds between sentence starts
        int cuts;
    };
    // In the last case "we start." has the key we, start, which equals the first two words of "we
    // start over again.". With "uh okay." and "okay uh." just one content word is left on each
    // side, too few for a take.
    const Case cases[] = {
        {"three takes give two cuts", {"go now.", "go now.", "go now."}, 2, 2},
        {"one content word is never a take", {"Okay.", "Okay."}, 2, 0},
        {"a filler does not count as content", {"uh okay.", "okay uh."}, 2, 0},
        {"a repeat four sentences on", {"we start here.", "a.", "b.", "c.", "we start here."}, 2, 1},
        {"a repeat five sentences on", {"we start here.", "a.", "b.", "c.", "d.", "we start here."}, 2, 0},
        {"a repeat 24.9 s later", {"we start here.", "we start here."}, 24.9, 1},
        {"a repeat 25 s later", {"we start here.", "we start here."}, 25, 0},
        {"a shorter key matches a longer sentence's start", {"we start.", "we start over again."}, 2, 1},
    };
    for (const Case& c : cases) {
        QList<TranscriptWord> words;
        // With a step of 2 the longest sentence, four words, ends 1.15 s after its start, so
        // sentences do not overlap.
        for (qsizetype i = 0; i < c.sentences.size(); ++i)
            words << spaced(c.sentences[i].split(u' '), double(i) * c.step, 0.3, 0.25);
        const QList<TrimSuggestion> found = AutoTrimmer::retakes(words, TranscriptLanguage::english);
        EXPECT_EQ(found.size(), c.cuts) << c.name;
        if (c.cuts == 2) {
            // Three takes at 0, 2 and 4 give cuts 0 to 2 and 2 to 4: each ends where the next take
            // starts, so no sliver is left between them.
            EXPECT_DOUBLE_EQ(found[0].end, found[1].start) << c.name; // they touch
        }
    }
}

// Only the picks are tested for cover: "um" lies wholly inside "pause" and stays. Picks do not
// rule each other out either, so two with the same range both stay. The result is ordered by
// start, and equal starts keep their earlier order, as "pause" and "um" do at 5.
TEST(AutoTrimmerTest, PicksJoinTheDetectorsUnlessCoveredAndAllAreSortedStably)
{
    const auto make = [](Kind kind, double start, double end, const char* text) {
        TrimSuggestion s;
        s.kind = kind;
        s.start = start;
        s.end = end;
        s.text = QString::fromUtf8(text);
        return s;
    };
    // Found in detector order: silences, fillers, retakes.
    const QList<TrimSuggestion> found{make(Kind::silence, 5, 6, "pause"), make(Kind::filler, 5, 5.3, "um"),
                                      make(Kind::filler, 1, 1.2, "uh"), make(Kind::retake, 10.1, 13.9, "take")};
    // The take from 10.1 to 13.9 leaves 0.1 s of the first pick open at each end, and the pick
    // still counts as covered.
    const QList<TrimSuggestion> picks{make(Kind::ai, 10, 14, "covered"), make(Kind::ai, 5, 5.5, "covered by pause"),
                                      make(Kind::ai, 20, 21, "kept"), make(Kind::ai, 20, 21, "kept twice")};
    const QList<TrimSuggestion> all = AutoTrimmer::combine(found, picks);
    QStringList order;
    for (const TrimSuggestion& s : all)
        order << s.text;
    EXPECT_EQ(order, (QStringList{"uh", "pause", "um", "take", "kept", "kept twice"}));

    // The same pick is kept when the take runs from 10.3 s.
    QList<TrimSuggestion> later = found;
    later[3].start = 10.3;
    later[3].end = 14.0;
    // Now 0.3 s of the pick is open at its start, so it joins the four found suggestions as the
    // fifth.
    EXPECT_EQ(AutoTrimmer::combine(later, {picks[0]}).size(), 5);
}

TEST(AutoTrimmerTest, SuggestWithoutALanguageModelHasNoPicksAndNoPurpose)
{
    // A port where nothing listens: the review does not run.
    LocalLanguageModel::Options model;
    model.port = 1;
    QStringList statuses;
    // The words run from 1.0 to 2.45 on a 6 s timeline. That leaves dead air to cut at both ends,
    // 0 to 0.85 and 2.7 to 6, with the "um" between them.
    QList<TranscriptWord> words = spaced({"so", "um", "this", "is", "it."}, 1.0, 0.3, 0.25);
    const TranscriptAnalysis analysis = test::awaitTask(AutoTrimmer::suggest(
        words, 6, TranscriptLanguage::english, 17, [&](const QString& s) { statuses << s; }, {{}, model, {}}));
    // suggest starts from finished words, so the listening message that analyze sends first does
    // not appear.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Finding cuts\u2026")}));
    EXPECT_FALSE(analysis.purpose.has_value());
    EXPECT_EQ(analysis.revision, 17);
    EXPECT_EQ(analysis.words, words);
    EXPECT_TRUE(analysis.struck.isEmpty());
    ASSERT_EQ(analysis.suggestions.size(), 3);
    EXPECT_EQ(analysis.suggestions[0].kind, Kind::silence); // dead air before, at 0
    EXPECT_EQ(analysis.suggestions[1].kind, Kind::filler);
    EXPECT_EQ(analysis.suggestions[2].kind, Kind::silence); // dead air after
}

} // namespace
} // namespace olvo
