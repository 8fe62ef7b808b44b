#pragma once

#include "document/TranscriptWord.h"

#include <QList>
#include <QString>

namespace olvo {

// A request to move the preview player exactly to `time`. The token grows by
// one with every request, so two requests for the same time still differ.
struct SeekRequest {
    double time = 0;
    qint64 token = 0;

    friend bool operator==(const SeekRequest&, const SeekRequest&) = default;
};

// The transcript of the timeline the store remembers, under the key of the
// language and the timeline's sound it was made from.
struct CachedTranscript {
    QString signature;
    QList<TranscriptWord> words;

    friend bool operator==(const CachedTranscript&, const CachedTranscript&) = default;
};

} // namespace olvo
