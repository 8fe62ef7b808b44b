/*
 * Counts, checks and rebuilds the captions among a project's texts. The check and the rebuild work
 * on a sorted copy of the captions, so their order in the project doesn't matter. The rebuild
 * sends source texts and times through CaptionGenerator::resolveOverlaps, matches the result to
 * the old captions by text length, and swaps the captions in the project as its last step.
 */
#include "analysis/CaptionEdits.h"

#include "analysis/CaptionGenerator.h"
#include "document/ProjectCaptions.h"

#include <algorithm>

namespace olvo {

namespace {

// Overlaps this small are not worth fixing.
constexpr double overlapTolerance = 0.01;

QList<TextOverlay> sortedCaptions(const Project& project)
{
    QList<TextOverlay> captions;
    for (const TextOverlay& text : project.textOverlays) {
        if (text.isCaption)
            captions.append(text);
    }
    sortByStart(captions);
    return captions;
}

} // namespace

qsizetype captionCount(const Project& project)
{
    return std::count_if(project.textOverlays.cbegin(), project.textOverlays.cend(),
                         [](const TextOverlay& text) { return text.isCaption; });
}

bool hasOverlappingCaptions(const Project& project)
{
    const QList<TextOverlay> captions = sortedCaptions(project);
    for (qsizetype i = 0; i + 1 < captions.size(); ++i) {
        // Comparing neighbours is enough: in start order, a caption that runs into a later one
        // also runs into the one right after it. An end at 2.005 s before a start at 2 s is within
        // the tolerance.
        if (captions[i].timelineRange.end() > captions[i + 1].timelineRange.start + overlapTolerance)
            return true;
    }
    return false;
}

void sortByStart(QList<TextOverlay>& texts)
{
    std::stable_sort(texts.begin(), texts.end(), [](const TextOverlay& a, const TextOverlay& b) {
        return a.timelineRange.start < b.timelineRange.start;
    });
}

void fixOverlappingCaptions(Project& project, const CaptionFormat& format, TranscriptLanguage language,
                            int maxWords)
{
    const QList<TextOverlay> old = sortedCaptions(project);
    if (old.isEmpty())
        return;
    QList<Caption> records;
    records.reserve(old.size());
    for (const TextOverlay& caption : old)
        records.append({captionSourceText(caption), caption.timelineRange.start, caption.timelineRange.duration});
    const QList<Caption> settled = CaptionGenerator::resolveOverlaps(records, maxWords);

    // The settled texts are the old sources joined in order: walk both lists
    // and give each settled caption the last old caption it covers.
    QList<TextOverlay> rebuilt;
    rebuilt.reserve(settled.size());
    qsizetype k = 0;
    for (const Caption& caption : settled) {
        // The clamp keeps the index valid if the old captions are used up before the settled ones.
        qsizetype model = std::min(k, old.size() - 1);
        QString covered;
        // Joined captions have one space between them, so the length tells how many were used: for
        // "so we go" (8 characters), "so" gives 2, then "we go" gives 2 + 1 + 5 = 8 and the loop
        // stops.
        while (k < old.size() && covered.size() < caption.text.size()) {
            if (!covered.isEmpty())
                covered += QLatin1Char(' ');
            covered += captionSourceText(old[k]);
            model = k;
            ++k;
        }
        TextOverlay text = old[model];
        text.captionSource = caption.text;
        text.text = format.captionText(caption.text, language);
        text.timelineRange = TimeRange{caption.start, caption.duration};
        rebuilt.append(text);
    }
    // The rebuilt captions must be appended after this: they are marked as captions too and would
    // be removed with the old ones.
    removeCaptions(project);
    project.textOverlays.append(rebuilt);
}

} // namespace olvo
