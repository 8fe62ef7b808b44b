// AI trim: the timeline's words to proposed cuts (silences, filler words,
// repeated takes and the language model's picks).
#include "analysis/AutoTrimmer.h"

#include "analysis/AIEditor.h"
#include "analysis/CaptionError.h"
#include "analysis/CaptionGenerator.h"
#include "document/TranscriptWord.h"

#include <algorithm>

namespace olvo {

namespace {

// Finds cuts in a list of timed words and merges them into one sorted list. The path starts in
// analyze, which has the timeline transcribed and hands the words to suggest; that runs silences,
// fillers and retakes, asks AIEditor for picks if a model is available, and joins everything in
// combine. The detectors compare words through wordKey, so case and surrounding punctuation don't
// matter, and they rely on the words being in time order. Without a model the result still holds
// the detected cuts, but no purpose.
TrimSuggestion makeSuggestion(TrimSuggestion::Kind kind, double start, double end, QString text, QString reason)
{
    TrimSuggestion suggestion;
    suggestion.kind = kind;
    suggestion.start = start;
    suggestion.end = end;
    suggestion.text = std::move(text);
    suggestion.reason = std::move(reason);
    return suggestion;
}

// The length in the text is that of the cut itself, so it is shorter than the pause by the padding
// the caller left.
TrimSuggestion silence(double start, double end, const char* reason)
{
    return makeSuggestion(TrimSuggestion::Kind::silence, start, end, QString::asprintf("%.1fs pause", end - start),
                          QString::fromUtf8(reason));
}

bool isTrimmed(QChar c)
{
    // A tab is a control character to Unicode, not a space separator, so it has to be named.
    return c.isPunct() || c.category() == QChar::Separator_Space || c == u'\t';
}

} // namespace

// Trims only the ends, so "Don't," becomes don't with its apostrophe kept, and a text of
// punctuation alone becomes empty. The composed form at the end makes an accented letter equal
// however it was encoded, as fillerWords does for its lists.
QString AutoTrimmer::wordKey(const QString& text)
{
    const QString lower = text.toLower();
    qsizetype first = 0;
    qsizetype last = lower.size();
    while (first < last && isTrimmed(lower[first]))
        ++first;
    while (last > first && isTrimmed(lower[last - 1]))
        --last;
    return lower.mid(first, last - first).normalized(QString::NormalizationForm_C);
}

// The sets are built once and live until the program ends, so callers may keep the reference.
// Entries must be lower case and without outer punctuation, or no wordKey would match them.
const QSet<QString>& AutoTrimmer::fillerWords(TranscriptLanguage language)
{
    static const auto normalised = [](std::initializer_list<const char*> words) {
        QSet<QString> set;
        for (const char* word : words)
            set.insert(QString::fromUtf8(word).normalized(QString::NormalizationForm_C));
        return set;
    };
    static const QSet<QString> english = normalised({"um", "uh", "umm", "uhh", "uhm", "erm", "er", "ah", "hmm", "mm", "mhm"});
    static const QSet<QString> italian = normalised({"ehm", "eh", "ehh", "mmm", "mm", "uhm", "ehmm"});
    static const QSet<QString> spanish = normalised({"eh", "em", "ehm", "mmm", "este"});
    static const QSet<QString> french = normalised({"euh", "heu", "hum", "bah", "ben"});
    static const QSet<QString> german = normalised({"äh", "ähm", "öh", "hm", "ähh", "öhm"});
    switch (language) {
    case TranscriptLanguage::english: return english;
    case TranscriptLanguage::italian: return italian;
    case TranscriptLanguage::spanish: return spanish;
    case TranscriptLanguage::french: return french;
    case TranscriptLanguage::german: return german;
    }
    return english;
}

QList<TrimSuggestion> AutoTrimmer::silences(const QList<TranscriptWord>& words, double duration)
{
    QList<TrimSuggestion> found;
    if (words.isEmpty())
        return found;
    if (words.first().start > leadInThreshold)
        found << silence(0, words.first().start - leadInPad, "Dead air before you start talking");
    for (qsizetype i = 1; i < words.size(); ++i) {
        // The padding leaves some quiet on both sides of the cut: with words ending at 10 and
        // starting at 12, it runs from 10 + pausePad to 12 - pausePad. So longPause must not be
        // below twice pausePad, or a cut could end before it starts.
        if (words[i].start - words[i - 1].end > longPause)
            found << silence(words[i - 1].end + pausePad, words[i].start - pausePad, "Long pause");
    }
    if (duration - words.last().end > tailThreshold)
        found << silence(words.last().end + tailPad, duration, "Dead air after you finish");
    return found;
}

QList<TrimSuggestion> AutoTrimmer::fillers(const QList<TranscriptWord>& words, TranscriptLanguage language)
{
    const QSet<QString>& fillerSet = fillerWords(language);
    QList<TrimSuggestion> found;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const TranscriptWord& word = words[i];
        if (!fillerSet.contains(wordKey(word.text)))
            continue;
        const double previousEnd = i > 0 ? words[i - 1].end : 0;
        // The padding may not reach into a neighbouring word. If the previous word ends at 3.00
        // and the filler starts at 3.02, a pad of more than 0.02 is cut back to 3.00.
        const double start = std::max(word.start - fillerPadBefore, previousEnd);
        const double end = i + 1 < words.size() ? std::min(word.end + fillerPadAfter, words[i + 1].start)
                                                : word.end + fillerPadAfterLast;
        found << makeSuggestion(TrimSuggestion::Kind::filler, start, end,
                                QStringLiteral("\u201C") + word.text + QStringLiteral("\u201D"),
                                QStringLiteral("Filler word"));
    }
    return found;
}

