#pragma once

#include "document/Project.h"
#include "document/TimelineTranscriber.h"
#include "document/TranscriptAnalysis.h"
#include "document/TranscriptLanguage.h"
#include "document/TranscriptWord.h"
#include "document/TrimSuggestion.h"
#include "platform/speech/LocalLanguageModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace olvo {

// What an AI-trim analysis is given besides the project.
struct AutoTrimOptions {
    // Transcribes the timeline; the caption generator's, on this computer,
    // when unset (a new transcription). A caller that holds the words of a
    // timeline that still sounds the same may answer with them.
    TimelineTranscriber transcriber;
    // Where the language model is asked; the saved options when unset.
    std::optional<LanguageModelOptions> model;
    // Where the review writes its one-line diagnostics; standard output when
    // unset.
    std::function<void(const QString& line)> diagnostic;
};

// Turns the speech of a project's timeline into proposed cuts: silences,
// filler words, repeated takes and, when a language model answers on this
// computer, the sentences it would cut (AIEditor). Holds no state; nothing
// in the project changes.
class AutoTrimmer {
public:
    struct AIEditor;

    // Seconds, unless said otherwise.
    static constexpr double leadInThreshold = 0.6;
    static constexpr double leadInPad = 0.15;
    static constexpr double longPause = 0.7;
    static constexpr double pausePad = 0.15;
    static constexpr double tailThreshold = 0.6;
    static constexpr double tailPad = 0.25;
    static constexpr double fillerPadBefore = 0.03;
    static constexpr double fillerPadAfter = 0.2;
    static constexpr double fillerPadAfterLast = 0.1;
    static constexpr double sentenceGap = 0.7;
    static constexpr int retakeKeyLength = 3; // words; at least 2 are needed
    static constexpr int retakeWindow = 4;    // sentences searched after each one
    static constexpr double retakeDistance = 25;
    static constexpr double coveringTolerance = 0.2;

    using Sentence = QList<TranscriptWord>;
    using Progress = std::function<void(const QString& status)>;

    using Options = AutoTrimOptions;

    // The analysis of the project's timeline, carrying `revision`. Throws
    // CaptionError(noAudio) when no word is heard, and the transcription's
    // own errors unchanged. `progress` is told "Listening to your
    // timeline…", "Finding cuts…" and, only when the review runs, "Reading
    // what you said…", on the thread that awaits. The transcription runs on
    // a worker thread; the detectors (single passes) and the review's
    // requests (awaited one after another) on the awaiting thread.
    static QCoro::Task<TranscriptAnalysis> analyze(Project project, TranscriptLanguage language, qint64 revision,
                                                   Progress progress = {}, Options options = {});

    // The detectors and the review over a transcript: the second half of
    // `analyze`.
    static QCoro::Task<TranscriptAnalysis> suggest(QList<TranscriptWord> words, double duration,
                                                   TranscriptLanguage language, qint64 revision, Progress progress,
                                                   Options options);

    // ---- Detectors (pure, in time order) -----------------------------------

    static QList<TrimSuggestion> silences(const QList<TranscriptWord>& words, double duration);
    static QList<TrimSuggestion> fillers(const QList<TranscriptWord>& words, TranscriptLanguage language);
    static QList<TrimSuggestion> retakes(const QList<TranscriptWord>& words, TranscriptLanguage language);

    // Words split where a word ends with ".", "?" or "!", or where the next
    // word starts more than 0.7 s after it ends.
    static QList<Sentence> sentences(const QList<TranscriptWord>& words);
    // The keys of the sentence's content words (not empty, not filler
    // words), the first `count` of them.
    static QStringList retakeKey(const Sentence& sentence, int count, const QSet<QString>& fillers);
    static const QSet<QString>& fillerWords(TranscriptLanguage language);
    // The word lowercased, with punctuation, spaces and tabs trimmed from
    // both ends, in canonical composition.
    static QString wordKey(const QString& text);

    // The detectors' suggestions, then the picks that none of them covers
    // (within 0.2 s), sorted by start; equal starts keep their order.
    static QList<TrimSuggestion> combine(QList<TrimSuggestion> found, const QList<TrimSuggestion>& picks);
};

} // namespace olvo
