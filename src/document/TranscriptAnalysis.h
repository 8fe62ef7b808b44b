#pragma once

#include "document/TimeRange.h"
#include "document/TranscriptWord.h"
#include "document/TrimSuggestion.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace olvo {

// The result of one AI-trim analysis of the timeline. Lives in memory only
// (the editing store holds the current one). It deliberately has no equality:
// every assignment of an analysis counts as a change.
struct TranscriptAnalysis {
    QList<TranscriptWord> words;         // in time order, timeline seconds
    QList<TrimSuggestion> suggestions;   // sorted by start
    std::optional<QString> purpose;      // what the video is about, when known
    QSet<int> struck;                    // indices into `words` struck out by the user
    qint64 revision = 0;                 // the store revision this analysis describes

    // Within this distance of a removed range's bounds an item counts as
    // inside the range and is dropped with it.
    static constexpr double kInsideTolerance = 0.01;
    // A re-based suggestion of this length or less is dropped.
    static constexpr double kShortestSuggestion = 0.05;

    // The analysis of the timeline after `removed` (timeline seconds before
    // the cut, any order, may overlap) has been cut, carrying `newRevision`.
    // Words and suggestions inside a removed range go; every other time moves
    // earlier by the removed time before it; suggestions of 0.05 s or less
    // go; `purpose` stays and `struck` is emptied.
    TranscriptAnalysis removing(const QList<TimeRange>& removed, qint64 newRevision) const;

    // The time the struck words cover, in time order: each run of struck
    // words from its first word's start to the start of the word after it
    // (so the pause after the run goes too), or to the last word's end +
    // 0.1 s when the run reaches the end. Indices past the words are ignored.
    QList<TimeRange> struckRanges() const;
    // How far past the last word a struck run that reaches it is cut.
    static constexpr double kStruckTailPad = 0.1;
};

} // namespace olvo