// Each word lands in exactly one sentence, in order, and no sentence is empty; retakes and
// AIEditor::review call first() on them without a test. The last word closes its sentence even
// without a full stop.
QList<AutoTrimmer::Sentence> AutoTrimmer::sentences(const QList<TranscriptWord>& words)
{
    QList<Sentence> result;
    Sentence current;
    for (qsizetype i = 0; i < words.size(); ++i) {
        current.append(words[i]);
        const bool gapFollows = i + 1 < words.size() && words[i + 1].start - words[i].end > sentenceGap;
        if (endsSentence(words[i].text) || gapFollows || i + 1 == words.size()) {
            result.append(current);
            current.clear();
        }
    }
    return result;
}

// Skipping fillers lets "Um, so today we" and "So today we" give the same key. The key is shorter
// than count when the sentence runs out of words.
QStringList AutoTrimmer::retakeKey(const Sentence& sentence, int count, const QSet<QString>& fillers)
{
    QStringList key;
    for (const TranscriptWord& word : sentence) {
        if (key.size() >= count)
            break;
        // The class name is needed because the local variable hides the method of the same name.
        const QString wordKey = AutoTrimmer::wordKey(word.text);
        if (!wordKey.isEmpty() && !fillers.contains(wordKey))
            key << wordKey;
    }
    return key;
}

QList<TrimSuggestion> AutoTrimmer::retakes(const QList<TranscriptWord>& words, TranscriptLanguage language)
{
    const QSet<QString>& fillerSet = fillerWords(language);
    const QList<Sentence> all = sentences(words);
    QList<TrimSuggestion> found;
    for (qsizetype k = 0; k < all.size(); ++k) {
        const QStringList key = retakeKey(all[k], retakeKeyLength, fillerSet);
        // A single word is too weak a sign of a repeated take, as many sentences open alike.
        if (key.size() < 2)
            continue;
        const double takeStart = all[k].first().start;
        for (qsizetype l = k + 1; l < all.size() && l <= k + retakeWindow; ++l) {
            if (all[l].first().start - takeStart >= retakeDistance)
                continue;
            // The later sentence is keyed to the same length, so an abandoned "So today" matches
            // "So today we cook" on its first two words.
            if (retakeKey(all[l], int(key.size()), fillerSet) != key)
                continue;
            // The cut reaches to the start of the later take, so any sentences between the two go
            // as well, though the text shows only the first.
            found << makeSuggestion(TrimSuggestion::Kind::retake, takeStart, all[l].first().start, joinedText(all[k]),
                                    QStringLiteral("You said this again right after \u2014 keeping the later take"));
            // Stopping at the nearest match chains the takes: of three alike, the first is cut up
            // to the second and the second up to the third, which stays.
            break;
        }
    }
    return found;
}

