#pragma once

#include "document/Project.h"
#include "document/TranscriptLanguage.h"
#include "document/TranscriptWord.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stop_token>

namespace olvo {

// What the caller of a transcription may give it: where it reports how far
// it is (a fraction 0…1, on the thread that awaits it) and the token that
// asks it to stop.
struct TranscriptionControl {
    std::function<void(double fraction)> progress;
    std::stop_token stopToken;
};

// Transcribes a copy of a project in a language: the words of its whole
// timeline, in seconds on the timeline. Runs its work off the awaiting
// thread and resumes there; fails with the transcriber's own errors. The
// program hands the editing store one (the store itself knows no
// recogniser).
using TimelineTranscriber =
    std::function<QCoro::Task<QList<TranscriptWord>>(Project project, TranscriptLanguage language,
                                                     TranscriptionControl control)>;

} // namespace olvo
