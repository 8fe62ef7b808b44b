// Captions from transcript words: grouping, re-timing and merging.
#include "analysis/CaptionGenerator.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace olvo {

namespace {

// A run of whitespace counts as one break and empty parts are dropped, so an empty text has 0
// words.
qsizetype wordCount(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts).size();
}

} // namespace

QList<Caption> CaptionGenerator::captions(const QList<TranscriptWord>& words, int maxWords)
{
    QList<Caption> result;
    QList<TranscriptWord> group;
    const auto close = [&] {
        if (group.isEmpty())
            return;
        const double start = group.first().start;
        result.append({joinedText(group), start, std::max(group.last().end - start, minimumShownTime)});
        group.clear();
    };
    for (const TranscriptWord& word : words) {
        // The pause is tested before the word is added, so the word after a long pause opens the
        // next caption.
        if (!group.isEmpty() && word.start - group.last().end > captionBreakGap)
            close();
        group.append(word);
        if (endsSentence(word.text) || group.size() >= maxWords)
            close();
    }
    close();
    return resolveOverlaps(result, maxWords);
}

QList<Caption> CaptionGenerator::resolveOverlaps(QList<Caption> captions, int maxWords)
{
    QList<std::pair<double, double>> timings;
    timings.reserve(captions.size());
    for (const Caption& caption : captions)
        timings.append({caption.start, caption.duration});
    timings = settleTimings(timings);

    qsizetype i = 0;
    while (i < captions.size()) {
        const auto [start, duration] = timings[i];
        // Example: captions at 1.0 s and 1.1 s, the second lasting 1 s. Settling cuts the first to
        // 0.1 s, under the 0.18 s limit, and leaves no gap. If the words fit, the merged caption
        // runs from 1.0 to 2.1 s.
        if (duration < tooShortToRead && i + 1 < captions.size()
            && timings[i + 1].first - (start + duration) < touching
            && wordCount(captions[i].text) + wordCount(captions[i + 1].text) <= maxWords) {
            const double nextEnd = timings[i + 1].first + timings[i + 1].second;
            captions[i + 1] = {captions[i].text + QLatin1Char(' ') + captions[i + 1].text, start, nextEnd - start};
            timings[i + 1] = {start, nextEnd - start};
            captions.removeAt(i);
            timings.removeAt(i);
            // The index stays put because the merged caption now stands at it. If it is still too
            // short, it can merge with the next one too.
            continue;
        }
        captions[i].start = start;
        captions[i].duration = duration;
        ++i;
    }
    return captions;
}

QList<std::pair<double, double>> CaptionGenerator::settleTimings(const QList<std::pair<double, double>>& timings)
{
    QList<std::pair<double, double>> result;
    result.reserve(timings.size());
    for (qsizetype i = 0; i < timings.size(); ++i) {
        const double start = timings[i].first;
        // The last caption has no successor, so nothing limits its end.
        const double next = i + 1 < timings.size() ? timings[i + 1].first : std::numeric_limits<double>::max();
        double end = start + timings[i].second;
        // Written as a negation so that a duration that is not a number also gets the minimum.
        if (!(end > start + minimumShownTime))
            end = start + minimumShownTime;
        // An overlap makes this difference negative, so the same line trims overlaps and closes
        // small gaps. An end at 1.0 s moves to a next start at 1.2 s, but stays if the next start
        // is 1.5 s.
        if (next - end < gapToClose)
            end = next;
        end = std::min(end, next);
        // Two captions with the same start would leave the first with no time at all; it gets 0.05
        // s.
        result.append({start, std::max(end - start, smallestDuration)});
    }
    return result;
}

} // namespace olvo