QList<TrimSuggestion> AutoTrimmer::combine(QList<TrimSuggestion> found, const QList<TrimSuggestion>& picks)
{
    // Fixed before anything is appended, so picks are compared with the detected cuts and not with
    // each other.
    const qsizetype detected = found.size();
    for (const TrimSuggestion& pick : picks) {
        const bool covered = std::any_of(found.begin(), found.begin() + detected, [&](const TrimSuggestion& c) {
            // One detected cut must span the whole pick. Tolerance aside, a cut from 2 to 5 covers
            // a pick from 2 to 4.6, but a pick from 2 to 6 is kept beside it.
            return c.start <= pick.start + coveringTolerance && c.end >= pick.end - coveringTolerance;
        });
        if (!covered)
            found.append(pick);
    }
    // Being stable, the sort leaves cuts with equal starts in the order found: silences, fillers,
    // retakes, then picks.
    std::stable_sort(found.begin(), found.end(),
                     [](const TrimSuggestion& a, const TrimSuggestion& b) { return a.start < b.start; });
    return found;
}

QCoro::Task<TranscriptAnalysis> AutoTrimmer::suggest(QList<TranscriptWord> words, double duration,
                                                     TranscriptLanguage language, qint64 revision, Progress progress,
                                                     Options options)
{
    if (progress)
        progress(QStringLiteral("Finding cuts\u2026"));
    QList<TrimSuggestion> found = silences(words, duration);
    found << fillers(words, language) << retakes(words, language);

    TranscriptAnalysis analysis;
    const LocalLanguageModel model(options.model ? *options.model : LocalLanguageModel::savedOptions());
    // This also stores the answer that AIEditor::unavailableReason reads, so a run without picks
    // can be explained afterwards.
    const LocalLanguageModel::Availability availability = co_await AIEditor::checkAvailability(model);
    QList<TrimSuggestion> picks;
    if (availability.kind == LocalLanguageModel::Availability::Kind::available) {
        if (progress)
            progress(QStringLiteral("Reading what you said\u2026"));
        // Tasks are made before they are awaited: this compiler destroys
        // the temporaries of a co_await expression's arguments twice.
        QCoro::Task<AIEditor::Result> asking =
            AIEditor::review(sentences(words), model, availability.model, options.diagnostic);
        AIEditor::Result review = co_await std::move(asking);
        analysis.purpose = std::move(review.purpose);
        picks = std::move(review.picks);
    }
    analysis.words = words;
    analysis.suggestions = combine(std::move(found), picks);
    analysis.revision = revision;
    co_return analysis;
}

QCoro::Task<TranscriptAnalysis> AutoTrimmer::analyze(Project project, TranscriptLanguage language, qint64 revision,
                                                     Progress progress, Options options)
{
    if (progress)
        progress(QStringLiteral("Listening to your timeline\u2026"));
    // Read before the project is moved into the transcriber below.
    const double duration = project.duration();
    const TimelineTranscriber transcriber = options.transcriber ? options.transcriber : CaptionGenerator::transcriber();
    QCoro::Task<QList<TranscriptWord>> listening = transcriber(std::move(project), language, {});
    const QList<TranscriptWord> words = co_await std::move(listening);
    // With no words there is nothing to suggest, so this ends as an error instead of an empty
    // analysis.
    if (words.isEmpty())
        throw CaptionError(CaptionError::Kind::noAudio);
    QCoro::Task<TranscriptAnalysis> finding = suggest(words, duration, language, revision, progress, options);
    TranscriptAnalysis analysis = co_await std::move(finding);
    co_return analysis;
}

} // namespace olvo
