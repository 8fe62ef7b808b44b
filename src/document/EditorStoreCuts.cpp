// Cuts applied to the open project: one undoable edit for all the ranges,
// with the AI-trim analysis moved to the new timeline.
#include "document/EditorStore.h"

#include "document/TimelineCuts.h"

namespace olvo {

void EditorStore::applyCuts(const QList<TimeRange>& ranges)
{
    if (ranges.isEmpty())
        return;
    mutate([&](Project& p) {
        removeCutRanges(p, ranges);
        // Each cut may split an item in two.
        p.requireStorable();
    });
    if (m_transcriptAnalysis)
        setTranscriptAnalysis(m_transcriptAnalysis->removing(ranges, m_revision));
    setSelection(Selection());
    clampPlayhead();
}

} // namespace olvo
