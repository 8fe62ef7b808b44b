#pragma once

// Questions about and edits of a project's captions as a group. Callers run
// the edits inside one edit of the editing store.

#include "document/CaptionFormat.h"
#include "document/Project.h"
#include "document/TranscriptLanguage.h"

#include <QList>

namespace olvo {

// The number of texts marked as captions.
qsizetype captionCount(const Project& project);
// Whether, in start order, some caption ends more than 0.01 s after the
// next one starts.
bool hasOverlappingCaptions(const Project& project);
// Sorts texts by start, keeping the order of equal starts.
void sortByStart(QList<TextOverlay>& texts);
// Rebuilds every caption with settled timings (CaptionGenerator's
// resolveOverlaps with `maxWords`): a caption too short to read merges into
// the next one. Each new caption keeps the identity and look of the last old
// caption it covers and shows its words in `format`; the captions follow the
// other texts, in start order.
void fixOverlappingCaptions(Project& project, const CaptionFormat& format, TranscriptLanguage language,
                            int maxWords);

} // namespace olvo
