#pragma once

#include "analysis/CaptionError.h"
#include "document/Caption.h"
#include "document/TimelineTranscriber.h"
#include "document/TranscriptLanguage.h"
#include "document/TranscriptWord.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

namespace olvo {

class AssetLibrary;
class TemporaryFiles;

// How a transcription finds its media, files and models.
struct TranscriptionOptions {
    // Where asset IDs are looked up; null means AssetLibrary::shared().
    const AssetLibrary* library = nullptr;
    // Null means TemporaryFiles::shared().
    const TemporaryFiles* files = nullptr;
    // A JSGF grammar that replaces the language model (only its
    // sentences are heard); empty: the language model.
    QString grammarPath;
    // The folder of the speech models; empty: the system's.
    QString modelFolder;
    // The longest stretch of sound given to the recogniser at once.
    double chunkSeconds = 50;
};

// Speech of a project's timeline to timed words, on this computer, and
// words to readable captions. A transcription mixes the timeline's sound
// once into a temporary file, finds where in it someone speaks, and
// recognises each stretch of speech on its own, afresh (split into chunks of
// at most 50 s): music, tones and silence are never heard as words, and a
// clip's words come out the same wherever it lies on the timeline. The file
// is deleted however the transcription ends.
class CaptionGenerator {
public:
    // ---- Transcription ---------------------------------------------------

    using Options = TranscriptionOptions;

    // The words of the whole timeline in seconds on the timeline, in chunk
    // order. Runs on the calling thread, never the GUI thread; `progress`
    // (0…1) is called on it too. Throws CaptionError: noAudio (checked
    // first), recognizerUnavailable, cancelled once `stopToken` asks, failed
    // when the recogniser or the sound fails; errors of the composition
    // build and media pass through. An empty list is no error.
    static QList<TranscriptWord> transcribeNow(const Project& project, TranscriptLanguage language,
                                               const std::function<void(double)>& progress,
                                               const std::stop_token& stopToken, const Options& options = {});

    // The same on a worker thread of its own; progress reaches the control
    // on the awaiting thread.
    static QCoro::Task<QList<TranscriptWord>> transcribe(Project project, TranscriptLanguage language,
                                                         TranscriptionControl control, Options options = {});

    // The transcriber the editing store is given.
    static TimelineTranscriber transcriber(Options options = {});

    // Stops every transcription in flight, as if each caller had asked
    // (the program is quitting): each ends with CaptionError(cancelled)
    // after at most a second of sound more.
    static void cancelAll();

    // ---- Captions from words ---------------------------------------------

    static constexpr double captionBreakGap = 1.2;
    static constexpr double minimumShownTime = 0.4;
    static constexpr double gapToClose = 0.35;
    static constexpr double smallestDuration = 0.05;
    static constexpr double tooShortToRead = 0.18;
    static constexpr double touching = 0.05;

    // Groups words (in time order) into captions of at most `maxWords`
    // words: a pause of more than 1.2 s or a word ending a sentence closes
    // a caption. The result is settled with resolveOverlaps.
    static QList<Caption> captions(const QList<TranscriptWord>& words, int maxWords);
    // Re-times the captions (settleTimings) and merges one too short to
    // read into the next when they touch and their words fit `maxWords`.
    static QList<Caption> resolveOverlaps(QList<Caption> captions, int maxWords);
    // New durations for (start, duration) pairs: at least 0.4 s unless the
    // next one starts earlier, stretched over gaps of under 0.35 s, never
    // past the next start, never under 0.05 s. Starts never change.
    static QList<std::pair<double, double>> settleTimings(const QList<std::pair<double, double>>& timings);

    // ---- Settings ------------------------------------------------------------

    static constexpr const char* kLanguageKey = "olvo.captions.language";
    static constexpr const char* kWordsKey = "olvo.captions.words";
    static constexpr const char* kLegacySplitKey = "olvo.captions.split";

    // The language's own name: "English", "Italiano", "Español", "Français",
    // "Deutsch".
    static QString nativeName(TranscriptLanguage language);
    // The stored language; English when missing or not one of the five.
    static TranscriptLanguage savedLanguage();
    static void saveLanguage(TranscriptLanguage language);
    // The stored words per caption: 5 when nothing is stored, 14 (a whole
    // sentence) for anything from 6 up.
    static int savedWordsPerCaption();
};

} // namespace olvo
